#include <VolarinHelper/Toolkit/Templates.hpp>

#include "big_endian.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

namespace VolarinHelper::Toolkit {

namespace {

using detail::get_big_endian;
using detail::put_big_endian;

constexpr std::array<std::uint8_t, 8> signature{'F', 'M', 'R', 0, ' ', '2', '0', 0};
// Capture equipment, width, height, two resolutions, the view count and a reserved byte: the
// header's end, the same in both layouts.
constexpr std::size_t geometry_size = 12;
constexpr std::size_t view_header_size = 4;
constexpr std::size_t minutia_size = 6;
constexpr std::size_t extended_length_size = 2;
constexpr std::size_t extended_area_header_size = 4;
constexpr std::size_t iso_header_size = signature.size() + 4 + geometry_size;
constexpr std::size_t ansi_short_header_size = signature.size() + 2 + 4 + geometry_size;
constexpr std::size_t max_views = 255;
constexpr std::size_t max_views_per_finger = 16;
constexpr std::int32_t max_coordinate = (1 << 14) - 1;
constexpr std::int32_t max_side = std::numeric_limits<std::uint16_t>::max();
constexpr std::int32_t max_quality = 100;
constexpr std::int32_t max_impression = 15;

// Directions in steps of a whole turn.
[[nodiscard]] constexpr std::int64_t direction_steps(TemplateFormat format)
{
    return format == TemplateFormat::Iso19794_2 ? 256 : 180;
}

// --- Resolution --------------------------------------------------------------------------------

// Pixels per inch to per centimetre, to the nearest, halves up.
[[nodiscard]] constexpr std::int64_t ppcm_of(std::int64_t ppi)
{
    return (ppi * 100 + 127) / 254;
}

// The pixels per inch that ppcm_of() takes to `ppcm` lie within 1.27 of ppcm × 2.54; a multiple
// of 10 among them is what was written, as the usual resolutions are.
[[nodiscard]] std::int32_t ppi_of(std::int64_t ppcm)
{
    const std::int64_t nearest = (ppcm * 254 + 50) / 100;
    for (std::int64_t ppi = nearest - 2; ppi <= nearest + 2; ++ppi) {
        if (ppi % 10 == 0 && ppcm_of(ppi) == ppcm) {
            return static_cast<std::int32_t>(ppi);
        }
    }
    return static_cast<std::int32_t>(nearest);
}

// --- Writing -----------------------------------------------------------------------------------

std::string where(std::size_t view)
{
    return "view " + std::to_string(view);
}

std::string where(std::size_t view, std::size_t minutia)
{
    return "minutia " + std::to_string(minutia) + " of view " + std::to_string(view);
}

void check_minutia(const Minutia& minutia, const Template& view, std::size_t view_index, std::size_t index)
{
    if (minutia.X < 0 || minutia.Y < 0 || minutia.X >= view.Width || minutia.Y >= view.Height ||
        minutia.X > max_coordinate || minutia.Y > max_coordinate) {
        throw ArgumentOutOfRangeException("views", where(view_index, index) + " at (" + std::to_string(minutia.X) +
                                                       ", " + std::to_string(minutia.Y) + ") lies outside the " +
                                                       std::to_string(view.Width) + " x " +
                                                       std::to_string(view.Height) + " image.");
    }
    if (minutia.Type != MinutiaType::Other && minutia.Type != MinutiaType::Ending &&
        minutia.Type != MinutiaType::Bifurcation) {
        throw ArgumentOutOfRangeException("views", where(view_index, index) + " has the unknown type " +
                                                       std::to_string(static_cast<int>(minutia.Type)) + ".");
    }
    if (minutia.Quality < 0 || minutia.Quality > max_quality) {
        throw ArgumentOutOfRangeException("views", where(view_index, index) + " has the quality " +
                                                       std::to_string(minutia.Quality) + ", not 0 to 100.");
    }
    if (!std::isfinite(minutia.Angle)) {
        throw ArgumentOutOfRangeException("views", where(view_index, index) + " has no finite angle.");
    }
}

// Checks what a record can hold; returns the resolution in pixels per centimetre.
std::int64_t check_views(std::span<const Template> views)
{
    if (views.empty() || views.size() > max_views) {
        throw ArgumentException(
            "A finger minutiae record holds 1 to 255 views, not " + std::to_string(views.size()) + ".", "views");
    }
    const Template& first = views.front();
    if (first.Width <= 0 || first.Height <= 0 || first.Width > max_side || first.Height > max_side) {
        throw ArgumentOutOfRangeException("views", "The image size " + std::to_string(first.Width) + " x " +
                                                       std::to_string(first.Height) + " cannot be written.");
    }
    const std::int64_t ppcm = ppcm_of(first.ResolutionPpi);
    if (ppcm <= 0 || ppcm > max_side) {
        throw ArgumentOutOfRangeException("views", "The resolution of " + std::to_string(first.ResolutionPpi) +
                                                       " ppi cannot be written.");
    }
    std::array<std::size_t, 256> per_finger{};
    for (std::size_t v = 0; v < views.size(); ++v) {
        const Template& view = views[v];
        if (view.Width != first.Width || view.Height != first.Height || view.ResolutionPpi != first.ResolutionPpi) {
            throw ArgumentException("A record holds one image size and resolution: " + where(v) + " has " +
                                        std::to_string(view.Width) + " x " + std::to_string(view.Height) + " at " +
                                        std::to_string(view.ResolutionPpi) + " ppi, view 0 " +
                                        std::to_string(first.Width) + " x " + std::to_string(first.Height) + " at " +
                                        std::to_string(first.ResolutionPpi) + " ppi.",
                                    "views");
        }
        if (view.Quality < 0 || view.Quality > max_quality) {
            throw ArgumentOutOfRangeException("views", where(v) + " has the quality " + std::to_string(view.Quality) +
                                                           ", not 0 to 100.");
        }
        if (static_cast<std::int32_t>(view.Impression) > max_impression) {
            throw ArgumentOutOfRangeException("views", where(v) + " has an impression type above 15.");
        }
        if (++per_finger[static_cast<std::size_t>(view.Position)] > max_views_per_finger) {
            throw ArgumentException("A record holds at most 16 views of one finger.", "views");
        }
        for (std::size_t m = 0; m < view.Minutiae.size(); ++m) {
            check_minutia(view.Minutiae[m], view, v, m);
        }
    }
    return ppcm;
}

// The indices of the minutiae a view keeps, in their order: all of them, or the 255 of highest
// quality and, among equals, nearest the centre of mass.
std::vector<std::size_t> kept_minutiae(const std::vector<Minutia>& minutiae)
{
    std::vector<std::size_t> kept(minutiae.size());
    std::iota(kept.begin(), kept.end(), std::size_t{0});
    if (kept.size() <= MaxTemplateMinutiae) {
        return kept;
    }
    double centre_x = 0;
    double centre_y = 0;
    for (const Minutia& minutia : minutiae) {
        centre_x += minutia.X;
        centre_y += minutia.Y;
    }
    centre_x /= static_cast<double>(minutiae.size());
    centre_y /= static_cast<double>(minutiae.size());
    const auto distance = [&](std::size_t index) {
        return std::hypot(minutiae[index].X - centre_x, minutiae[index].Y - centre_y);
    };
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t left, std::size_t right) {
        if (minutiae[left].Quality != minutiae[right].Quality) {
            return minutiae[left].Quality > minutiae[right].Quality;
        }
        return distance(left) < distance(right);
    });
    kept.resize(MaxTemplateMinutiae);
    std::sort(kept.begin(), kept.end());
    return kept;
}

