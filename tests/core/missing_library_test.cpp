// With no scanner library anywhere on the loader's path, every call that needs it raises
// ScannerLibraryException naming the file, and the process carries on.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <string>

namespace {

using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Device;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::LogLevel;
using VolarinHelper::LogMask;
using VolarinHelper::ScannerLibraryException;

// The fixture hands this name to dlopen and the first test searches for it in the exception's
// message, so both checks follow when it changes.
constexpr const char* library_file = "libvlxVolarin.so";

class MissingLibraryTest : public ::testing::Test {
protected:
    // GoogleTest runs this before each test body and skips the body after a fatal failure here, so
    // a reachable library stops the test instead of giving a misleading result.
    void SetUp() override
    {
        // Otherwise the test proves nothing.
        void* found = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
        if (found != nullptr) {
            // GTEST_FAIL returns from SetUp at once, so the handle has to be given back before it.
            dlclose(found);
            GTEST_FAIL() << library_file << " is reachable; this test must run without it";
        }
    }
};

struct Call {
    const char* name;
    std::function<void()> action;
};

TEST_F(MissingLibraryTest, EveryEntryPointNamesTheFileAndTheProcessCarriesOn)
{
    const Call calls[] = {
        {"Open", [] { Device().Open(); }},
        {"Open(interfaceNumber)", [] { Device().Open(3); }},
        {"GetInterfaces", [] { (void)Device::GetInterfaces(); }},
        {"get_BaseInterface", [] { (void)Device::get_BaseInterface(); }},
        {"set_BaseInterface", [] { Device::set_BaseInterface(1); }},
        {"SetLoggingFacilityLevel",
         [] { (void)Device::SetLoggingFacilityLevel(LogMask::to_file, LogLevel::full, "x.log"); }},
    };
    // Twice: a failed load is no cached success and no crash the second time either.
    for (int round = 0; round < 2; ++round) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.name) + ", round " + std::to_string(round));
            try {
                // An exception of an unrelated type passes the handler below and fails the test,
                // so raising just anything is not enough.
                call.action();
                // ADD_FAILURE does not end the test, so the remaining calls are still tried.
                ADD_FAILURE() << "threw nothing";
            } catch (const ScannerLibraryException& error) {
                EXPECT_NE(error.get_Message().find(library_file), std::string::npos) << error.get_Message();
            }
        }
    }
}

TEST_F(MissingLibraryTest, FailedOpenLeavesAClosedObjectThatDisposes)
{
    Device device;
    EXPECT_THROW(device.Open(), ScannerLibraryException);
    // The failed Open has to leave the object closed: this call and the next are refused as
    // invalid operations, not as another failed load.
    EXPECT_THROW(device.get_LastErrorCode(), InvalidOperationException);
    EXPECT_THROW(device.GetImage(1), InvalidOperationException);
    EXPECT_NO_THROW(device.Dispose());
}

TEST_F(MissingLibraryTest, ArgumentChecksComeBeforeTheLoad)
{
    Device device;
    // 128 here and -1 below are refused as arguments although the library is absent. If the load
    // came first, both would raise ScannerLibraryException instead.
    EXPECT_THROW(device.Open(128), ArgumentOutOfRangeException);
    EXPECT_THROW(Device::set_BaseInterface(-1), ArgumentOutOfRangeException);
}

} // namespace
