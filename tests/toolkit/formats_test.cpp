// The image files, read back by an independent decoder (libpng) and by a reader of the finger
// image record's fields written from its published layout.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>

#include <gtest/gtest.h>
#include <support/exceptions.hpp>

#if defined(VOLARIN_TEST_LIBPNG)
#include <png.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::DecodeImage;
using VolarinHelper::Toolkit::DecodeOptions;
using VolarinHelper::Toolkit::Image;
using VolarinHelper::Toolkit::InvalidDataException;
using VolarinHelper::Toolkit::IsoCompression;
using VolarinHelper::Toolkit::IsoRecordOptions;
using VolarinHelper::Toolkit::StatedResolutionPpi;

// A picture whose every row and column differs, so that a swapped or shifted pixel shows.
Image gradient(std::int32_t width, std::int32_t height, std::int32_t ppi = 500)
{
    Image image{width, height, ppi, ByteArray(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            image.Pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(x * 7 + y * 13);
        }
    }
    return image;
}

ByteArray bytes_of(const std::string& text)
{
    return ByteArray(text.begin(), text.end());
}

std::uint64_t big_endian(const ByteArray& data, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | data.at(offset + static_cast<std::size_t>(i));
    }
    return value;
}

void append_big_endian(ByteArray& out, std::uint64_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// A PNG file of 8-bit grey with this declared size and these bytes as its zlib stream, whatever
// they hold; every chunk's CRC is right, so that only what the test means is wrong.
ByteArray png_file(std::uint32_t width, std::uint32_t height, const ByteArray& zlib_stream)
{
    ByteArray file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* type, const ByteArray& body) {
        append_big_endian(file, body.size(), 4);
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), body.begin(), body.end());
        append_big_endian(file, crc32(0, file.data() + start, static_cast<uInt>(file.size() - start)), 4);
    };
    ByteArray header;
    append_big_endian(header, width, 4);
    append_big_endian(header, height, 4);
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, not interlaced
    chunk("IHDR", header);
    chunk("IDAT", zlib_stream);
    chunk("IEND", {});
    return file;
}

ByteArray deflated(const ByteArray& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    ByteArray out(size);
    EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

#if defined(VOLARIN_TEST_LIBPNG)
struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int color_type = 0;
    bool has_phys = false;
    png_uint_32 phys_x = 0;
    png_uint_32 phys_y = 0;
    int phys_unit = 0;
    ByteArray pixels;
};

DecodedPng decode_with_libpng(const ByteArray& file)
{
    DecodedPng decoded;
    // The low-level API, which shows the header and pHYs as they are in the file.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Reader {
        const ByteArray* data;
        std::size_t at;
    } reader{&file, 0};
    png_set_read_fn(png, &reader, [](png_structp read, png_bytep out, png_size_t size) {
        auto* source = static_cast<Reader*>(png_get_io_ptr(read));
        if (source->at + size > source->data->size()) {
            png_error(read, "truncated");
        }
        std::memcpy(out, source->data->data() + source->at, size);
        source->at += size;
    });
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng refused the file";
        return decoded;
    }
    png_read_info(png, info);
    decoded.width = png_get_image_width(png, info);
    decoded.height = png_get_image_height(png, info);
    decoded.bit_depth = png_get_bit_depth(png, info);
    decoded.color_type = png_get_color_type(png, info);
    int unit = 0;
    decoded.has_phys = png_get_pHYs(png, info, &decoded.phys_x, &decoded.phys_y, &unit) != 0;
    decoded.phys_unit = unit;
    decoded.pixels.resize(static_cast<std::size_t>(decoded.width) * decoded.height);
    for (png_uint_32 y = 0; y < decoded.height; ++y) {
        png_read_row(png, decoded.pixels.data() + static_cast<std::size_t>(y) * decoded.width, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

// A PNG of another kind than the toolkit writes, made by libpng.
ByteArray encode_with_libpng(png_uint_32 width, png_uint_32 height, png_uint_32 format, const ByteArray& pixels,
                             const ByteArray& colormap = {})
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 3);
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()),
              0);
    ByteArray file(size);
    EXPECT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0,
                                        colormap.empty() ? nullptr : colormap.data()),
              0);
    file.resize(size);
    return file;
}

