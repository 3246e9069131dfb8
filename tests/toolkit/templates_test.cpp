// Finger minutiae records: against records built by hand from the layout's tables, records of
// another program, round trips, and damaged data.
#include "prints.hpp"

#include <VolarinHelper/Toolkit/Templates.hpp>

#include <gtest/gtest.h>
#include <support/exceptions.hpp>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

// Readable failures.
namespace VolarinHelper::Toolkit {

void PrintTo(const Minutia& minutia, std::ostream* out)
{
    *out << "(" << minutia.X << ", " << minutia.Y << ") " << minutia.Angle << " deg, type "
         << static_cast<int>(minutia.Type) << ", quality " << minutia.Quality;
}

void PrintTo(const Template& view, std::ostream* out)
{
    *out << view.Width << " x " << view.Height << " at " << view.ResolutionPpi << " ppi, finger "
         << static_cast<int>(view.Position) << ", impression " << static_cast<int>(view.Impression) << ", quality "
         << view.Quality << ", " << view.Minutiae.size() << " minutiae";
    for (const Minutia& minutia : view.Minutiae) {
        *out << "\n  ";
        PrintTo(minutia, out);
    }
}

} // namespace VolarinHelper::Toolkit

namespace {

using VolarinHelper::ByteArray;
using VolarinHelper::Toolkit::DecodeTemplate;
using VolarinHelper::Toolkit::EncodeTemplate;
using VolarinHelper::Toolkit::FingerPosition;
using VolarinHelper::Toolkit::ImpressionType;
using VolarinHelper::Toolkit::InvalidDataException;
using VolarinHelper::Toolkit::Minutia;
using VolarinHelper::Toolkit::MinutiaType;
using VolarinHelper::Toolkit::Template;
using VolarinHelper::Toolkit::TemplateFormat;

constexpr double iso_step = 360.0 / 256;

// Two views of two fingers, with angles on the steps of both formats (multiples of 11.25 degrees).
std::vector<Template> two_views()
{
    Template first{300, 400, 500, FingerPosition::RightIndex, ImpressionType::LiveScanPlain, 80, {}};
    first.Minutiae = {
        {10, 20, 0, MinutiaType::Ending, 90},
        {299, 399, 90, MinutiaType::Bifurcation, 1},
        {16383 % 300, 7, 348.75, MinutiaType::Other, 0},
    };
    Template second{300, 400, 500, FingerPosition::LeftThumb, ImpressionType::NonLiveScanRolled, 0, {}};
    second.Minutiae = {{150, 200, 180, MinutiaType::Ending, 100}};
    return {first, second};
}

// Rows of a record, one field group a row.
ByteArray joined(std::initializer_list<ByteArray> rows)
{
    ByteArray bytes;
    for (const ByteArray& row : rows) {
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

// The views of two_views() as the layout's tables have them, ISO directions.
ByteArray two_views_body()
{
    return joined({
        {0x02, 0x00, 80, 3},              // right index (2), view 0 / live-scan plain, quality 80, 3 minutiae
        {0x40, 10, 0x00, 20, 0, 90},      // ending (01) at x 10, y 20, direction 0, quality 90
        {0x81, 0x2B, 0x01, 0x8F, 64, 1},  // bifurcation (10) at (299, 399), 90 degrees = 64 steps, quality 1
        {0x00, 0xB7, 0x00, 7, 248, 0},    // other (00) at (183, 7), 348.75 degrees = 248 steps, quality not given
        {0x00, 0x00},                     // no extended data
        {0x06, 0x03, 0, 1},               // left thumb (6), view 0 / non-live rolled (3), quality 0, 1 minutia
        {0x40, 150, 0x00, 200, 128, 100}, // ending at (150, 200), 180 degrees = 128 steps, quality 100
        {0x00, 0x00},
    });
}

TEST(TemplateRecord, IsoMatchesTheLayoutBuiltByHand)
{
    const ByteArray expected = joined({
        {'F', 'M', 'R', 0, ' ', '2', '0', 0},
        {0, 0, 0, 24 + 24 + 12},  // record length
        {0, 0},                   // capture equipment
        {0x01, 0x2C, 0x01, 0x90}, // 300 x 400
        {0x00, 197, 0x00, 197},   // 500 ppi in px/cm, both ways
        {2, 0},                   // views, reserved
        two_views_body(),
    });
    EXPECT_EQ(EncodeTemplate(two_views()), expected);
    EXPECT_EQ(DecodeTemplate(expected), two_views());
}

TEST(TemplateRecord, AnsiMatchesTheLayoutBuiltByHand)
{
    ByteArray body = two_views_body();
    // Directions in 2 degrees: 90 -> 45, 348.75 -> 174.375 -> 174, 180 -> 90.
    body[4 + 6 + 4] = 45;
    body[4 + 12 + 4] = 174;
    body[4 + 18 + 2 + 4 + 4] = 90;
    const ByteArray expected = joined({
        {'F', 'M', 'R', 0, ' ', '2', '0', 0},
        {0, 26 + 24 + 12}, // record length, 2 bytes
        {0, 0, 0, 0},      // CBEFF product identifier
        {0, 0},            // capture equipment
        {0x01, 0x2C, 0x01, 0x90, 0x00, 197, 0x00, 197, 2, 0},
        body,
    });
    EXPECT_EQ(EncodeTemplate(two_views(), TemplateFormat::Ansi378), expected);
    std::vector<Template> views = two_views();
    views[0].Minutiae[2].Angle = 348;
    EXPECT_EQ(DecodeTemplate(expected), views);
}

TEST(TemplateRecord, ViewsOfOneFingerAreNumberedFromZero)
{
    std::vector<Template> views(
        3, Template{10, 10, 500, FingerPosition::RightThumb, ImpressionType::LiveScanRolled, 0, {}});
    views[1].Position = FingerPosition::LeftIndex;
    const ByteArray record = EncodeTemplate(views);
    EXPECT_EQ(record[24 + 1], 0x01);      // view 0, rolled
    EXPECT_EQ(record[24 + 6 + 1], 0x01);  // the other finger's view 0
    EXPECT_EQ(record[24 + 12 + 1], 0x11); // the thumb's view 1
    EXPECT_EQ(DecodeTemplate(record), views);
}

TEST(TemplateRecord, RecordsOfAnotherProgramRead)
{
    const ByteArray probe = toolkit_test::read_print("sourceafis/iso-probe.dat");
    const ByteArray other = toolkit_test::read_print("sourceafis/iso-nonmatching.dat");
    if (probe.empty() || other.empty()) {
        GTEST_SKIP() << "the shared prints are not at " << VOLARIN_TEST_PRINTS;
    }
    // Both are zero-padded past their record length.
    ASSERT_GT(probe.size(), 263U);
    const std::vector<Template> views = DecodeTemplate(probe);
    ASSERT_EQ(views.size(), 1U);
    const Template& view = views.front();
    EXPECT_EQ(view.Width, 224);
    EXPECT_EQ(view.Height, 288);
    EXPECT_EQ(view.ResolutionPpi, 500);
    EXPECT_EQ(view.Position, FingerPosition::Unknown);
    EXPECT_EQ(view.Impression, ImpressionType::LiveScanPlain);
    EXPECT_EQ(view.Quality, 100);
    ASSERT_EQ(view.Minutiae.size(), 38U);
    EXPECT_EQ(view.Minutiae.front(), (Minutia{78, 13, 30 * iso_step, MinutiaType::Ending, 0}));

    for (const ByteArray* file : {&probe, &other}) {
        const std::vector<Template> read = DecodeTemplate(*file);
        ASSERT_FALSE(read.empty());
        // Ours holds the same without the vendor's extended data.
        EXPECT_EQ(DecodeTemplate(EncodeTemplate(read)), read);
        EXPECT_LT(EncodeTemplate(read).size(), file->size());
    }
    EXPECT_NE(DecodeTemplate(other), views);
}

TEST(TemplateRecord, UsualResolutionsReadBackAsWritten)
{
    const struct {
        std::int32_t ppi;
        std::uint32_t stored;
    } usual[] = {{250, 98}, {500, 197}, {1000, 394}};
    for (const auto& [ppi, stored] : usual) {
        const ByteArray record = EncodeTemplate(Template{10, 10, ppi, {}, {}, 0, {}});
        EXPECT_EQ((record[18] << 8U) | record[19], stored) << ppi;
        EXPECT_EQ(DecodeTemplate(record).front().ResolutionPpi, ppi);
    }
    // Every multiple of 10 reads back; any other resolution reads back as one that writes the
    // same record, within the 2.54 ppi of one step.
    for (std::int32_t ppi = 2; ppi <= 3000; ++ppi) {
        const ByteArray record = EncodeTemplate(Template{10, 10, ppi, {}, {}, 0, {}});
        const std::vector<Template> read = DecodeTemplate(record);
        if (ppi % 10 == 0) {
            ASSERT_EQ(read.front().ResolutionPpi, ppi);
        }
        ASSERT_LE(std::abs(read.front().ResolutionPpi - ppi), 2) << ppi;
        ASSERT_EQ(EncodeTemplate(read), record) << ppi;
    }
}

TEST(TemplateRecord, DirectionsRoundToTheNearestStep)
{
    const struct {
        double angle;
        std::uint8_t iso;
        std::uint8_t ansi;
    } cases[] = {
        {0, 0, 0},
        {iso_step / 2, 1, 0}, // halves up
        {iso_step / 2 - 1e-9, 0, 0},
        {1, 1, 1},     // 0.71 steps; 0.5 of 2 degrees, halves up
        {359.4, 0, 0}, // wraps to 0
        {358.5, 255, 179},
        {-iso_step, 255, 179}, // taken modulo 360
        {720 + 90, 64, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        const Template view{10, 10, 500, {}, {}, 0, {{1, 1, c.angle, MinutiaType::Ending, 0}}};
        EXPECT_EQ(EncodeTemplate(view)[24 + 4 + 4], c.iso);
        EXPECT_EQ(EncodeTemplate(view, TemplateFormat::Ansi378)[26 + 4 + 4], c.ansi);
    }
}

TEST(TemplateRecord, ExtraMinutiaeGoLowestQualityFirstThenFarthestFromTheCentre)
{
    // 250 good minutiae around the centre (30, 30), then 10 weaker ones at growing distances,
    // then 40 of the lowest quality: the 250 and the 5 nearest weaker ones stay, in order.
    Template view{64, 64, 500, {}, {}, 0, {}};
    std::vector<Minutia> expected;
    for (std::int32_t i = 0; i < 250; ++i) {
        view.Minutiae.push_back({20 + i % 21, 20 + i / 25, 0, MinutiaType::Ending, 80});
    }
    for (std::int32_t i = 0; i < 40; ++i) {
        view.Minutiae.push_back({30, 30, 0, MinutiaType::Bifurcation, 10});
    }
    for (std::int32_t distance : {9, 1, 7, 3, 5, 2, 8, 4, 10, 6}) {
        view.Minutiae.push_back({30 + distance * 3, 30, 0, MinutiaType::Ending, 20});
    }
    for (const Minutia& minutia : view.Minutiae) {
        if (minutia.Quality == 80 || (minutia.Quality == 20 && minutia.X <= 30 + 5 * 3)) {
            expected.push_back(minutia);
        }
    }
    const ByteArray record = EncodeTemplate(view);
    EXPECT_EQ(record.size(), 24U + 4 + 255 * 6 + 2);
    EXPECT_EQ(DecodeTemplate(record).front().Minutiae, expected);
}

TEST(TemplateRecord, PaddingAndTheLongAnsiLengthRead)
{
    const std::vector<Template> views = two_views();
    for (const TemplateFormat format : {TemplateFormat::Iso19794_2, TemplateFormat::Ansi378}) {
        const ByteArray record = EncodeTemplate(views, format);
        ByteArray padded = record;
        padded.resize(padded.size() + 100, 0);
        EXPECT_EQ(DecodeTemplate(padded), DecodeTemplate(record));
    }
    // Over 65535 bytes: ANSI's length field is 0 and the length follows in 4 bytes.
    Template full{300, 400, 500, {}, {}, 0, {}};
    full.Minutiae.assign(255, Minutia{1, 2, 90, MinutiaType::Ending, 50});
    std::vector<Template> many(50, full);
    for (std::size_t v = 0; v < many.size(); ++v) {
        many[v].Position = static_cast<FingerPosition>(v % 11);
    }
    const ByteArray record = EncodeTemplate(many, TemplateFormat::Ansi378);
    ASSERT_EQ(record.size(), 30U + 50 * (4 + 255 * 6 + 2));
    EXPECT_EQ(record[8], 0);
    EXPECT_EQ(record[9], 0);
    EXPECT_EQ((record[12] << 8) | record[13], record.size() & 0xFFFF);
    EXPECT_EQ(DecodeTemplate(record), many);
}

TEST(TemplateRecord, ViewsThatCannotBeWrittenAreRefused)
{
    const auto changed = [](auto change) {
        std::vector<Template> views = two_views();
        change(views);
        return views;
    };
    const struct {
        const char* name;
        std::vector<Template> views;
    } cases[] = {
        {"no views", {}},
        {"256 views", std::vector<Template>(256, two_views()[1])},
        {"17 views of one finger", std::vector<Template>(17, two_views()[1])},
        {"views of other sizes", changed([](auto& v) { v[1].Height = 401; })},
        {"views of other resolutions", changed([](auto& v) { v[1].ResolutionPpi = 1000; })},
        {"width 0", changed([](auto& v) { v[0].Width = v[1].Width = 0; })},
        {"width 65536", changed([](auto& v) { v[0].Width = v[1].Width = 65536; })},
        {"1 ppi", changed([](auto& v) { v[0].ResolutionPpi = v[1].ResolutionPpi = 1; })},
        {"166461 ppi", changed([](auto& v) { v[0].ResolutionPpi = v[1].ResolutionPpi = 166461; })},
        {"view quality 101", changed([](auto& v) { v[1].Quality = 101; })},
        {"impression 16", changed([](auto& v) { v[1].Impression = static_cast<ImpressionType>(16); })},
        {"minutia right of the image", changed([](auto& v) { v[0].Minutiae[0].X = 300; })},
        {"minutia above the image", changed([](auto& v) { v[0].Minutiae[0].Y = -1; })},
        {"minutia past 14 bits", changed([](auto& v) {
             v[0].Width = v[1].Width = 20000;
             v[0].Minutiae[0].X = 16384;
         })},
        {"minutia of type 3", changed([](auto& v) { v[0].Minutiae[0].Type = static_cast<MinutiaType>(3); })},
        {"minutia quality 101", changed([](auto& v) { v[0].Minutiae[1].Quality = 101; })},
        {"minutia angle NaN",
         changed([](auto& v) { v[0].Minutiae[1].Angle = std::numeric_limits<double>::quiet_NaN(); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            static_cast<void>(EncodeTemplate(c.views));
            ADD_FAILURE() << "written";
        } catch (const VolarinHelper::ArgumentException& error) {
            EXPECT_EQ(error.get_ParamName(), "views");
        }
    }
    volarin_test::catch_exactly<VolarinHelper::ArgumentOutOfRangeException>(
        [] { static_cast<void>(EncodeTemplate(two_views(), static_cast<TemplateFormat>(2))); });
}

TEST(TemplateRecord, TruncatedOrDamagedRecordsAreInvalid)
{
    const ByteArray iso = EncodeTemplate(two_views());
    const ByteArray ansi = EncodeTemplate(two_views(), TemplateFormat::Ansi378);
    for (const ByteArray* record : {&iso, &ansi}) {
        for (std::size_t size = 0; size < record->size(); ++size) {
            SCOPED_TRACE(size);
            volarin_test::catch_exactly<InvalidDataException>(
                [&] { static_cast<void>(DecodeTemplate(std::span(record->data(), size))); });
        }
    }
    const auto changed = [](const ByteArray& record, std::size_t offset, std::uint8_t value) {
        ByteArray data = record;
        data.at(offset) = value;
        return data;
    };
    const std::size_t minutia = 24 + 4; // the first minutia of the ISO record
    ByteArray with_area = iso;
    // An extended data area of 5 bytes in the second view, as the lengths would have it.
    with_area.insert(with_area.end() - 2, {0x00, 0x05, 0x01, 0x44, 0x00, 0x05, 0x97});
    with_area.erase(with_area.end() - 2, with_area.end());
    with_area[11] = static_cast<std::uint8_t>(with_area.size());
    ASSERT_NO_THROW(static_cast<void>(DecodeTemplate(with_area)));
    const struct {
        const char* name;
        ByteArray data;
    } cases[] = {
        {"another identifier", changed(iso, 2, 'X')},
        {"another version", changed(iso, 5, '3')},
        {"record length past the data", changed(iso, 11, static_cast<std::uint8_t>(iso.size() + 1))},
        {"record length short of the views", changed(iso, 11, static_cast<std::uint8_t>(iso.size() - 1))},
        {"record length short of its header", changed(iso, 11, 5)},
        {"no views", changed(changed(iso, 22, 0), 11, 24)},
        {"one view more than it holds", changed(iso, 22, 3)},
        {"width 0", changed(changed(iso, 14, 0), 15, 0)},
        {"resolution 0", changed(changed(changed(changed(iso, 18, 0), 19, 0), 20, 0), 21, 0)},
        {"two resolutions", changed(iso, 21, 198)},
        {"view quality 101", changed(iso, 24 + 2, 101)},
        {"minutia of the reserved type", changed(iso, minutia, 0xC0)},
        {"minutia right of the image", changed(changed(iso, minutia, 0x41), minutia + 1, 0x2C)},
        {"minutia below the image", changed(changed(iso, minutia + 2, 0x01), minutia + 3, 0x90)},
        {"minutia quality 101", changed(iso, minutia + 5, 101)},
        {"ANSI direction 180", changed(ansi, 26 + 4 + 4, 180)},
        {"extended area shorter than its header", changed(with_area, with_area.size() - 2, 3)},
        {"extended area past its block", changed(with_area, with_area.size() - 2, 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        volarin_test::catch_exactly<InvalidDataException>([&] { static_cast<void>(DecodeTemplate(c.data)); });
    }
}

} // namespace
