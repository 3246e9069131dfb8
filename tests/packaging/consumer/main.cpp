// An application of its own, built against an installed or unpacked VolarinHelper by CMake or by
// pkg-config alone: it checks the versions it was built and runs against, and captures one image.
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <exception>

int main()
{
    try {
        if (VolarinHelper::LibraryVersion() != VOLARINHELPER_VERSION) {
            std::fprintf(stderr, "FAILED: headers of %d, library of %d\n", VOLARINHELPER_VERSION,
                         static_cast<int>(VolarinHelper::LibraryVersion()));
            return 1;
        }
        VolarinHelper::Device device;
        device.Open();
        const VolarinHelper::Size size = device.get_ImageSize();
        const VolarinHelper::ByteArray image = device.GetImage(VolarinHelper::MinDose);
        device.Dispose();
        if (size.Width <= 0 || size.Height <= 0 || image.size() != static_cast<std::size_t>(size.Width) * size.Height) {
            std::fprintf(stderr, "FAILED: %zu bytes for %d x %d\n", image.size(), size.Width, size.Height);
            return 1;
        }
        std::printf("VolarinHelper %d: %d x %d\n", VOLARINHELPER_VERSION, size.Width, size.Height);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        return 1;
    }
    return 0;
}