// The angle in the format's steps, to the nearest (halves up), a whole turn wrapping to 0.
std::uint8_t direction_code(double angle, TemplateFormat format)
{
    const std::int64_t steps = direction_steps(format);
    double degrees = std::fmod(angle, 360.0);
    degrees += degrees < 0 ? 360 : 0;
    const std::int64_t code = std::llround(degrees * static_cast<double>(steps) / 360);
    return static_cast<std::uint8_t>(code == steps ? 0 : code);
}

void put_minutia(ByteArray& out, const Minutia& minutia, TemplateFormat format)
{
    const auto type = static_cast<std::uint64_t>(minutia.Type);
    put_big_endian(out, type << 14 | static_cast<std::uint64_t>(minutia.X), 2);
    put_big_endian(out, static_cast<std::uint64_t>(minutia.Y), 2);
    out.push_back(direction_code(minutia.Angle, format));
    out.push_back(static_cast<std::uint8_t>(minutia.Quality));
}

// --- Reading -----------------------------------------------------------------------------------

// Where a layout puts the header's fields, once its lengths have been found to add up.
struct Layout {
    TemplateFormat format = TemplateFormat::Iso19794_2;
    std::size_t length = 0;      // of the record, from its header
    std::size_t geometry_at = 0; // the capture equipment field, where both layouts agree again
};

