// A scanner library that lacks one function: every entry point raises ScannerLibraryException
// naming that function and the file, nothing crashes, and every later attempt says the same.
#include <VolarinHelper/VolarinHelper.hpp>

#include "support/entry_points.hpp"
#include "support/exceptions.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

using namespace VolarinHelper;

constexpr const char* library_file = "libvlxVolarin.so";
constexpr const char* missing_function = VOLARIN_MISSING_FUNCTION;

class BrokenLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader must find the stand-in, not the simulator: else the test proves nothing.
        void* library = dlopen(library_file, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const bool has_open = dlsym(library, "vlxScanOpenDevice") != nullptr;
        const bool has_missing = dlsym(library, missing_function) != nullptr;
        dlclose(library);
        ASSERT_TRUE(has_open && !has_missing)
            << library_file << " found is not the stand-in lacking " << missing_function;
    }
};

TEST_F(BrokenLibraryTest, EveryEntryPointNamesTheFunctionAndTheFile)
{
    // Twice round: a refused library is not remembered as loaded, and refusing it again is safe.
    for (int round = 0; round < 2; ++round) {
        for (const auto& entry_point : volarin_test::loading_entry_points()) {
            SCOPED_TRACE(std::string(entry_point.name) + ", round " + std::to_string(round));
            const auto error = volarin_test::catch_exactly<ScannerLibraryException>(entry_point.call);
            if (error) {
                EXPECT_NE(error->get_Message().find(missing_function), std::string::npos) << error->get_Message();
                EXPECT_NE(error->get_Message().find(library_file), std::string::npos) << error->get_Message();
            }
        }
    }
}

TEST_F(BrokenLibraryTest, RefusedOpenLeavesAClosedObject)
{
    Device device;
    static_cast<void>(volarin_test::catch_exactly<ScannerLibraryException>([&] { device.Open(); }));
    // No handle was stored: the object is Closed and can try again.
    static_cast<void>(volarin_test::catch_exactly<InvalidOperationException>([&] { device.GetImage(1); }));
    static_cast<void>(volarin_test::catch_exactly<ScannerLibraryException>([&] { device.Open(5); }));
    EXPECT_NO_THROW(device.Dispose());
}

} // namespace
