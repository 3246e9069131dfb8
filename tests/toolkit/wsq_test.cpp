// WSQ: our files at several rates, NIST's sample against another program's decoding of it, and
// damaged files refused.
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Wsq.hpp>

#include <gtest/gtest.h>
#include <support/exceptions.hpp>

#include "toolkit_test.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::DecodeImage;
using VolarinHelper::Toolkit::EncodeWsq;
using VolarinHelper::Toolkit::Image;
using VolarinHelper::Toolkit::InvalidDataException;
using VolarinHelper::Toolkit::WsqOptions;

using WsqCapture = toolkit_test::ToolkitTest;

// Peak signal-to-noise ratio in decibels for 8-bit pixels; higher is closer. A mean squared error
// of 1 gives about 48.1 dB, and one of 65 gives about 30 dB. The original must not be empty, and
// the decoded picture needs at least as many pixels, since the original's count drives the loop.
double psnr(const Image& original, const Image& decoded)
{
    double squares = 0;
    for (std::size_t i = 0; i < original.Pixels.size(); ++i) {
        const double d = static_cast<double>(original.Pixels[i]) - decoded.Pixels[i];
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(original.Pixels.size());
    // Equal pictures have no error to divide by, so they get a fixed 99, above every floor used in
    // these tests.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts the whole file, headers and tables included: 512 bytes for a 64 x 64 picture give 4096 /
// 4096 = 1 bit per pixel.
double bits_per_pixel(const ByteArray& file, const Image& image)
{
    return static_cast<double>(file.size()) * 8 / static_cast<double>(image.Pixels.size());
}

// A file that cannot be opened gives an empty array rather than an error, which is what lets the
// NIST test skip itself when the prints are absent.
ByteArray read_print(const std::string& name)
{
    std::ifstream file(std::filesystem::path(VOLARIN_TEST_PRINTS) / name, std::ios::binary);
    return ByteArray(std::istreambuf_iterator<char>(file), {});
}

// Where each of a marker's segments starts, walking the file from segment to segment and over
// the coded data after each block header (whose 0xFF bytes are followed by 0).
std::vector<std::size_t> markers_of(const ByteArray& file, std::uint8_t marker)
{
    std::vector<std::size_t> found;
    // Steps over the two bytes of the start marker, which has no length field. The walk then reads
    // a length after every marker until the end marker, 0xA1, so it needs a well-formed file
    // without restart markers.
    std::size_t at = 2;
    while (at + 1 < file.size() && file[at + 1] != 0xA1) {
        if (file[at + 1] == marker) {
            found.push_back(at);
        }
        const bool block = file[at + 1] == 0xA3;
        // The length is big-endian and counts its own two bytes but not the marker's. A segment at
        // 10 with length 6 therefore ends at 10 + 2 + 6 = 18.
        at += 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
        while (block && at + 1 < file.size() && !(file[at] == 0xFF && file[at + 1] != 0)) {
            ++at;
        }
    }
    return found;
}

// Gives the offset just past the segment. For a block this is the end of its header, where the
// coded data begins, not the end of that data.
std::size_t segment_end(const ByteArray& file, std::size_t marker_at)
{
    return marker_at + 2 + (static_cast<std::size_t>(file[marker_at + 2]) << 8 | file[marker_at + 3]);
}

TEST_F(WsqCapture, RoundTripReachesTheRateAndKeepsTheDetail)
{
    const Image capture = VolarinHelper::Toolkit::CaptureImage(device, 4);
    // Floors a sound codec clears on a capture (whose sensor noise caps it near 36 dB); a swapped
    // subband or a wrong filter falls far below.
    struct Case {
        double rate;
        double min_psnr;
    };
    for (const Case c : {Case{0.3, 25}, Case{0.75, 30}, Case{2.25, 33}}) {
        SCOPED_TRACE(c.rate);
        const ByteArray file = EncodeWsq(capture, WsqOptions{c.rate, {}});
        // The rate may miss by a tenth either way: 0.27 to 0.33 for 0.3, and 2.025 to 2.475 for
        // 2.25.
        EXPECT_NEAR(bits_per_pixel(file, capture), c.rate, 0.1 * c.rate);
        const Image decoded = DecodeImage(file);
        // The sizes must match before psnr runs, because it indexes both pictures by the capture's
        // pixel count.
        ASSERT_EQ(decoded.Width, capture.Width);
        ASSERT_EQ(decoded.Height, capture.Height);
        EXPECT_EQ(decoded.ResolutionPpi, 500);
        EXPECT_GT(psnr(capture, decoded), c.min_psnr);
    }
}

TEST(Wsq, NistSampleDecodesAsAnotherDecoderDoes)
{
    const ByteArray sample = read_print("sourceafis/nist-sd14-wsq-original.wsq");
    const ByteArray reference = read_print("sourceafis/nist-sd14-wsq-reference-decode.png");
    if (sample.empty() || reference.empty()) {
        GTEST_SKIP() << "no prints in " << VOLARIN_TEST_PRINTS;
    }
    const Image ours = DecodeImage(sample);
    const Image theirs = DecodeImage(reference);
    ASSERT_EQ(ours.Width, 832);
    ASSERT_EQ(ours.Height, 768);
    EXPECT_EQ(ours.ResolutionPpi, 500);
    // Two decoders may round a pixel differently, so a difference of 1 is accepted, but only
    // rarely. Of the 832 * 768 = 638,976 pixels at most 638 may differ.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ours.Pixels.size(); ++i) {
        const int d = std::abs(ours.Pixels[i] - theirs.Pixels[i]);
        ASSERT_LE(d, 1) << "pixel " << i;
        differing += d != 0 ? 1 : 0;
    }
    EXPECT_LE(static_cast<double>(differing), 0.001 * static_cast<double>(ours.Pixels.size()));

    // Encoded again by us and decoded: what the sample kept survives.
    const Image again = DecodeImage(EncodeWsq(ours));
    // 40 dB allows a mean squared error of about 6.5, so the second encoding at the default rate
    // may cost very little.
    EXPECT_GT(psnr(ours, again), 40);
}

TEST(Wsq, AnySizeAndResolutionComesBack)
{
    // The sizes include a single pixel and odd widths and heights, which do not halve evenly when
    // the picture is split into subbands. The last entry also shows that a resolution other than
    // 500 is carried through the file.
    for (const auto& [width, height, ppi] :
         std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{{1, 1, 500}, {7, 3, 500}, {33, 65, 1000}}) {
        Image image{width, height, ppi, ByteArray(static_cast<std::size_t>(width * height))};
        for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
            // The sine swings the value between 28 and 228, so the cast to a byte never wraps.
            image.Pixels[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(static_cast<double>(i) / 3));
        }
        const Image decoded = DecodeImage(EncodeWsq(image, WsqOptions{2.25, {}}));
        EXPECT_EQ(decoded.Width, width);
        EXPECT_EQ(decoded.Height, height);
        EXPECT_EQ(decoded.ResolutionPpi, ppi);
    }
    // A blank picture has no detail to spend the rate on, and comes back exactly.
    const Image blank{40, 40, 500, ByteArray(1600, 200)};
    // Compares the whole image, not just its size, so one pixel off by one would fail.
    EXPECT_EQ(DecodeImage(EncodeWsq(blank)), blank);
}

