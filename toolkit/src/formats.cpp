#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include "big_endian.hpp"
#include "checks.hpp"
#include "encoding.hpp"
#include "stb.h"
#include "wsq/wsq.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VolarinHelper::Toolkit {

namespace {

using detail::check_encodable;
using detail::get_big_endian;
using detail::put_big_endian;

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 8> iso_signature{'F', 'I', 'R', 0, '0', '1', '0', 0};
constexpr std::array<std::uint8_t, 2> wsq_signature{0xFF, static_cast<std::uint8_t>(detail::WsqMarker::StartOfImage)};
constexpr std::size_t iso_general_header = 32;
constexpr std::size_t iso_view_header = 14;
constexpr double metres_per_inch = 0.0254;

bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix)
{
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// --- PNG -------------------------------------------------------------------------------------

// The pHYs chunk: the resolution in pixels per metre, both ways, with its CRC.
std::array<std::uint8_t, 21> phys_chunk(std::int32_t resolution_ppi)
{
    const auto per_metre = static_cast<std::uint32_t>(std::lround(resolution_ppi / metres_per_inch));
    std::array<std::uint8_t, 21> chunk{0, 0, 0, 9, 'p', 'H', 'Y', 's'};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(per_metre >> (24 - 8 * i));
        chunk[8 + i] = byte;
        chunk[12 + i] = byte;
    }
    chunk[16] = 1; // the unit is the metre
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, 13));
    for (std::size_t i = 0; i < 4; ++i) {
        chunk[17 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    }
    return chunk;
}

struct PngChunks {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::optional<std::int32_t> resolution_ppi;            // from pHYs, where it is in metres
    std::vector<std::span<const std::uint8_t>> image_data; // the IDAT chunks' bodies, in order
};

constexpr std::size_t png_header_length = 13;

// Walks the chunks, checking each one's CRC, which stb does not, so that a damaged file fails
// rather than decoding to the wrong picture. Reads the size from IHDR, which comes first, and the
// resolution from pHYs where it is in metres.
PngChunks read_png_chunks(std::span<const std::uint8_t> data)
{
    PngChunks chunks;
    std::size_t at = png_signature.size();
    bool ended = false;
    while (!ended) {
        if (data.size() - at < 12) {
            throw InvalidDataException("The PNG file is truncated.");
        }
        const std::uint64_t length = get_big_endian(data, at, 4);
        if (length > data.size() - at - 12) {
            throw InvalidDataException("The PNG file is truncated.");
        }
        const auto body = data.subspan(at + 4, 4 + static_cast<std::size_t>(length));
        const auto crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
        if (crc != get_big_endian(data, at + 8 + length, 4)) {
            throw InvalidDataException("The PNG file is damaged: a chunk's checksum does not match.");
        }
        const std::string_view type(reinterpret_cast<const char*>(body.data()), 4);
        if (at == png_signature.size()) {
            if (type != "IHDR" || length != png_header_length) {
                throw InvalidDataException("The PNG file is damaged: it does not begin with its header.");
            }
            chunks.width = get_big_endian(body, 4, 4);
            chunks.height = get_big_endian(body, 8, 4);
            chunks.bit_depth = body[12];
            chunks.colour_type = body[13];
        }
        if (type == "IDAT") {
            // stb offsets a null buffer by such a chunk's length of 0.
            if (length == 0 && chunks.image_data.empty()) {
                throw InvalidDataException("The PNG file's image data begins with an empty chunk.");
            }
            chunks.image_data.push_back(body.subspan(4));
        }
        if (type == "pHYs" && length == 9 && body[12] == 1) {
            const std::uint64_t per_metre = get_big_endian(body, 4, 4);
            const auto ppi = std::lround(static_cast<double>(per_metre) * metres_per_inch);
            if (ppi > 0 && ppi <= std::numeric_limits<std::int32_t>::max()) {
                chunks.resolution_ppi = static_cast<std::int32_t>(ppi);
            }
        }
        ended = type == "IEND";
        at += 12 + static_cast<std::size_t>(length);
    }
    return chunks;
}

