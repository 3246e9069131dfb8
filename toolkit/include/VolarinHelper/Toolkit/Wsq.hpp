// WSQ, the FBI's wavelet scalar quantization of 500 ppi fingerprint images (IAFIS-IC-0110 v3.1).
#pragma once

#include <VolarinHelper/Toolkit/Export.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace VolarinHelper::Toolkit {

/// The bit rate most WSQ files are written at, in bits per pixel: about 15:1.
inline constexpr double DefaultWsqBitRate = 0.75;

/// @brief How EncodeWsq() compresses.
struct WsqOptions {
    /// The size to reach, in bits per pixel of the whole file (file bytes × 8 / pixels): above 0,
    /// at most 8. 0.75 is the FBI's usual setting, 2.25 about 5:1.
    double BitRate = DefaultWsqBitRate;
    /// Comments written after the NISTCOM comment, each in a comment segment of its own, at most
    /// 65533 bytes each.
    std::vector<std::string> Comments;
};

/// @brief A WSQ file of the image: the FBI's 9/7 wavelet filters and 64-subband decomposition,
///        quantization tuned to the asked bit rate, one Huffman table for the first block and one
///        for the others, and a first NISTCOM comment with the size, the resolution and the rate.
///
/// WSQ is defined for 500 ppi. An image of another resolution is encoded all the same, with its
/// resolution in the NISTCOM comment (which DecodeImage() reads back); interchange partners that
/// hold to the FBI's profile will expect 500 ppi, so resample first where they do.
/// @param image A positive size of at most 65535 × 65535 whose pixels it fills exactly, and a
///        positive resolution. DecodeImage() reads more than 4096 × 4096 pixels only with larger
///        DecodeOptions.
/// @param options The bit rate and the comments.
/// @return The file's bytes, within a few per cent of the asked size where the image has the detail
///         to fill it (a blank image compresses to far less).
/// @throws ArgumentOutOfRangeException, ArgumentException the image or an option cannot be written
///         (its name as parameter name).
[[nodiscard]] VOLARINHELPER_TOOLKIT_API ByteArray EncodeWsq(const Image& image, const WsqOptions& options = {});

} // namespace VolarinHelper::Toolkit
