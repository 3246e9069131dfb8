// Opens the default scanner through the installed VolarinHelper on the installed simulated
// scanner library, which linking VolarinHelper::Simulator chose, and checks a few answers.
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

// Counts failed checks instead of stopping at the first, so that one run reports them all; main
// turns it into the exit code.
int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

// The folder of the first mapped file whose name begins with `file`, from the process's own map.
std::string loaded_folder(const std::string& file)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // The fields before the path hold no slash, so the first slash starts the path and the
        // last one ends its folder.
        const std::size_t path = line.find('/');
        const std::size_t name = line.rfind('/');
        // Compares only the first file.size() characters of the name, so a versioned name such as
        // libVolarinHelper.so.1 matches too. The test for npos comes first and skips mappings with
        // no path.
        if (path != std::string::npos && line.compare(name + 1, file.size(), file) == 0) {
            return line.substr(path, name - path);
        }
    }
    // Empty when nothing matches, which main checks before it builds on the folder.
    return {};
}

} // namespace

int main()
{
    using namespace VolarinHelper;
    try {
        const auto interfaces = Device::GetInterfaces();
        check(interfaces.size() == 128, "128 interfaces");
        check(interfaces.at(0) == VLXSCAN_INTERFACE_STATUS::VLXSCAN_INTERFACE_STATUS_CONNECTED,
              "a scanner on interface 0");

        Device device;
        device.Open();
        check(device.get_LastErrorCode() == 0, "LastErrorCode 0 after Open");
        check(device.get_ImageSize() == Size{320, 480}, "image size 320 x 480");
        // One byte for each pixel: 320 x 480 = 153600.
        check(device.GetImage(4).size() == 153600, "an image of 153600 bytes");
        check(device.get_SerialNumber().size() == 8, "an 8-byte serial number");

        // Read only after Open, when the scanner library is certainly mapped.
        const std::string library = loaded_folder("libVolarinHelper.so");
        const std::string scanner = loaded_folder("libvlxVolarin.so");
        const ScannerLibraryInfo loaded = ScannerLibrary::get_Loaded();
        std::printf("VolarinHelper from %s\nscanner library %s\n", library.c_str(), loaded.Path.c_str());
        check(loaded.IsSimulator, "the simulator says it is the simulator");
        check(!library.empty() && scanner == library + "/VolarinHelper" && loaded.Path == scanner + "/libvlxVolarin.so",
              "the simulator installed beside the library");

        device.Dispose();
        try {
            device.Open();
            // Reached only if Open does not throw, and then counts as a failure.
            check(false, "Open after Dispose throws");
        } catch (const ObjectDisposedException& error) {
            check(error.get_ObjectName() == "VolarinHelper.Device", "the disposed object's name");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FAILED: %s\n", error.what());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
