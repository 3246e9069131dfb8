// An application of its own, built against an installed or unpacked VolarinHelper by CMake or by
// pkg-config alone: it checks the versions it was built and runs against, and captures one image,
// through the toolkit too where it is built with it (VOLARINHELPER_CONSUMER_TOOLKIT). With the
// argument "loaded" it prints only which scanner library answers, or why none does.
#include <VolarinHelper/VolarinHelper.hpp>
#if defined(VOLARINHELPER_CONSUMER_TOOLKIT)
#include <VolarinHelper/Toolkit.hpp>
#endif

#include <cstdio>
#include <exception>
#include <string_view>

int main(int argc, char** argv)
{
    try {
        if (argc > 1 && std::string_view(argv[1]) == "loaded") {
            const VolarinHelper::ScannerLibraryInfo loaded = VolarinHelper::ScannerLibrary::get_Loaded();
            std::printf("%s %s\n", loaded.IsSimulator ? "simulator" : "maker", loaded.Path.c_str());
            return 0;
        }
        if (VolarinHelper::LibraryVersion() != VOLARINHELPER_VERSION) {
            std::fprintf(stderr, "FAILED: headers of %d, library of %d\n", VOLARINHELPER_VERSION,
                         static_cast<int>(VolarinHelper::LibraryVersion()));
            return 1;
        }
        VolarinHelper::Device device;
        device.Open();
        const VolarinHelper::Size size = device.get_ImageSize();
        const VolarinHelper::ByteArray image = device.GetImage(VolarinHelper::MinDose);
        if (size.Width <= 0 || size.Height <= 0 || image.size() != static_cast<std::size_t>(size.Width) * size.Height) {
            std::fprintf(stderr, "FAILED: %zu bytes for %d x %d\n", image.size(), size.Width, size.Height);
            return 1;
        }
#if defined(VOLARINHELPER_CONSUMER_TOOLKIT)
        const VolarinHelper::ByteArray png =
            VolarinHelper::Toolkit::EncodePng(VolarinHelper::Toolkit::CaptureImage(device, VolarinHelper::MinDose));
        if (png.size() < 8 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') {
            std::fprintf(stderr, "FAILED: the toolkit's PNG of %zu bytes has no PNG signature\n", png.size());
            return 1;
        }
        std::printf("toolkit: a PNG of %zu bytes\n", png.size());
#endif
        device.Dispose();
        std::printf("VolarinHelper %d: %d x %d\n", VOLARINHELPER_VERSION, size.Width, size.Height);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        return 1;
    }
    return 0;
}
