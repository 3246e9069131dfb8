// A virtual finger's master print: its design and grown ridges, made once per identity and
// kept for the process, since every capture of that finger is placed from it.
#pragma once

#include "field.hpp"
#include "minutiae.hpp"
#include "pattern.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vlxsim::print {

struct Master {
    explicit Master(std::uint32_t identity);

    FingerDesign design;
    // Centred on the finger's origin; wide enough for the contact area at any pressure.
    Field ridges;

    // In the master's pixels, found at the first call (safe from any thread): every capture of
    // the finger carries them, but only a caller who asks for them pays for finding them.
    const std::vector<MasterMinutia>& minutiae() const;

    static constexpr int width = 336;
    static constexpr int height = 480;

private:
    mutable std::once_flag m_minutiae_found;
    mutable std::vector<MasterMinutia> m_minutiae;
};

// The master of an identity, from a process-wide cache of the most recently used ones; safe
// to call from any thread, and each master is grown once however many threads ask for it.
std::shared_ptr<const Master> master_for(std::uint32_t identity);

} // namespace vlxsim::print
