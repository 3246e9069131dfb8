// Finger minutiae records: ISO/IEC 19794-2:2005 written and read, ANSI INCITS 378-2004 too.
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Types.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace VolarinHelper::Toolkit {

/// @brief The layout of a finger minutiae record.
///
/// Both start with "FMR\0" and " 20\0" and hold the same views and minutiae; they differ in the
/// header (ANSI adds a CBEFF product identifier and has a shorter record length field) and in the
/// unit of a minutia's direction.
enum class TemplateFormat : std::uint8_t {
    Iso19794_2 = 0, ///< ISO/IEC 19794-2:2005: directions in steps of 360/256 degrees.
    Ansi378 = 1,    ///< ANSI INCITS 378-2004: directions in steps of 2 degrees.
};

/// The most minutiae one view of a record holds (its count is one byte).
inline constexpr std::size_t MaxTemplateMinutiae = 255;

/// @brief Writes a finger minutiae record of one or more views.
///
/// A record holds one image size and resolution for all its views; each view keeps its finger,
/// impression, quality and minutiae. View numbers are counted per finger, in the order given.
/// What the record cannot hold exactly is rounded:
/// - the resolution is stored in pixels per centimetre, ppi / 2.54 rounded to the nearest (halves
///   up): 250, 500 and 1000 ppi are stored as 98, 197 and 394 (see DecodeTemplate() for reading back);
/// - a direction is rounded to the nearest step (halves up), 360 degrees wrapping to 0: ISO steps
///   of 1.40625 degrees (an error of at most 0.703 degrees), ANSI steps of 2 degrees (at most 1);
///   angles outside 0..360 are first taken modulo 360;
/// - a view with more than #MaxTemplateMinutiae minutiae keeps the 255 of highest quality, of equal
///   quality those nearest the centre of mass of all its minutiae (the standard's removal rule),
///   in their given order.
///
/// No extended data (ridge counts, cores, deltas) and no capture equipment are written.
/// @param views One to 255 views of the same Width (1 to 65535), Height (1 to 65535) and
///        ResolutionPpi (2 to 166460); at most 16 of one finger; each view's Quality 0 to 100 and
///        Impression 0 to 15; each minutia inside the image (and X, Y below 16384), of a type
///        MinutiaType names, Quality 0 to 100, and a finite Angle.
/// @param format The layout.
/// @return The record's bytes.
/// @throws ArgumentException, ArgumentOutOfRangeException a view cannot be written (parameter name
///         "views"; the message says which field of which view or minutia); ArgumentOutOfRangeException
///         an unknown format (parameter name "format").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodeTemplate(std::span<const Template> views,
                                                                 TemplateFormat format = TemplateFormat::Iso19794_2);

/// @brief Writes a finger minutiae record of one view.
/// @param view The view, as the overload of many views takes each.
/// @param format The layout.
/// @return The record's bytes.
/// @throws ArgumentException, ArgumentOutOfRangeException as the overload of many views.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodeTemplate(const Template& view,
                                                                 TemplateFormat format = TemplateFormat::Iso19794_2);

/// @brief Reads every view of an ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004 finger minutiae
///        record.
///
/// The layout is told by its lengths: the one whose record length is at most the data's size and
/// whose views, read in order, end exactly at that length (ISO first). Bytes past the record
/// length are ignored, so a padded file reads. Each view gets the record's size and resolution.
/// The resolution, stored in pixels per centimetre, reads back as the multiple of 10 ppi that is
/// stored so (98, 197 and 394 read 250, 500 and 1000), or else as px/cm × 2.54 rounded: every
/// multiple of 10 ppi reads back as written, and any value read writes back the same record.
/// Extended data is checked for its structure and skipped. Finger positions and impression types
/// that the enumerations do not name are kept as their codes.
/// @param data The record, with anything after it.
/// @return The views, in the record's order.
/// @throws InvalidDataException the data is no finger minutiae record, is truncated or damaged
///         (lengths that do not add up, no view, a zero size or resolution, a minutia outside the
///         image or of the reserved type, a quality above 100, an ANSI direction above 179), or has
///         different horizontal and vertical resolutions, which a Template cannot hold.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API std::vector<Template> DecodeTemplate(std::span<const std::uint8_t> data);

} // namespace VolarinHelper::Toolkit
