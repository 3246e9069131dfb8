// With no scanner library anywhere on the loader's path, every call that needs it raises
// ScannerLibraryException naming the file, and the process carries on.
#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Exceptions.hpp>

#include "support/entry_points.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

using VolarinHelper::ArgumentOutOfRangeException;
using VolarinHelper::Device;
using VolarinHelper::InvalidOperationException;
using VolarinHelper::ScannerLibraryException;

constexpr const char* library_file = "libvlxVolarin.so";

class MissingLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Otherwise the test proves nothing.
        void* found = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
        if (found != nullptr) {
            dlclose(found);
            GTEST_FAIL() << library_file << " is reachable; this test must run without it";
        }
    }
};

TEST_F(MissingLibraryTest, EveryEntryPointNamesTheFileAndTheProcessCarriesOn)
{
    // Twice: a failed load is no cached success and no crash the second time either.
    for (int round = 0; round < 2; ++round) {
        for (const auto& entry_point : volarin_test::loading_entry_points()) {
            SCOPED_TRACE(std::string(entry_point.name) + ", round " + std::to_string(round));
            try {
                entry_point.call();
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
    try {
        device.Open();
        ADD_FAILURE() << "threw nothing";
    } catch (const ScannerLibraryException& error) {
        // The loader's own reason follows the file name.
        EXPECT_NE(error.get_Message().find("cannot open shared object file"), std::string::npos) << error.get_Message();
    }
    EXPECT_THROW(device.get_LastErrorCode(), InvalidOperationException);
    EXPECT_THROW(device.GetImage(1), InvalidOperationException);
    EXPECT_NO_THROW(device.Dispose());
}

TEST_F(MissingLibraryTest, ArgumentChecksComeBeforeTheLoad)
{
    Device device;
    EXPECT_THROW(device.Open(128), ArgumentOutOfRangeException);
    EXPECT_THROW(Device::set_BaseInterface(-1), ArgumentOutOfRangeException);
}

} // namespace
