// Opens the default scanner, tells what it finds, and disposes the device.
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <exception>

int main()
{
    using namespace VolarinHelper;
    try {
        // Declared inside the try block, so an exception destroys the device before a handler
        // prints its message.
        Device device;
        device.Open();
        std::printf("scanner open, last error code %d\n", device.get_LastErrorCode());
        const VersionInfo versions = device.get_VersionInformation();
        const Size size = device.get_ImageSize();
        std::printf("scanner library %s, hardware %s, firmware %s\n", versions.APIVersion.ToString().c_str(),
                    versions.HardwareVersion.ToString().c_str(), versions.FirmwareVersion.ToString().c_str());
        std::printf("image %d x %d\n", size.Width, size.Height);
        // Called explicitly, not left to the end of the block, so that the next message is printed
        // after the disposal.
        device.Dispose();
        std::printf("scanner released\n");
        return 0;
    } catch (const VolarinException& error) {
        // Handlers are tried in order, so this one stands before the general one to print the
        // scanner's error code as well.
        std::fprintf(stderr, "scanner failure %d: %s\n", error.get_ErrorCode(), error.what());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    return 1;
}
