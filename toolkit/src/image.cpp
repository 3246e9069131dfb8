#include <VolarinHelper/Toolkit/Image.hpp>

#include "checks.hpp"

#include <string>
#include <utility>

namespace VolarinHelper::Toolkit {

namespace detail {

void check_pixels(const Image& image)
{
    if (image.Width < 0 || image.Height < 0 ||
        image.Pixels.size() != static_cast<std::uint64_t>(image.Width) * static_cast<std::uint64_t>(image.Height)) {
        throw ArgumentException("The image has " + std::to_string(image.Pixels.size()) + " bytes for " +
                                    std::to_string(image.Width) + " x " + std::to_string(image.Height) + " pixels.",
                                "image");
    }
}

} // namespace detail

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
