// A program that makes the choices of scanner library and the calls named on its command line,
// as an application would, and prints one line per step, so that each choice is tested in a
// process of its own.
//
//   volarin_loading_probe STEP...
//
//   simulator   ScannerLibrary::UseSimulator()
//   use:FILE    ScannerLibrary::Use(FILE)
//   loaded      ScannerLibrary::get_Loaded(), as "simulator PATH" or "maker PATH"
//   base        Device::get_BaseInterface()
//
// Each line reads "STEP 1 0 RESULT" after a success and "STEP 0 0 TYPE: MESSAGE" after an
// exception, TYPE its class's name.
#include <VolarinHelper/VolarinHelper.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace VolarinHelper;

std::string run(std::string_view step)
{
    if (step == "simulator") {
        ScannerLibrary::UseSimulator();
        return {};
    }
    if (step.starts_with("use:")) {
        const std::string_view file = step.substr(4);
        ScannerLibrary::Use(std::filesystem::path(std::u8string(file.begin(), file.end())));
        return {};
    }
    if (step == "loaded") {
        const ScannerLibraryInfo loaded = ScannerLibrary::get_Loaded();
        return (loaded.IsSimulator ? "simulator " : "maker ") + loaded.Path;
    }
    if (step == "base") {
        return std::to_string(Device::get_BaseInterface());
    }
    return "unknown step";
}

void print(std::string_view step, bool succeeded, const std::string& result)
{
    std::printf("%.*s %d 0 %s\n", static_cast<int>(step.size()), step.data(), succeeded ? 1 : 0, result.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view step = argv[index];
        try {
            print(step, true, run(step));
        } catch (const InvalidOperationException& error) {
            print(step, false, std::string("InvalidOperationException: ") + error.what());
        } catch (const ScannerLibraryException& error) {
            print(step, false, std::string("ScannerLibraryException: ") + error.what());
        } catch (const ArgumentException& error) {
            print(step, false, std::string("ArgumentException: ") + error.what());
        } catch (const std::exception& error) {
            print(step, false, std::string("other: ") + error.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
