// Standard image files: PNG, PGM and ISO/IEC 19794-4:2005 finger image records.
#pragma once

#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace VolarinHelper::Toolkit {

// Bytes that are no image this toolkit reads, or a damaged one.
class VOLARINHELPER_TOOLKIT_API InvalidDataException : public Exception {
public:
    explicit InvalidDataException(std::string message);
};

enum class FingerPosition : std::uint8_t {
    Unknown = 0,
    RightThumb = 1,
    RightIndex = 2,
    RightMiddle = 3,
    RightRing = 4,
    RightLittle = 5,
    LeftThumb = 6,
    LeftIndex = 7,
    LeftMiddle = 8,
    LeftRing = 9,
    LeftLittle = 10,
};

enum class ImpressionType : std::uint8_t {
    LiveScanPlain = 0,
    LiveScanRolled = 1,
    NonLiveScanPlain = 2,
    NonLiveScanRolled = 3,
};

enum class IsoCompression : std::uint8_t {
    Uncompressed = 0,
    Png = 5,
};

struct IsoRecordOptions {
    FingerPosition Position = FingerPosition::Unknown;
    ImpressionType Impression = ImpressionType::LiveScanPlain;
    IsoCompression Compression = IsoCompression::Uncompressed;
    // 0..100 into the view's quality field; absent: AssessQuality's score.
    std::optional<std::int32_t> Quality;
};

// 8-bit greyscale PNG with the resolution in its pHYs chunk.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodePng(const Image& image);
// Binary PGM (P5, maxval 255).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodePgm(const Image& image);
// One finger image record with one view.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodeIso19794_4(const Image& image,
                                                                   const IsoRecordOptions& options = {});

// A PNG (any bit depth or colour type, turned into 8-bit grey), a PGM, or an ISO/IEC 19794-4
// record (its first view), told apart by their first bytes. Throws InvalidDataException.
[[nodiscard]] VOLARINHELPER_TOOLKIT_API Image DecodeImage(std::span<const std::uint8_t> data);

} // namespace VolarinHelper::Toolkit
