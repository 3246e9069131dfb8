#include <VolarinHelper/Toolkit/Image.hpp>

#include <string>
#include <utility>

namespace VolarinHelper::Toolkit {

Image MakeImage(Size size, ByteArray pixels)
{
    // In 64 bits: the product of two int32 sizes overflows 32.
    const std::int64_t expected = static_cast<std::int64_t>(size.Width) * size.Height;
    if (size.Width < 0 || size.Height < 0 || static_cast<std::uint64_t>(expected) != pixels.size()) {
        throw InvalidOperationException("The capture returned " + std::to_string(pixels.size()) +
                                        " bytes, but the image size " + std::to_string(size.Width) + " x " +
                                        std::to_string(size.Height) + " needs " + std::to_string(expected) + ".");
    }
    return Image{size.Width, size.Height, NominalResolutionPpi, std::move(pixels)};
}

Image CaptureImage(Device& device, std::int32_t dose)
{
    const Size size = device.get_ImageSize();
    return MakeImage(size, device.GetImage(dose));
}

Image CaptureDarkImage(Device& device)
{
    const Size size = device.get_ImageSize();
    return MakeImage(size, device.GetDarkImage());
}

Image CaptureFrame(Device& device)
{
    const Size size = device.get_ImageSize();
    return MakeImage(size, device.GetFrame());
}

} // namespace VolarinHelper::Toolkit
