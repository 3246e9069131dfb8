// Beside the executable a vlxVolarin.dll that lacks one function: the binding refuses it with
// the function's and the file's names and the system's reason, and keeps refusing it.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using VolarinHelper::Device;
using VolarinHelper::ScannerLibraryException;

constexpr const char* missing_function = VOLARIN_MISSING_FUNCTION;

TEST(LackingFunctionTest, BindingRefusesTheLibraryNamingTheFunction)
{
    // The library found must be the stand-in, else the test proves nothing.
    HMODULE stand_in = LoadLibraryExW(L"vlxVolarin.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ASSERT_NE(stand_in, nullptr);
    ASSERT_NE(GetProcAddress(stand_in, "vlxScanOpenDevice"), nullptr);
    ASSERT_EQ(GetProcAddress(stand_in, missing_function), nullptr);
    FreeLibrary(stand_in);

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            Device().Open();
            FAIL() << "the stand-in was accepted";
        } catch (const ScannerLibraryException& error) {
            const std::string message = error.get_Message();
            EXPECT_NE(message.find(missing_function), std::string::npos) << message;
            EXPECT_NE(message.find("vlxVolarin.dll"), std::string::npos) << message;
            // ERROR_PROC_NOT_FOUND, with the system's text for it before the code.
            EXPECT_NE(message.find("(error 127)"), std::string::npos) << message;
            EXPECT_EQ(message.find(": (error"), std::string::npos) << message;
        }
    }
}

} // namespace