// stb inflates the image data into a buffer that grows for as long as the data goes on, so a
// small file of a small picture could fill the memory: the data is inflated once beforehand,
// into a scratch buffer, and refused when it holds more than the picture's rows can use.
void check_inflated_size(const PngChunks& chunks)
{
    std::uint64_t channels = 1;
    switch (chunks.colour_type) {
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    const std::uint64_t row_bytes = (chunks.width * channels * chunks.bit_depth + 7) / 8;
    // Each row's filter byte, and those of the interlaced passes' rows, which add fewer than
    // two rows' overhead per row of the picture.
    const std::uint64_t most = chunks.height * (row_bytes + 5) + 16;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw std::bad_alloc();
    }
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> ending(&stream, &inflateEnd);
    std::array<Bytef, 65536> scratch{};
    for (const auto chunk : chunks.image_data) {
        stream.next_in = const_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(chunk.size());
        do {
            stream.next_out = scratch.data();
            stream.avail_out = static_cast<uInt>(scratch.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (stream.total_out > most) {
                throw InvalidDataException("The PNG file's image data holds more than its " +
                                           std::to_string(chunks.width) + " x " + std::to_string(chunks.height) +
                                           " pixels.");
            }
            // Damage is stb's to report; only the size is checked here. Z_BUF_ERROR asks for
            // the next chunk.
            if (status != Z_OK && status != Z_BUF_ERROR) {
                return;
            }
        } while (stream.avail_in > 0 || stream.avail_out == 0);
    }
}

Image decode_png(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    const PngChunks chunks = read_png_chunks(data);
    detail::check_decodable("The PNG image", chunks.width, chunks.height, options);
    check_inflated_size(chunks);
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw InvalidDataException("The PNG file is too large.");
    }
    int width = 0;
    int height = 0;
    const char* reason = nullptr;
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        volarin_png_load_grey(data.data(), static_cast<int>(data.size()), &width, &height, &reason), &stbi_image_free);
    if (!pixels) {
        throw InvalidDataException(std::string("The PNG file cannot be decoded: ") + reason + ".");
    }
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return Image{width, height, chunks.resolution_ppi.value_or(NominalResolutionPpi),
                 ByteArray(pixels.get(), pixels.get() + count)};
}

// --- PGM -------------------------------------------------------------------------------------

class PgmHeader {
public:
    explicit PgmHeader(std::span<const std::uint8_t> data) : m_data(data) {}

    // The next decimal number, past white space and comments.
    std::uint64_t number()
    {
        skip_space();
        if (m_at >= m_data.size() || m_data[m_at] < '0' || m_data[m_at] > '9') {
            throw InvalidDataException("The PGM header is malformed.");
        }
        std::uint64_t value = 0;
        while (m_at < m_data.size() && m_data[m_at] >= '0' && m_data[m_at] <= '9') {
            value = value * 10 + (m_data[m_at++] - '0');
            if (value > std::numeric_limits<std::int32_t>::max()) {
                throw InvalidDataException("The PGM header holds a number out of range.");
            }
        }
        return value;
    }

    // The single white-space byte that ends a P5 header.
    std::size_t end_of_header()
    {
        if (m_at >= m_data.size() || !is_space(m_data[m_at])) {
            throw InvalidDataException("The PGM header is malformed.");
        }
        return m_at + 1;
    }

    void skip_space()
    {
        while (m_at < m_data.size()) {
            if (m_data[m_at] == '#') {
                while (m_at < m_data.size() && m_data[m_at] != '\n' && m_data[m_at] != '\r') {
                    ++m_at;
                }
            } else if (is_space(m_data[m_at])) {
                ++m_at;
            } else {
                return;
            }
        }
    }

