// Finger detection and the three scan options, each one bit of the library's option word.
#include <VolarinHelper/Device.hpp>

#include "core/call.hpp"

namespace VolarinHelper {

using detail::Call;
using detail::ScannerFunctions;

namespace {

enum class Option : unsigned { detect_fake_finger = 0, fast_finger_detect_method = 1, receive_long_image = 2 };

bool read_option(Call& call, Option option)
{
    std::uint32_t options = 0;
    call(&ScannerFunctions::vlxScanGetOptions, &options);
    return ((options >> static_cast<unsigned>(option)) & 1U) != 0;
}

// The mask is the option's own bit, so the library keeps every other bit as it is.
void write_option(Call& call, Option option, bool value)
{
    const std::uint32_t bit = 1U << static_cast<unsigned>(option);
    call(&ScannerFunctions::vlxScanSetOptions, bit, value ? bit : 0U);
}

} // namespace

bool Device::get_IsFingerPresent()
{
    // A failed query reads as no finger; the code stays in LastErrorCode.
    Call call(*this);
    return call.attempt(&ScannerFunctions::vlxScanIsFingerPresent, nullptr);
}

bool Device::get_DetectFakeFinger()
{
    Call call(*this);
    return read_option(call, Option::detect_fake_finger);
}

void Device::set_DetectFakeFinger(bool value)
{
    Call call(*this);
    write_option(call, Option::detect_fake_finger, value);
}

bool Device::get_FastFingerDetectMethod()
{
    Call call(*this);
    return read_option(call, Option::fast_finger_detect_method);
}

void Device::set_FastFingerDetectMethod(bool value)
{
    Call call(*this);
    write_option(call, Option::fast_finger_detect_method, value);
}

bool Device::get_ReceiveLongImage()
{
    Call call(*this);
    return read_option(call, Option::receive_long_image);
}

void Device::set_ReceiveLongImage(bool value)
{
    Call call(*this);
    write_option(call, Option::receive_long_image, value);
}

} // namespace VolarinHelper
