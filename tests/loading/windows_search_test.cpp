// Runs with no vlxVolarin.dll beside the executable, but with one in the current folder and on
// PATH, where a plain LoadLibrary would find it. The binding must not load it.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using VolarinHelper::Device;
using VolarinHelper::ScannerLibraryException;

std::wstring planted_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"planted";
}

TEST(LoaderTest, DllOutsideTheSearchedFoldersIsNotLoaded)
{
    const std::wstring planted = planted_folder();
    ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
    ASSERT_NE(GetFileAttributesW(L"vlxVolarin.dll"), INVALID_FILE_ATTRIBUTES) << "the planted DLL is missing";
    std::wstring path(32767, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (planted + L";" + path).c_str()));

    // Twice: a failed load stores nothing and is tried again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            (void)Device::GetInterfaces();
            FAIL() << "the planted vlxVolarin.dll was loaded";
        } catch (const ScannerLibraryException& error) {
            const std::string message = error.get_Message();
            EXPECT_NE(message.find("vlxVolarin.dll"), std::string::npos) << message;
            // ERROR_MOD_NOT_FOUND, with the system's text for it before the code.
            EXPECT_NE(message.find("(error 126)"), std::string::npos) << message;
            EXPECT_EQ(message.find(": (error"), std::string::npos) << message;
            // What was searched, and how to ask for the simulator instead.
            EXPECT_NE(message.find("the application's folder and the system folders"), std::string::npos) << message;
            EXPECT_NE(message.find("ScannerLibrary::UseSimulator()"), std::string::npos) << message;
        }
    }
    Device device;
    EXPECT_THROW(device.Open(), ScannerLibraryException);
    EXPECT_THROW(device.Close(), VolarinHelper::InvalidOperationException);
}

} // namespace