    [[nodiscard]] std::size_t position() const { return m_at; }

private:
    static bool is_space(std::uint8_t c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 2;
};

std::uint8_t scale_to_byte(std::uint64_t value, std::uint64_t maxval)
{
    if (value > maxval) {
        throw InvalidDataException("A PGM sample exceeds the maximum value.");
    }
    return static_cast<std::uint8_t>((value * 255 + maxval / 2) / maxval);
}

Image decode_pgm(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    const bool plain = data[1] == '2';
    PgmHeader header(data);
    const std::uint64_t width = header.number();
    const std::uint64_t height = header.number();
    const std::uint64_t maxval = header.number();
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535) {
        throw InvalidDataException("The PGM header is malformed.");
    }
    detail::check_decodable("The PGM image", width, height, options);
    const std::uint64_t count = width * height;
    if (count > std::numeric_limits<std::size_t>::max() / 2) {
        throw InvalidDataException("The PGM image is too large.");
    }
    Image image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), NominalResolutionPpi, {}};
    if (plain) {
        // Each sample takes two bytes at least: a digit and a separator; checked before allocating.
        if (count > (data.size() - header.position() + 1) / 2) {
            throw InvalidDataException("The PGM file is truncated.");
        }
        image.Pixels.resize(static_cast<std::size_t>(count));
        for (auto& pixel : image.Pixels) {
            pixel = scale_to_byte(header.number(), maxval);
        }
        return image;
    }
    const std::size_t start = header.end_of_header();
    const std::uint64_t sample_bytes = maxval > 255 ? 2 : 1;
    if (count * sample_bytes > data.size() - start) {
        throw InvalidDataException("The PGM file is truncated.");
    }
    const auto samples = data.subspan(start);
    if (maxval == 255) {
        image.Pixels.assign(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
        return image;
    }
    image.Pixels.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        const std::uint64_t value = sample_bytes == 2 ? get_big_endian(samples, 2 * i, 2) : samples[i];
        image.Pixels[i] = scale_to_byte(value, maxval);
    }
    return image;
}

// --- ISO/IEC 19794-4 -------------------------------------------------------------------------

Image decode_iso(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    if (data.size() < iso_general_header + iso_view_header) {
        throw InvalidDataException("The finger image record is truncated.");
    }
    const std::uint64_t record_length = get_big_endian(data, 8, 6);
    if (record_length > data.size() || record_length < iso_general_header + iso_view_header) {
        throw InvalidDataException("The finger image record's length does not match its bytes.");
    }
    const auto record = data.first(static_cast<std::size_t>(record_length));
    if (record[18] == 0) {
        throw InvalidDataException("The finger image record holds no view.");
    }
    const std::uint64_t scale_units = record[19];
    const std::uint64_t resolution = get_big_endian(record, 24, 2);
    const std::uint8_t depth = record[28];
    const std::uint8_t compression = record[29];
    if ((scale_units != 1 && scale_units != 2) || resolution == 0) {
        throw InvalidDataException("The finger image record's resolution is malformed.");
    }
    if (depth != 8) {
        throw InvalidDataException("Only 8-bit finger image records are read, not " + std::to_string(depth) + "-bit.");
    }
    if (compression != static_cast<std::uint8_t>(IsoCompression::Uncompressed) &&
        compression != static_cast<std::uint8_t>(IsoCompression::Wsq) &&
        compression != static_cast<std::uint8_t>(IsoCompression::Png)) {
        throw InvalidDataException("Finger image records of compression " + std::to_string(compression) +
                                   " are not read: only uncompressed, WSQ and PNG.");
    }
    const auto view = record.subspan(iso_general_header);
    const std::uint64_t view_length = get_big_endian(view, 0, 4);
    if (view_length < iso_view_header || view_length > view.size()) {
        throw InvalidDataException("The finger view's length does not match the record.");
    }
    const auto width = static_cast<std::int32_t>(get_big_endian(view, 9, 2));
    const auto height = static_cast<std::int32_t>(get_big_endian(view, 11, 2));
    detail::check_decodable("The finger view", static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            options);
    const auto pixels = view.subspan(iso_view_header, static_cast<std::size_t>(view_length) - iso_view_header);
    // Pixels per centimetre to per inch.
    const auto ppi =
        static_cast<std::int32_t>(scale_units == 1 ? resolution : std::lround(static_cast<double>(resolution) * 2.54));
    if (compression == static_cast<std::uint8_t>(IsoCompression::Png) ||
        compression == static_cast<std::uint8_t>(IsoCompression::Wsq)) {
        const bool png = compression == static_cast<std::uint8_t>(IsoCompression::Png);
        const char* name = png ? "PNG" : "WSQ";
        if (!starts_with(pixels, png ? std::span<const std::uint8_t>(png_signature) : wsq_signature)) {
            throw InvalidDataException(std::string("The finger view's ") + name + " data is malformed.");
        }
        Image image = png ? decode_png(pixels, options) : detail::decode_wsq(pixels, options).image;
        if (image.Width != width || image.Height != height) {
            throw InvalidDataException(std::string("The finger view's ") + name + " size does not match its header.");
        }
        image.ResolutionPpi = ppi;
        return image;
    }
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw InvalidDataException("The finger view's data does not match its size.");
    }
    return Image{width, height, ppi, ByteArray(pixels.begin(), pixels.end())};
}

