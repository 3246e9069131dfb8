// Standard image files: PNG, PGM, WSQ and ISO/IEC 19794-4:2005 finger image records.
#pragma once

#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Wsq.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace VolarinHelper::Toolkit {

/// @brief Bytes that are no image this toolkit reads, or a damaged one.
class VOLARINHELPER_TOOLKIT_API InvalidDataException : public Exception {
public:
    /// @brief With this message.
    /// @param message What is wrong with the data.
    explicit InvalidDataException(std::string message);
};

/// @brief The finger of a finger image record.
enum class FingerPosition : std::uint8_t {
    Unknown = 0,     ///< Not known.
    RightThumb = 1,  ///< Right thumb.
    RightIndex = 2,  ///< Right index finger.
    RightMiddle = 3, ///< Right middle finger.
    RightRing = 4,   ///< Right ring finger.
    RightLittle = 5, ///< Right little finger.
    LeftThumb = 6,   ///< Left thumb.
    LeftIndex = 7,   ///< Left index finger.
    LeftMiddle = 8,  ///< Left middle finger.
    LeftRing = 9,    ///< Left ring finger.
    LeftLittle = 10, ///< Left little finger.
};

/// @brief How a finger image record's print was taken.
enum class ImpressionType : std::uint8_t {
    LiveScanPlain = 0,     ///< On a scanner, laid flat.
    LiveScanRolled = 1,    ///< On a scanner, rolled.
    NonLiveScanPlain = 2,  ///< Otherwise (ink, a latent print), flat.
    NonLiveScanRolled = 3, ///< Otherwise, rolled.
};

/// @brief How a finger image record holds its pixels.
enum class IsoCompression : std::uint8_t {
    Uncompressed = 0, ///< The bytes as they are, row by row.
    Wsq = 2,          ///< A whole WSQ file of the picture.
    Png = 5,          ///< A whole PNG file of the picture.
};

/// @brief The fields of a finger image record that the image does not give.
struct IsoRecordOptions {
    FingerPosition Position = FingerPosition::Unknown;         ///< The finger.
    ImpressionType Impression = ImpressionType::LiveScanPlain; ///< How the print was taken.
    IsoCompression Compression = IsoCompression::Uncompressed; ///< How the pixels are held.
    /// The view's quality field, 0 to 100; absent: AssessQuality()'s score.
    std::optional<std::int32_t> Quality;
    /// With IsoCompression::Wsq, the bit rate as WsqOptions::BitRate gives it.
    double WsqBitRate = DefaultWsqBitRate;
};

/// @brief An 8-bit greyscale PNG file with the resolution in its pHYs chunk.
/// @param image A positive size whose pixels it fills exactly, and a positive resolution.
/// @return The file's bytes.
/// @throws ArgumentOutOfRangeException, ArgumentException the image cannot be written (parameter
///         name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodePng(const Image& image);
/// @brief A binary PGM file (P5, maximum value 255).
/// @param image A positive size whose pixels it fills exactly.
/// @return The file's bytes.
/// @throws ArgumentOutOfRangeException, ArgumentException the image cannot be written (parameter
///         name "image").
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodePgm(const Image& image);
/// @brief An ISO/IEC 19794-4:2005 finger image record with one view.
/// @param image A positive size of at most 65535 × 65535 whose pixels it fills exactly, and a
///        resolution of 1 to 65535 pixels per inch.
/// @param options The finger, the impression, the compression (with WSQ its bit rate) and the quality.
/// @return The record's bytes.
/// @throws ArgumentOutOfRangeException, ArgumentException the image or an option cannot be written
///         (its name as parameter name).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodeIso19794_4(const Image& image,
                                                                   const IsoRecordOptions& options = {});

/// @brief How large a picture DecodeImage() reads.
///
/// Both limits hold at once, and are checked against the size a file declares before any pixel
/// is allocated or decoded, so that a small file cannot claim a huge picture: a side longer than
/// #MaxSide, or a width × height above #MaxPixels, makes the file invalid data. The defaults take
/// 4096 × 4096, far more than any scanner gives; raise them to read larger pictures.
struct DecodeOptions {
    /// The default of #MaxSide: 4096 pixels.
    static constexpr std::int32_t DefaultMaxSide = 4096;
    /// The default of #MaxPixels: 4096 × 4096 pixels.
    static constexpr std::int64_t DefaultMaxPixels = std::int64_t{DefaultMaxSide} * DefaultMaxSide;

    /// The longest side, in pixels, that either the width or the height may have.
    std::int32_t MaxSide = DefaultMaxSide;
    /// The most pixels, width × height, that the picture may have.
    std::int64_t MaxPixels = DefaultMaxPixels;
};

/// @brief Reads a PNG (any bit depth or colour type, turned into 8-bit grey), a PGM, a WSQ file
///        (any conforming encoder's, with odd-length filters; the resolution from its NISTCOM
///        comment, else 500 ppi), or an ISO/IEC 19794-4 finger image record (its first view,
///        uncompressed, WSQ or PNG), told apart by their first bytes.
/// @param data The file's bytes.
/// @param options The largest picture read.
/// @return The picture.
/// @throws InvalidDataException the bytes are none of these, or damaged, or declare a picture
///         larger than @p options allow (the message gives the size and the limit).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image DecodeImage(std::span<const std::uint8_t> data,
                                                          const DecodeOptions& options = {});

/// @brief The resolution an image file states, where DecodeImage() gives #NominalResolutionPpi
///        for one that states none.
/// @param data The file's bytes.
/// @param options The limits, as DecodeImage() takes them.
/// @return The resolution in pixels per inch of a PNG with a pHYs chunk in metres, of a WSQ file
///         whose NISTCOM comment gives PPI, or of a finger image record; none for a PGM, a PNG
///         without, or a WSQ file without.
/// @throws InvalidDataException as DecodeImage() with the same options.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API std::optional<std::int32_t>
StatedResolutionPpi(std::span<const std::uint8_t> data, const DecodeOptions& options = {});

} // namespace VolarinHelper::Toolkit
