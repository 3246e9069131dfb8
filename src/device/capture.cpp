// Image capture: fingerprint images, dark images and frames.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/Limits.hpp>

#include "core/call.hpp"

#include <string>

namespace VolarinHelper {

using detail::Call;
using detail::ScannerFunctions;

namespace {

// One size query, one zero-filled array of exactly the reported size, and one capture call
// that writes straight into it.
template <typename CaptureInto>
ByteArray capture(Call& call, CaptureInto&& capture_into)
{
    __VLXSCAN_IMAGE_SIZE size{};
    call(&ScannerFunctions::vlxScanGetImageSize, &size);
    if (size.nImageSize < 0) {
        throw InvalidOperationException("The scanner library reported an image of " + std::to_string(size.nImageSize) +
                                        " bytes.");
    }
    ByteArray image(static_cast<std::size_t>(size.nImageSize));
    // An empty image has no first element to hand over, and nothing to capture.
    if (!image.empty()) {
        capture_into(image.data());
    }
    return image;
}

} // namespace

ByteArray Device::GetImage(std::int32_t dose)
{
    Call call(*this, [dose] {
        if (dose < MinDose || dose > MaxDose) {
            throw ArgumentOutOfRangeException("dose");
        }
    });
    return capture(call,
                   [&call, dose](std::uint8_t* image) { call(&ScannerFunctions::vlxScanGetImage2, dose, image); });
}

ByteArray Device::GetDarkImage()
{
    Call call(*this);
    return capture(call, [&call](std::uint8_t* image) { call(&ScannerFunctions::vlxScanGetDarkImage, image); });
}

ByteArray Device::GetFrame()
{
    Call call(*this);
    return capture(call, [&call](std::uint8_t* image) { call(&ScannerFunctions::vlxScanGetFrame, image, nullptr); });
}

} // namespace VolarinHelper