TEST(Wsq, RunsOfZerosLongerThanTheCodeHoldsComeBack)
{
    // Detail in the middle of a flat picture: in each finest subband more than 65,535 zeros lie
    // between its values and the next subband's, which the code must split into several runs.
    constexpr std::int32_t side = 1152;
    // The detail covers columns and rows 544 to 607, since (1152 - 64) / 2 = 544, and leaves flat
    // picture on all four sides.
    constexpr std::int32_t detail = 64;
    Image image{side, side, 500, ByteArray(static_cast<std::size_t>(side) * side, 200)};
    for (std::int32_t y = (side - detail) / 2; y < (side + detail) / 2; ++y) {
        for (std::int32_t x = (side - detail) / 2; x < (side + detail) / 2; ++x) {
            image.Pixels[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>((x * 73 + y * 151) % 256);
        }
    }
    const Image decoded = DecodeImage(EncodeWsq(image, WsqOptions{2.25, {}}));
    EXPECT_GT(psnr(image, decoded), 30);
    // The first and last pixels lie far from the detail. A run restored with the wrong length
    // would shift the values after it and could disturb these flat corners.
    EXPECT_EQ(decoded.Pixels[0], 200);
    EXPECT_EQ(decoded.Pixels.back(), 200);
}

TEST(Wsq, TablesAndCommentsMayComeBetweenBlocks)
{
    Image image{64, 64, 500, ByteArray(64 * 64)};
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        // The row number, i / 64, enters the pattern too, and the modulus keeps each value at 250
        // or less.
        image.Pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 64 * 11) % 251);
    }
    const ByteArray file = EncodeWsq(image, WsqOptions{1.0, {"first", "second"}});
    const Image decoded = DecodeImage(file);
    // Comments are stored as plain bytes, so a text search over the whole file finds them. The
    // encoder adds its own NIST_COM comment with the rate beside the caller's two.
    const std::string text(file.begin(), file.end());
    EXPECT_NE(text.find("NIST_COM"), std::string::npos);
    EXPECT_NE(text.find("WSQ_BITRATE 1.000000"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);

    // A restart marker ending the first block, a comment and a restart interval before the second,
    // and both Huffman tables in one segment ahead of the first: the same picture.
    const auto blocks = markers_of(file, 0xA3);
    const auto tables = markers_of(file, 0xA6);
    // The indexing below relies on these counts. The first table comes before the first block and
    // the second between the first two blocks, so the file can be cut and joined again at the
    // tables.
    ASSERT_EQ(tables.size(), 2U);
    ASSERT_GE(blocks.size(), 2U);
    ByteArray moved(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(tables[0]));
    // Takes off the four bytes of marker and length, leaving the table's id and contents. The
    // joined segment needs only one length, which counts itself: contents of 30 and 20 bytes give
    // 2 + 30 + 20 = 52.
    const std::size_t first_length = segment_end(file, tables[0]) - tables[0] - 4;
    const std::size_t second_length = segment_end(file, tables[1]) - tables[1] - 4;
    const std::size_t both = 2 + first_length + second_length;
    moved.insert(moved.end(), {0xFF, 0xA6, static_cast<std::uint8_t>(both >> 8), static_cast<std::uint8_t>(both)});
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(tables[0] + 4),
                 file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, tables[0])));
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(tables[1] + 4),
                 file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, tables[1])));
    // This stretch holds the first block with its coded data. It must follow the joined tables,
    // since a block can only use tables already defined.
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, tables[0])),
                 file.begin() + static_cast<std::ptrdiff_t>(tables[1]));
    // The restart marker 0xB0 stands alone, without a length. The comment and the restart interval
    // each have a length of 4: two bytes for itself and two of content.
    moved.insert(moved.end(), {0xFF, 0xB0, 0xFF, 0xA8, 0, 4, 'h', 'i', 0xFF, 0xA7, 0, 4, 0, 0});
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, tables[1])), file.end());
    EXPECT_EQ(DecodeImage(moved), decoded);
}

