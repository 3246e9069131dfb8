// Recorded pictures served in place of drawn ones: the PNG and PGM files of a folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vlxsim {

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels; // 8-bit grey, row by row
};

// An 8-bit grey picture from a PGM (P5 or P2) or PNG file's bytes; false for anything else.
bool decode_picture(const std::vector<std::uint8_t>& bytes, Picture& picture);

class Replay {
public:
    explicit Replay(std::string folder) : m_folder(std::move(folder)) {}

    // The folder's pictures, in name order, read at the first call; files that are no picture
    // are reported on standard error and left out.
    [[nodiscard]] const std::vector<Picture>& pictures();

private:
    std::string m_folder;
    bool m_loaded = false;
    std::vector<Picture> m_pictures;
};

// Puts `picture` centred on a sensor of width x height whose background `out` already holds,
// cropping or padding it, for the first `size` bytes of `out`.
void place_picture(const Picture& picture, std::int32_t width, std::int32_t height, std::uint8_t* out,
                   std::size_t size);

} // namespace vlxsim