// Moves through data that may end anywhere; every read is checked first.
class Cursor {
public:
    // `at` lies within `data`.
    Cursor(std::span<const std::uint8_t> data, std::size_t at) : m_data(data), m_at(at) {}

    // The next `bytes` bytes as a number, if the data holds them.
    std::optional<std::uint64_t> read(int bytes)
    {
        if (!skip(static_cast<std::size_t>(bytes))) {
            return std::nullopt;
        }
        return get_big_endian(m_data, m_at - static_cast<std::size_t>(bytes), bytes);
    }

    bool skip(std::size_t count)
    {
        if (m_data.size() - m_at < count) {
            return false;
        }
        m_at += count;
        return true;
    }

    [[nodiscard]] std::size_t position() const { return m_at; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_at;
};

// The layout's reading of the header, if its record length fits the data and its views, read in
// order, end exactly there.
std::optional<Layout> fit(std::span<const std::uint8_t> data, TemplateFormat format)
{
    Cursor header(data, signature.size());
    std::optional<std::uint64_t> length = header.read(format == TemplateFormat::Iso19794_2 ? 4 : 2);
    if (format == TemplateFormat::Ansi378 && length == 0U) {
        length = header.read(4); // the long form
    }
    // ANSI's CBEFF product identifier.
    if (!length || *length > data.size() || (format == TemplateFormat::Ansi378 && !header.skip(4))) {
        return std::nullopt;
    }
    const Layout layout{format, static_cast<std::size_t>(*length), header.position()};
    if (layout.length < layout.geometry_at + geometry_size) {
        return std::nullopt;
    }
    const auto record = data.first(layout.length);
    Cursor cursor(record, layout.geometry_at + geometry_size);
    const std::uint64_t views = record[layout.geometry_at + geometry_size - 2];
    for (std::uint64_t v = 0; v < views; ++v) {
        if (!cursor.skip(view_header_size - 1)) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> minutiae = cursor.read(1);
        if (!minutiae || !cursor.skip(static_cast<std::size_t>(*minutiae) * minutia_size)) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> extended = cursor.read(extended_length_size);
        if (!extended || !cursor.skip(static_cast<std::size_t>(*extended))) {
            return std::nullopt;
        }
    }
    if (cursor.position() != layout.length) {
        return std::nullopt;
    }
    return layout;
}

InvalidDataException damaged(const std::string& what)
{
    return InvalidDataException("The finger minutiae record is damaged: " + what + ".");
}

// Data areas, each a type, its whole length and its data, that must fill the block exactly.
void check_extended_data(std::span<const std::uint8_t> block, std::size_t view)
{
    std::size_t at = 0;
    while (at < block.size()) {
        if (block.size() - at < extended_area_header_size) {
            throw damaged("the extended data of " + where(view) + " ends inside an area's header");
        }
        const std::uint64_t length = get_big_endian(block, at + 2, 2);
        if (length < extended_area_header_size || length > block.size() - at) {
            throw damaged("an extended data area of " + where(view) + " has the length " + std::to_string(length));
        }
        at += static_cast<std::size_t>(length);
    }
}

Minutia read_minutia(std::span<const std::uint8_t> bytes, const Template& view, TemplateFormat format,
                     std::size_t view_index, std::size_t index)
{
    const std::uint64_t type_and_x = get_big_endian(bytes, 0, 2);
    const std::uint64_t type = type_and_x >> 14;
    if (type == 3) {
        throw damaged(where(view_index, index) + " has the reserved type 11");
    }
    Minutia minutia;
    minutia.Type = static_cast<MinutiaType>(type);
    minutia.X = static_cast<std::int32_t>(type_and_x & max_coordinate);
    // The top two bits of y are reserved.
    minutia.Y = static_cast<std::int32_t>(get_big_endian(bytes, 2, 2) & max_coordinate);
    if (minutia.X >= view.Width || minutia.Y >= view.Height) {
        throw damaged(where(view_index, index) + " at (" + std::to_string(minutia.X) + ", " +
                      std::to_string(minutia.Y) + ") lies outside the " + std::to_string(view.Width) + " x " +
                      std::to_string(view.Height) + " image");
    }
    const std::int64_t direction = bytes[4];
    if (direction >= direction_steps(format)) {
        throw damaged(where(view_index, index) + " has the direction " + std::to_string(direction) +
                      ", above 179 steps of 2 degrees");
    }
    minutia.Angle = static_cast<double>(direction) * 360.0 / static_cast<double>(direction_steps(format));
    minutia.Quality = bytes[5];
    if (minutia.Quality > max_quality) {
        throw damaged(where(view_index, index) + " has the quality " + std::to_string(minutia.Quality));
    }
    return minutia;
}

std::vector<Template> read_views(std::span<const std::uint8_t> record, const Layout& layout)
{
    const auto geometry = record.subspan(layout.geometry_at, geometry_size);
    Template shared;
    shared.Width = static_cast<std::int32_t>(get_big_endian(geometry, 2, 2));
    shared.Height = static_cast<std::int32_t>(get_big_endian(geometry, 4, 2));
    const std::uint64_t horizontal = get_big_endian(geometry, 6, 2);
    const std::uint64_t vertical = get_big_endian(geometry, 8, 2);
    const std::size_t count = geometry[10];
    if (count == 0) {
        throw damaged("it holds no view");
    }
    if (shared.Width == 0 || shared.Height == 0) {
        throw damaged("its image size is 0");
    }
    if (horizontal == 0 || vertical == 0) {
        throw damaged("its resolution is 0");
    }
    if (horizontal != vertical) {
        throw InvalidDataException("The finger minutiae record has a horizontal resolution of " +
                                   std::to_string(horizontal) + " px/cm and a vertical one of " +
                                   std::to_string(vertical) + ": only records of one resolution are read.");
    }
    shared.ResolutionPpi = ppi_of(static_cast<std::int64_t>(horizontal));

    std::vector<Template> views(count, shared);
    std::size_t at = layout.geometry_at + geometry_size;
    for (std::size_t v = 0; v < count; ++v) {
        Template& view = views[v];
        view.Position = static_cast<FingerPosition>(record[at]);
        view.Impression = static_cast<ImpressionType>(record[at + 1] & 0x0F);
        view.Quality = record[at + 2];
        if (view.Quality > max_quality) {
            throw damaged(where(v) + " has the quality " + std::to_string(view.Quality));
        }
        const std::size_t minutiae = record[at + 3];
        at += view_header_size;
        view.Minutiae.reserve(minutiae);
        for (std::size_t m = 0; m < minutiae; ++m, at += minutia_size) {
            view.Minutiae.push_back(read_minutia(record.subspan(at, minutia_size), view, layout.format, v, m));
        }
        const auto extended = static_cast<std::size_t>(get_big_endian(record, at, extended_length_size));
        at += extended_length_size;
        check_extended_data(record.subspan(at, extended), v);
        at += extended;
    }
    return views;
}

} // namespace