// Takes the file by value, so each damaged case starts from the same good file. The bytes
// overwrite what is there and the length stays the same; they must fit between the offset and the
// end.
ByteArray replaced(ByteArray file, std::size_t at, std::initializer_list<std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

TEST(Wsq, DamagedFilesAreRefused)
{
    Image image{48, 40, 500, ByteArray(48 * 40)};
    for (std::size_t i = 0; i < image.Pixels.size(); ++i) {
        image.Pixels[i] = static_cast<std::uint8_t>(i * 13 % 256);
    }
    const ByteArray file = EncodeWsq(image);
    const std::size_t frame = markers_of(file, 0xA2).at(0);
    const std::size_t transform = markers_of(file, 0xA4).at(0);
    const std::size_t quantization = markers_of(file, 0xA5).at(0);
    const std::size_t table = markers_of(file, 0xA6).at(0);
    const std::size_t block = markers_of(file, 0xA3).at(0);
    // Two bytes of marker, two of length and one of table id come before the counts of codes by
    // length. The first count is for one-bit codes, of which there can be at most two, so the 3
    // written below cannot fit.
    const std::size_t first_count = table + 5;
    ByteArray after_end = file;
    // Goes in ahead of the two-byte end marker. The earlier blocks have already filled the
    // subbands, so whatever this extra block decodes to has no place left.
    after_end.insert(after_end.end() - 2, {0xFF, 0xA3, 0, 3, 0, 0, 0});
    ByteArray no_quantization(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(quantization));
    no_quantization.insert(no_quantization.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(segment_end(file, quantization)), file.end());
    ByteArray no_end(file.begin(), file.end() - 2);
    struct Case {
        const char* what;
        ByteArray data;
    };
    // Offsets count from a segment's 0xFF: the marker is at 0 and 1, the length at 2 and 3, and
    // the contents start at 4. In the frame header the height is at 6 and the width at 8, so two
    // zeros there leave no rows, and four 0xFF bytes declare 65,535 x 65,535 pixels.
    const std::vector<Case> cases{
        {"only the start marker", ByteArray{0xFF, 0xA0}},
        {"cut in the tables", ByteArray(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(table + 10))},
        {"cut in a block", ByteArray(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(block + 20))},
        {"no end marker", no_end},
        {"an unknown marker", replaced(file, frame + 1, {0xAF})},
        {"data where a marker belongs", replaced(file, frame, {0x00})},
        {"a segment longer than the file", replaced(file, frame + 2, {0xFF, 0xF0})},
        {"a segment length under 2", replaced(file, frame + 2, {0, 1})},
        {"no pixels", replaced(file, frame + 6, {0, 0})},
        {"over the size limit", replaced(file, frame + 6, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"even-length filters", replaced(file, transform + 4, {8})},
        {"a transform table of the wrong length", replaced(file, transform + 5, {9})},
        {"no quantization table", no_quantization},
        {"a Huffman table overflowing its code", replaced(file, first_count, {3})},
        {"a Huffman table id over 7", replaced(file, table + 4, {9})},
        {"a block of an undefined table", replaced(file, block + 4, {5})},
        {"more values than the subbands", after_end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(c.data)); });
    }
}

