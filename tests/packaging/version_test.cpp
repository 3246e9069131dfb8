// The version macros follow the project's version, and the loaded library reports the same.
#include <VolarinHelper/Version.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VersionTest, MacrosSpellTheProjectVersion)
{
    const std::string dotted = std::to_string(VOLARINHELPER_VERSION_MAJOR) + "." +
                               std::to_string(VOLARINHELPER_VERSION_MINOR) + "." +
                               std::to_string(VOLARINHELPER_VERSION_PATCH);
    EXPECT_EQ(dotted, VOLARINHELPER_PROJECT_VERSION);
    EXPECT_EQ(dotted, VOLARINHELPER_VERSION_STRING);
    EXPECT_EQ(VOLARINHELPER_VERSION,
              VOLARINHELPER_VERSION_MAJOR * 10000 + VOLARINHELPER_VERSION_MINOR * 100 + VOLARINHELPER_VERSION_PATCH);
}

TEST(VersionTest, LoadedLibraryReportsItsOwnVersion)
{
    EXPECT_EQ(VolarinHelper::LibraryVersion(), VOLARINHELPER_VERSION);
}

// Later releases compare greater, part by part.
static_assert(VOLARINHELPER_VERSION_MINOR < 100 && VOLARINHELPER_VERSION_PATCH < 100);

} // namespace