ByteArray EncodeTemplate(std::span<const Template> views, TemplateFormat format)
{
    if (format != TemplateFormat::Iso19794_2 && format != TemplateFormat::Ansi378) {
        throw ArgumentOutOfRangeException("format");
    }
    const std::int64_t ppcm = check_views(views);
    std::vector<std::vector<std::size_t>> kept;
    kept.reserve(views.size());
    std::size_t body_size = 0;
    for (const Template& view : views) {
        kept.push_back(kept_minutiae(view.Minutiae));
        body_size += view_header_size + kept.back().size() * minutia_size + extended_length_size;
    }
    std::size_t length = iso_header_size + body_size;
    bool long_ansi_length = false;
    if (format == TemplateFormat::Ansi378) {
        length = ansi_short_header_size + body_size;
        long_ansi_length = length > std::numeric_limits<std::uint16_t>::max();
        length += long_ansi_length ? 4 : 0;
    }

    ByteArray record;
    record.reserve(length);
    record.insert(record.end(), signature.begin(), signature.end());
    if (format == TemplateFormat::Iso19794_2) {
        put_big_endian(record, length, 4);
    } else {
        put_big_endian(record, long_ansi_length ? 0 : length, 2);
        if (long_ansi_length) {
            put_big_endian(record, length, 4);
        }
        put_big_endian(record, 0, 4); // CBEFF product identifier: not reported
    }
    put_big_endian(record, 0, 2); // capture equipment: not reported
    put_big_endian(record, static_cast<std::uint64_t>(views.front().Width), 2);
    put_big_endian(record, static_cast<std::uint64_t>(views.front().Height), 2);
    put_big_endian(record, static_cast<std::uint64_t>(ppcm), 2);
    put_big_endian(record, static_cast<std::uint64_t>(ppcm), 2);
    record.push_back(static_cast<std::uint8_t>(views.size()));
    record.push_back(0);

    std::array<std::uint8_t, 256> views_of_finger{};
    for (std::size_t v = 0; v < views.size(); ++v) {
        const Template& view = views[v];
        const auto position = static_cast<std::uint8_t>(view.Position);
        record.push_back(position);
        record.push_back(
            static_cast<std::uint8_t>(views_of_finger[position]++ << 4 | static_cast<std::uint8_t>(view.Impression)));
        record.push_back(static_cast<std::uint8_t>(view.Quality));
        record.push_back(static_cast<std::uint8_t>(kept[v].size()));
        for (const std::size_t index : kept[v]) {
            put_minutia(record, view.Minutiae[index], format);
        }
        put_big_endian(record, 0, extended_length_size);
    }
    return record;
}

ByteArray EncodeTemplate(const Template& view, TemplateFormat format)
{
    return EncodeTemplate(std::span<const Template>(&view, 1), format);
}

std::vector<Template> DecodeTemplate(std::span<const std::uint8_t> data)
{
    if (data.size() < signature.size() || !std::equal(signature.begin(), signature.end(), data.begin())) {
        throw InvalidDataException("The data is no finger minutiae record.");
    }
    for (const TemplateFormat format : {TemplateFormat::Iso19794_2, TemplateFormat::Ansi378}) {
        if (const std::optional<Layout> layout = fit(data, format)) {
            return read_views(data.first(layout->length), *layout);
        }
    }
    throw InvalidDataException("The finger minutiae record is truncated or damaged: its views do not end at its "
                               "record length, read as ISO/IEC 19794-2 or as ANSI INCITS 378.");
}

} // namespace VolarinHelper::Toolkit