enum class ImageKind { png, iso, wsq, pgm };

// Told by the first bytes.
ImageKind kind_of(std::span<const std::uint8_t> data)
{
    if (starts_with(data, png_signature)) {
        return ImageKind::png;
    }
    if (starts_with(data, iso_signature)) {
        return ImageKind::iso;
    }
    if (starts_with(data, wsq_signature)) {
        return ImageKind::wsq;
    }
    if (data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '2')) {
        return ImageKind::pgm;
    }
    throw InvalidDataException("The data is no PNG, PGM, WSQ file or finger image record.");
}

} // namespace

namespace detail {

void check_decodable(const char* what, std::uint64_t width, std::uint64_t height, const DecodeOptions& options)
{
    const auto max_side = static_cast<std::uint64_t>(std::max<std::int32_t>(options.MaxSide, 0));
    const auto max_pixels = static_cast<std::uint64_t>(std::max<std::int64_t>(options.MaxPixels, 0));
    // Sides of at most 2^32 each, so that the product cannot wrap.
    if (width > max_side || height > max_side || width * height > max_pixels) {
        throw InvalidDataException(std::string(what) + " is " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels, larger than the decoder reads: sides of at most " +
                                   std::to_string(max_side) + " and " + std::to_string(max_pixels) +
                                   " pixels in all (DecodeOptions).");
    }
}

void check_encodable(const Image& image, std::int32_t max_side)
{
    if (image.Width <= 0 || image.Height <= 0 || image.Width > max_side || image.Height > max_side) {
        throw ArgumentOutOfRangeException("image", "The image size " + std::to_string(image.Width) + " x " +
                                                       std::to_string(image.Height) + " cannot be written.");
    }
    check_pixels(image);
    if (image.ResolutionPpi <= 0) {
        throw ArgumentOutOfRangeException("image", "The resolution must be positive.");
    }
}

ByteArray encode_png(std::int32_t width, std::int32_t height, std::int32_t resolution_ppi, int channels,
                     std::span<const std::uint8_t> samples)
{
    ByteArray png;
    const auto write = [](void* context, void* bytes, int size) {
        auto& out = *static_cast<ByteArray*>(context);
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        out.insert(out.end(), first, first + size);
    };
    if (stbi_write_png_to_func(write, &png, width, height, channels, samples.data(), width * channels) == 0) {
        throw InvalidOperationException("The PNG encoder failed.");
    }
    // pHYs must come before the image data: right after IHDR, which is always first.
    constexpr std::size_t after_header = png_signature.size() + 12 + 13;
    const auto phys = phys_chunk(resolution_ppi);
    png.insert(png.begin() + after_header, phys.begin(), phys.end());
    return png;
}

} // namespace detail

ByteArray EncodePng(const Image& image)
{
    detail::check_encodable(image, std::numeric_limits<std::int32_t>::max());
    return detail::encode_png(image.Width, image.Height, image.ResolutionPpi, 1, image.Pixels);
}

ByteArray EncodePgm(const Image& image)
{
    detail::check_encodable(image, std::numeric_limits<std::int32_t>::max());
    const std::string header = "P5\n" + std::to_string(image.Width) + " " + std::to_string(image.Height) + "\n255\n";
    ByteArray pgm(header.begin(), header.end());
    pgm.insert(pgm.end(), image.Pixels.begin(), image.Pixels.end());
    return pgm;
}