TEST(Png, LibpngReadsEightBitGreyWithTheResolutionInMetres)
{
    for (const std::int32_t ppi : {500, 1000, 254}) {
        SCOPED_TRACE(ppi);
        const Image image = gradient(37, 23, ppi);
        const DecodedPng decoded = decode_with_libpng(VolarinHelper::Toolkit::EncodePng(image));
        EXPECT_EQ(decoded.width, 37U);
        EXPECT_EQ(decoded.height, 23U);
        EXPECT_EQ(decoded.bit_depth, 8);
        EXPECT_EQ(decoded.color_type, PNG_COLOR_TYPE_GRAY);
        ASSERT_TRUE(decoded.has_phys);
        const auto per_metre = static_cast<png_uint_32>(ppi == 500 ? 19685 : ppi == 1000 ? 39370 : 10000);
        EXPECT_EQ(decoded.phys_x, per_metre);
        EXPECT_EQ(decoded.phys_y, per_metre);
        EXPECT_EQ(decoded.phys_unit, PNG_RESOLUTION_METER);
        EXPECT_EQ(decoded.pixels, image.Pixels);
    }
}

TEST(Png, AnyDepthAndColourTypeDecodesToEightBitGrey)
{
    struct Case {
        const char* name;
        ByteArray file;
        ByteArray grey;
    };
    const Case cases[] = {
        {"rgb", encode_with_libpng(2, 1, PNG_FORMAT_RGB, {255, 255, 255, 0, 0, 0}), {255, 0}},
        {"grey and alpha", encode_with_libpng(2, 1, PNG_FORMAT_GA, {200, 255, 10, 255}), {200, 10}},
        {"16-bit grey",
         encode_with_libpng(2, 1, PNG_FORMAT_GRAY | PNG_FORMAT_FLAG_LINEAR, {0xFF, 0xFF, 0, 0}),
         {255, 0}},
        {"palette",
         encode_with_libpng(3, 1, PNG_FORMAT_RGB_COLORMAP, {0, 1, 0}, {0, 0, 0, 255, 255, 255}),
         {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = DecodeImage(c.file);
        EXPECT_EQ(image.Height, 1);
        EXPECT_EQ(image.Pixels, c.grey);
        EXPECT_EQ(image.ResolutionPpi, 500); // no pHYs
        EXPECT_EQ(StatedResolutionPpi(c.file), std::nullopt);
    }
}
#endif

TEST(Png, RoundTripKeepsPixelsAndResolution)
{
    for (const Image& image : {gradient(1, 1), gradient(320, 480), gradient(33, 7, 1000)}) {
        const ByteArray png = VolarinHelper::Toolkit::EncodePng(image);
        EXPECT_EQ(DecodeImage(png), image);
    }
}

TEST(Pgm, BinaryHeaderAndPixels)
{
    const Image image = gradient(5, 3);
    const ByteArray pgm = VolarinHelper::Toolkit::EncodePgm(image);
    const std::string header = "P5\n5 3\n255\n";
    ASSERT_EQ(pgm.size(), header.size() + 15);
    EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(ByteArray(pgm.begin() + static_cast<std::ptrdiff_t>(header.size()), pgm.end()), image.Pixels);
    EXPECT_EQ(DecodeImage(pgm), image);
}

TEST(Pgm, PlainCommentsAndOtherMaximaScaleToEightBits)
{
    struct Case {
        const char* name;
        ByteArray file;
        ByteArray grey;
    };
    ByteArray wide = bytes_of("P5 2 1 65535\n");
    wide.insert(wide.end(), {0xFF, 0xFF, 0x80, 0x00});
    const Case cases[] = {
        {"plain", bytes_of("P2\n# a comment\n3 1\n# another\n255\n0 128\n255\n"), {0, 128, 255}},
        {"plain, maximum 15", bytes_of("P2 3 1 15 0 15 5"), {0, 255, 85}},
        {"binary, maximum 1", ByteArray{'P', '5', ' ', '2', ' ', '1', ' ', '1', '\n', 1, 0}, {255, 0}},
        {"binary, 16-bit", wide, {255, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = DecodeImage(c.file);
        EXPECT_EQ(image.Width, static_cast<std::int32_t>(c.grey.size()));
        EXPECT_EQ(image.Pixels, c.grey);
    }
}

// The record's fields at their offsets, as the standard lays them out.
TEST(IsoRecord, HeaderFieldsFollowTheLayout)
{
    const Image image = gradient(320, 480);
    for (const IsoCompression compression : {IsoCompression::Uncompressed, IsoCompression::Png}) {
        SCOPED_TRACE(static_cast<int>(compression));
        IsoRecordOptions options;
        options.Position = VolarinHelper::Toolkit::FingerPosition::LeftIndex;
        options.Impression = VolarinHelper::Toolkit::ImpressionType::LiveScanRolled;
        options.Compression = compression;
        options.Quality = 77;
        const ByteArray record = VolarinHelper::Toolkit::EncodeIso19794_4(image, options);
        const ByteArray data(record.begin() + 46, record.end());

        EXPECT_EQ(ByteArray(record.begin(), record.begin() + 8), (ByteArray{'F', 'I', 'R', 0, '0', '1', '0', 0}));
        EXPECT_EQ(big_endian(record, 8, 6), record.size());
        EXPECT_EQ(big_endian(record, 14, 2), 0U);  // capture device
        EXPECT_EQ(big_endian(record, 16, 2), 31U); // acquisition level
        EXPECT_EQ(record[18], 1);                  // fingers
        EXPECT_EQ(record[19], 1);                  // pixels per inch
        for (const std::size_t offset : {20U, 22U, 24U, 26U}) {
            EXPECT_EQ(big_endian(record, offset, 2), 500U) << "offset " << offset;
        }
        EXPECT_EQ(record[28], 8);
        EXPECT_EQ(record[29], static_cast<std::uint8_t>(compression));
        EXPECT_EQ(big_endian(record, 30, 2), 0U);

        EXPECT_EQ(big_endian(record, 32, 4), record.size() - 32);
        EXPECT_EQ(record[36], 7); // left index
        EXPECT_EQ(record[37], 1); // views of the finger
        EXPECT_EQ(record[38], 1); // view number
        EXPECT_EQ(record[39], 77);
        EXPECT_EQ(record[40], 1); // live-scan rolled
        EXPECT_EQ(big_endian(record, 41, 2), 320U);
        EXPECT_EQ(big_endian(record, 43, 2), 480U);
        EXPECT_EQ(record[45], 0);
        if (compression == IsoCompression::Uncompressed) {
            EXPECT_EQ(data, image.Pixels);
        } else {
            EXPECT_EQ(DecodeImage(data), image);
        }
        EXPECT_EQ(DecodeImage(record), image);
    }
}

TEST(IsoRecord, QualityDefaultsToTheAssessedScore)
{
    const Image image = gradient(64, 64);
    const ByteArray record = VolarinHelper::Toolkit::EncodeIso19794_4(image);
    EXPECT_EQ(record[39], VolarinHelper::Toolkit::AssessQuality(image).Score);
    EXPECT_EQ(record[29], 0);
    EXPECT_EQ(record[36], 0);
}

TEST(Encoders, RefuseImagesTheyCannotWrite)
{
    using Encoder = std::function<void(const Image&)>;
    const Encoder encoders[] = {
        [](const Image& image) { static_cast<void>(VolarinHelper::Toolkit::EncodePng(image)); },
        [](const Image& image) { static_cast<void>(VolarinHelper::Toolkit::EncodePgm(image)); },
        [](const Image& image) { static_cast<void>(VolarinHelper::Toolkit::EncodeIso19794_4(image, {})); },
    };
    for (const Encoder& encode : encoders) {
        volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>([&] { encode(Image{}); });
        volarin_test::catch_exactly<VolarinHelper::ArgumentException>([&] { encode(Image{4, 4, 500, ByteArray(15)}); });
    }
    volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
        [&] { static_cast<void>(VolarinHelper::Toolkit::EncodeIso19794_4(gradient(70000, 1))); });
    IsoRecordOptions options;
    options.Quality = 101;
    volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
        [&] { static_cast<void>(VolarinHelper::Toolkit::EncodeIso19794_4(gradient(8, 8), options)); });
}

TEST(Decode, TheStatedResolutionIsThatOfTheFile)
{
    const Image image = gradient(16, 8, 1000);
    IsoRecordOptions png_record;
    png_record.Compression = IsoCompression::Png;
    EXPECT_EQ(StatedResolutionPpi(VolarinHelper::Toolkit::EncodePng(image)), 1000);
    EXPECT_EQ(StatedResolutionPpi(VolarinHelper::Toolkit::EncodeIso19794_4(image)), 1000);
    EXPECT_EQ(StatedResolutionPpi(VolarinHelper::Toolkit::EncodeIso19794_4(image, png_record)), 1000);
    EXPECT_EQ(StatedResolutionPpi(VolarinHelper::Toolkit::EncodePgm(image)), std::nullopt);
    volarin_test::catch_exactly<InvalidDataException>([] { static_cast<void>(StatedResolutionPpi(bytes_of("P7"))); });
}

TEST(Decode, DamagedOrForeignDataIsInvalid)
{
    const ByteArray png = VolarinHelper::Toolkit::EncodePng(gradient(40, 30));
    const ByteArray record = VolarinHelper::Toolkit::EncodeIso19794_4(gradient(40, 30));
    const auto changed = [](ByteArray data, std::size_t offset, std::uint8_t value) {
        data.at(offset) = value;
        return data;
    };
    const auto cut = [](const ByteArray& data, std::size_t size) {
        return ByteArray(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    };
    struct Case {
        const char* name;
        ByteArray data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", bytes_of("hello, world")},
        {"jpeg", ByteArray{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}},
        {"png cut in its header", cut(png, 20)},
        {"png cut in its data", cut(png, png.size() - 20)},
        {"png with a flipped data byte",
         changed(png, png.size() - 20, static_cast<std::uint8_t>(png[png.size() - 20] ^ 1))},
        {"pgm without size", bytes_of("P5\n")},
        {"pgm cut", bytes_of("P5 4 4 255\nabc")},
        {"plain pgm cut", bytes_of("P2 2 2 255 1 2 3")},
        {"pgm sample over its maximum", bytes_of("P2 1 1 7 8")},
        {"pgm of size 0", bytes_of("P5 0 4 255\n")},
        {"record cut", cut(record, record.size() - 1)},
        {"record of WSQ", changed(record, 29, 2)},
        {"record of 16 bits", changed(record, 28, 16)},
        {"record without views", changed(record, 18, 0)},
        {"record whose view overruns it", changed(record, 33, 0xFF)},
        {"record whose view is smaller than its size", changed(record, 44, 31)},
        // stb fails this one without a reason of its own.
        {"png whose deflate block has the reserved type", png_file(1, 1, {0x78, 0x01, 0x07, 0, 0, 0, 0})},
        {"png whose data inflates far past its rows", png_file(16, 16, deflated(ByteArray(16 * 1024 * 1024)))},
        {"png that does not begin with its header", cut(png, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error =
            volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(c.data)); });
        if (error) {
            EXPECT_GT(std::strlen(error->what()), 0U);
        }
    }
}

// A record of one uncompressed view of this size, its pixels all there.
ByteArray iso_record(std::int32_t width, std::int32_t height)
{
    return VolarinHelper::Toolkit::EncodeIso19794_4(gradient(width, height), IsoRecordOptions{{}, {}, {}, 50});
}

ByteArray pgm_file(std::int32_t width, std::int32_t height)
{
    return VolarinHelper::Toolkit::EncodePgm(gradient(width, height));
}

// Each format is refused on its declared size, before the pixels are read: the files below
// declare more than they hold, and fail on the size, not as truncated.
TEST(Decode, RefusesPicturesLargerThanTheLimitsBeforeReadingThem)
{
    ByteArray png_in_record =
        VolarinHelper::Toolkit::EncodeIso19794_4(gradient(8, 8), {{}, {}, IsoCompression::Png, 50});
    const ByteArray huge_png = png_file(32768, 32768, deflated(ByteArray(64)));
    const auto size_field = [](ByteArray record, std::uint16_t width) {
        record.at(41) = static_cast<std::uint8_t>(width >> 8);
        record.at(42) = static_cast<std::uint8_t>(width);
        return record;
    };
    struct Case {
        const char* name;
        ByteArray data;
        const char* size;
    };
    const Case cases[] = {
        {"png", huge_png, "32768 x 32768"},
        {"png one pixel too wide", png_file(4097, 1, deflated(ByteArray(64))), "4097 x 1"},
        {"binary pgm", bytes_of("P5 5000 4000 255\n"), "5000 x 4000"},
        {"plain pgm", bytes_of("P2 1 4097 255 0"), "1 x 4097"},
        {"record", size_field(iso_record(8, 8), 60000), "60000 x 8"},
        {"png in a record", size_field(png_in_record, 60000), "60000 x 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto error =
            volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(c.data)); });
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->what()).find(c.size), std::string::npos) << error->what();
        EXPECT_NE(std::string(error->what()).find("4096"), std::string::npos) << error->what();
    }
    // The record's PNG is checked against the same limits as a PNG file.
    png_in_record.erase(png_in_record.begin(), png_in_record.begin() + 46);
    const DecodeOptions small{4, 64};
    volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(png_in_record, small)); });
}

// The side and the pixel count are separate limits, and raising them reads larger pictures.
TEST(Decode, OptionsLimitBothTheSideAndThePixelCount)
{
    struct Case {
        const char* name;
        DecodeOptions options;
        std::int32_t width;
        std::int32_t height;
        bool read;
    };
    const Case cases[] = {
        {"at both limits", {10, 60}, 10, 6, true},         {"a side over", {10, 1000}, 11, 2, false},
        {"the count over", {10, 59}, 10, 6, false},        {"the default refuses 5000", {}, 5000, 2, false},
        {"raised for 5000", {5000, 10000}, 5000, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ByteArray& file : {pgm_file(c.width, c.height), iso_record(c.width, c.height),
                                      VolarinHelper::Toolkit::EncodePng(gradient(c.width, c.height))}) {
            if (c.read) {
                EXPECT_EQ(DecodeImage(file, c.options), gradient(c.width, c.height));
            } else {
                volarin_test::catch_exactly<InvalidDataException>(
                    [&] { static_cast<void>(DecodeImage(file, c.options)); });
            }
        }
    }
}

} // namespace