TEST(Wsq, DecodeOptionsLimitTheSizeAFileDeclares)
{
    const Image image{64, 48, 500, ByteArray(64 * 48, 120)};
    const ByteArray file = EncodeWsq(image);
    // Each entry breaks one limit and meets the other. A width of 64 exceeds a side of 63 while
    // 3,072 pixels are well under 1 << 20; then both sides are under 4096 while 3,072 pixels
    // exceed 3,071.
    for (const VolarinHelper::Toolkit::DecodeOptions small :
         {VolarinHelper::Toolkit::DecodeOptions{63, 1 << 20},
          VolarinHelper::Toolkit::DecodeOptions{4096, 64 * 48 - 1}}) {
        const auto error =
            volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(file, small)); });
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->what()).find("64 x 48"), std::string::npos) << error->what();
    }
    // Both limits are inclusive: a picture exactly at them is decoded.
    EXPECT_EQ(DecodeImage(file, VolarinHelper::Toolkit::DecodeOptions{64, 64 * 48}).Width, 64);
}

TEST(Wsq, OptionsOutOfRangeAreRefused)
{
    const Image image{8, 8, 500, ByteArray(64, 90)};
    // NaN compares false with every bound, so a check written only as "too low or too high" would
    // let it through.
    for (const double rate : {0.0, -1.0, 8.5, std::nan("")}) {
        SCOPED_TRACE(rate);
        volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>([&] {
            static_cast<void>(EncodeWsq(image, WsqOptions{rate, {}}));
        });
    }
    volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>([&] {
        // A segment's 16-bit length counts its own two bytes, so a comment holds at most 65,533
        // characters. This one would need 65,536.
        static_cast<void>(EncodeWsq(image, WsqOptions{0.75, {std::string(65534, 'x')}}));
    });
    volarin_test::catch_exactly<VolarinHelper::ArgumentException>([&] {
        // One byte short of the 64 pixels that 8 x 8 declares, so encoding it would read past the
        // end of the array.
        static_cast<void>(EncodeWsq(Image{8, 8, 500, ByteArray(63)}));
    });
}

TEST_F(WsqCapture, FingerImageRecordWithWsqReadsBack)
{
    const Image capture = VolarinHelper::Toolkit::CaptureImage(device, 4);
    VolarinHelper::Toolkit::IsoRecordOptions options;
    options.Compression = VolarinHelper::Toolkit::IsoCompression::Wsq;
    options.Quality = 60;
    options.WsqBitRate = 2.25;
    const ByteArray record = VolarinHelper::Toolkit::EncodeIso19794_4(capture, options);
    EXPECT_EQ(record.at(29), 2); // the compression code of WSQ
    // The WSQ file starts at 46, after the record's 32-byte header and the view's 14-byte header,
    // and opens with its own start marker.
    EXPECT_EQ(record.at(32 + 14), 0xFF);
    EXPECT_EQ(record.at(32 + 15), 0xA0);
    // The 46 header bytes are taken off because the rate applies to the WSQ data alone; 0.225 is a
    // tenth of 2.25.
    EXPECT_NEAR(static_cast<double>(record.size() - 46) * 8 / static_cast<double>(capture.Pixels.size()), 2.25, 0.225);
    const Image decoded = DecodeImage(record);
    EXPECT_EQ(decoded.Width, capture.Width);
    EXPECT_EQ(decoded.Height, capture.Height);
    EXPECT_GT(psnr(capture, decoded), 33);

    // The view's WSQ data cut short.
    ByteArray cut = record;
    // Offset 48 is just past the start marker, where the 0xFF of the next marker stands. The
    // record keeps its length and its headers, so the refusal has to come from reading the WSQ
    // data itself.
    cut[32 + 14 + 2] = 0;
    volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeImage(cut)); });
}

} // namespace
