#include "replay.hpp"

#include "platform.hpp"
#include "png_decode.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace vlxsim {

namespace {

bool is_space(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The header's next number, past white space and comments; false when there is none.
bool pgm_number(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t& value)
{
    while (at < bytes.size() && (is_space(bytes[at]) || bytes[at] == '#')) {
        if (bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') {
                ++at;
            }
        } else {
            ++at;
        }
    }
    if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') {
        return false;
    }
    value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        value = value * 10 + (bytes[at++] - '0');
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return false;
        }
    }
    return true;
}

bool decode_pgm(const std::vector<std::uint8_t>& bytes, Picture& picture)
{
    const bool plain = bytes[1] == '2';
    std::size_t at = 2;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maxval = 0;
    if (!pgm_number(bytes, at, width) || !pgm_number(bytes, at, height) || !pgm_number(bytes, at, maxval) ||
        width == 0 || height == 0 || maxval == 0 || maxval > 65535) {
        return false;
    }
    const std::uint64_t count = width * height;
    const std::uint64_t sample_bytes = maxval > 255 ? 2 : 1;
    if (!plain && (at >= bytes.size() || !is_space(bytes[at]) || count * sample_bytes > bytes.size() - at - 1)) {
        return false;
    }
    if (plain && count > bytes.size()) {
        return false;
    }
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.pixels.resize(static_cast<std::size_t>(count));
    ++at;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        std::uint64_t value = 0;
        if (plain) {
            if (!pgm_number(bytes, at, value)) {
                return false;
            }
        } else if (sample_bytes == 2) {
            value = static_cast<std::uint64_t>(bytes[at + 2 * i]) << 8 | bytes[at + 2 * i + 1];
        } else {
            value = bytes[at + i];
        }
        if (value > maxval) {
            return false;
        }
        picture.pixels[i] = static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
    }
    return true;
}

bool is_picture_file(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".png" || extension == ".pgm";
}

} // namespace

bool decode_picture(const std::vector<std::uint8_t>& bytes, Picture& picture)
{
    if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '2')) {
        return decode_pgm(bytes, picture);
    }
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    int width = 0;
    int height = 0;
    std::uint8_t* pixels = vlxsim_decode_png(bytes.data(), static_cast<int>(bytes.size()), &width, &height);
    if (pixels == nullptr) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    vlxsim_free_png(pixels);
    return true;
}

const std::vector<Picture>& Replay::pictures()
{
    if (m_loaded) {
        return m_pictures;
    }
    m_loaded = true;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_picture_file(entry->path()) && entry->is_regular_file(error)) {
            files.push_back(entry->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "vlxsim: cannot list VLXSIM_IMAGES=\"%s\": %s\n", m_folder.c_str(),
                     error.message().c_str());
        return m_pictures;
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        const platform::FileContents contents = platform::read_file(file.string());
        Picture picture;
        if (contents.error == 0 && decode_picture(contents.bytes, picture)) {
            m_pictures.push_back(std::move(picture));
        } else {
            std::fprintf(stderr, "vlxsim: ignoring %s: not a PNG or PGM picture this simulator reads\n",
                         file.string().c_str());
        }
    }
    if (m_pictures.empty()) {
        std::fprintf(stderr, "vlxsim: VLXSIM_IMAGES=\"%s\" holds no picture: drawing instead\n", m_folder.c_str());
    }
    return m_pictures;
}

void place_picture(const Picture& picture, std::int32_t width, std::int32_t height, std::uint8_t* out, std::size_t size)
{
    // In 64 bits throughout: the reported sensor may be of any int32 size.
    const std::int64_t left = (static_cast<std::int64_t>(width) - picture.width) / 2;
    const std::int64_t top = (static_cast<std::int64_t>(height) - picture.height) / 2;
    const std::int64_t first_row = std::max<std::int64_t>(0, top);
    const std::int64_t end_row = std::min<std::int64_t>(height, top + picture.height);
    const std::int64_t first_column = std::max<std::int64_t>(0, left);
    const std::int64_t end_column = std::min<std::int64_t>(width, left + picture.width);
    for (std::int64_t y = first_row; y < end_row; ++y) {
        const auto row_start = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width);
        if (row_start + static_cast<std::uint64_t>(first_column) >= size) {
            return;
        }
        const std::uint64_t columns =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(end_column - first_column),
                                    size - row_start - static_cast<std::uint64_t>(first_column));
        const std::uint8_t* source = picture.pixels.data() +
                                     static_cast<std::size_t>(y - top) * static_cast<std::size_t>(picture.width) +
                                     static_cast<std::size_t>(first_column - left);
        std::copy_n(source, static_cast<std::size_t>(columns),
                    out + static_cast<std::size_t>(row_start) + static_cast<std::size_t>(first_column));
    }
}

} // namespace vlxsim