ByteArray EncodeIso19794_4(const Image& image, const IsoRecordOptions& options)
{
    detail::check_encodable(image, std::numeric_limits<std::uint16_t>::max());
    if (image.ResolutionPpi > std::numeric_limits<std::uint16_t>::max()) {
        throw ArgumentOutOfRangeException("image", "The resolution does not fit the record.");
    }
    const std::int32_t quality = options.Quality ? *options.Quality : AssessQuality(image).Score;
    if (quality < 0 || quality > 100) {
        throw ArgumentOutOfRangeException("Quality", "The quality must lie in 0..100.");
    }
    if (static_cast<std::uint8_t>(options.Position) > static_cast<std::uint8_t>(FingerPosition::LeftLittle)) {
        throw ArgumentOutOfRangeException("Position");
    }
    if (static_cast<std::uint8_t>(options.Impression) > static_cast<std::uint8_t>(ImpressionType::NonLiveScanRolled)) {
        throw ArgumentOutOfRangeException("Impression");
    }
    ByteArray compressed;
    std::span<const std::uint8_t> data = image.Pixels;
    switch (options.Compression) {
    case IsoCompression::Uncompressed:
        break;
    case IsoCompression::Wsq:
        compressed = EncodeWsq(image, WsqOptions{options.WsqBitRate, {}});
        data = compressed;
        break;
    case IsoCompression::Png:
        compressed = EncodePng(image);
        data = compressed;
        break;
    default:
        throw ArgumentOutOfRangeException("Compression");
    }
    const std::uint64_t view_length = iso_view_header + data.size();
    const std::uint64_t record_length = iso_general_header + view_length;
    if (view_length > std::numeric_limits<std::uint32_t>::max()) {
        throw ArgumentException("The image is too large for a finger image record.", "image");
    }
    const auto resolution = static_cast<std::uint64_t>(image.ResolutionPpi);

    ByteArray record;
    record.reserve(static_cast<std::size_t>(record_length));
    record.insert(record.end(), iso_signature.begin(), iso_signature.end());
    put_big_endian(record, record_length, 6);
    put_big_endian(record, 0, 2);  // capture device: not reported
    put_big_endian(record, 31, 2); // acquisition level: 500 ppi, 256 grey levels
    record.push_back(1);           // views
    record.push_back(1);           // scale units: pixels per inch
    for (int field = 0; field < 4; ++field) {
        put_big_endian(record, resolution, 2); // scan and image, horizontal and vertical
    }
    record.push_back(8);
    record.push_back(static_cast<std::uint8_t>(options.Compression));
    put_big_endian(record, 0, 2);

    put_big_endian(record, view_length, 4);
    record.push_back(static_cast<std::uint8_t>(options.Position));
    record.push_back(1); // views of this finger
    record.push_back(1); // view number
    record.push_back(static_cast<std::uint8_t>(quality));
    record.push_back(static_cast<std::uint8_t>(options.Impression));
    put_big_endian(record, static_cast<std::uint64_t>(image.Width), 2);
    put_big_endian(record, static_cast<std::uint64_t>(image.Height), 2);
    record.push_back(0);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

Image DecodeImage(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    switch (kind_of(data)) {
    case ImageKind::png:
        return decode_png(data, options);
    case ImageKind::iso:
        return decode_iso(data, options);
    case ImageKind::wsq:
        return detail::decode_wsq(data, options).image;
    case ImageKind::pgm:
        break;
    }
    return decode_pgm(data, options);
}

std::optional<std::int32_t> StatedResolutionPpi(std::span<const std::uint8_t> data, const DecodeOptions& options)
{
    switch (kind_of(data)) {
    case ImageKind::png:
        return read_png_chunks(data).resolution_ppi;
    case ImageKind::iso:
        return decode_iso(data, options).ResolutionPpi;
    case ImageKind::wsq:
        return detail::decode_wsq(data, options).stated_ppi;
    case ImageKind::pgm:
        break;
    }
    return std::nullopt;
}

} // namespace VolarinHelper::Toolkit
