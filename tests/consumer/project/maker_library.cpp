// An application that makes no choice of scanner library: the loader's own search decides,
// although the simulator is installed beside VolarinHelper.
//
//   maker_library FILE   FILE answers, and it is not the simulator
//   maker_library none   nothing is found, and the message says how to use the simulator
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

} // namespace

int main(int argc, char** argv)
{
    using namespace VolarinHelper;
    if (argc != 2) {
        std::fprintf(stderr, "usage: maker_library FILE|none\n");
        return 2;
    }
    const std::string expected = argv[1];
    try {
        const ScannerLibraryInfo loaded = ScannerLibrary::get_Loaded();
        std::printf("scanner library %s, simulator: %s\n", loaded.Path.c_str(), loaded.IsSimulator ? "yes" : "no");
        check(expected != "none", "no scanner library may be found, but " + loaded.Path + " was");
        check(loaded.Path == expected, "the scanner library is " + expected);
        check(!loaded.IsSimulator, "a maker's library is not the simulator");
        // The stand-in's own answer.
        check(Device::get_BaseInterface() == 42, "the stand-in answers");
    } catch (const ScannerLibraryException& error) {
        const std::string message = error.get_Message();
        std::printf("%s\n", message.c_str());
        check(expected == "none", "the scanner library loads: " + message);
        for (const char* part :
             {"libvlxVolarin.so", "LD_LIBRARY_PATH", "ScannerLibrary::UseSimulator()",
              "VOLARINHELPER_SCANNER_LIBRARY=simulator", "VolarinHelper::Simulator", "volarin --simulator"}) {
            check(message.find(part) != std::string::npos, std::string("the message names ") + part);
        }
    }
    return failures == 0 ? 0 : 1;
}
