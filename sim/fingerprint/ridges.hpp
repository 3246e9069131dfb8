// Growing a finger's ridges: oriented Gabor filters, applied again and again to a few random
// seeds, stretch them into ridges that follow the finger's orientation and period. Where two
// growing fronts meet out of step, ridges end or fork, as minutiae do on real skin.
#pragma once

#include "field.hpp"
#include "pattern.hpp"

#include <cstdint>

namespace vlxsim::print {

// A field of width x height pixels centred on the finger's origin; ridges are positive,
// valleys negative, with a soft profile between about -1 and 1.
Field grow_ridges(const FingerDesign& design, std::uint64_t seed, int width, int height);

} // namespace vlxsim::print
