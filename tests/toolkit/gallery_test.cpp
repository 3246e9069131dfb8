// The gallery: searching named templates, saving them to a folder and reading them back, and
// names that must not steer the file system.
#include "matching_fixtures.hpp"

#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>

#include <gtest/gtest.h>
#include <support/exceptions.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using matching_test::random_finger;
using matching_test::replaced;
using VolarinHelper::ArgumentException;
using VolarinHelper::Toolkit::Candidate;
using VolarinHelper::Toolkit::EncodeTemplate;
using VolarinHelper::Toolkit::Gallery;
using VolarinHelper::Toolkit::InvalidDataException;
using VolarinHelper::Toolkit::Template;

std::string name_of(unsigned finger)
{
    return "person " + std::to_string(finger);
}

// Thirty names, each with two views of its finger.
Gallery thirty_fingers()
{
    Gallery gallery;
    for (unsigned finger = 1; finger <= 30; ++finger) {
        gallery.Add(name_of(finger), random_finger(finger));
        gallery.Add(name_of(finger), replaced(random_finger(finger), {.Degrees = -10, .Dx = 15}, finger));
    }
    return gallery;
}

class GalleryFolder : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("volarin-gallery-" + std::string(test->name()) + "-" + std::to_string(std::rand()));
        std::filesystem::remove_all(folder);
    }

    void TearDown() override { std::filesystem::remove_all(folder); }

    void write(const std::string& file_name, const std::string& contents) const
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / file_name, std::ios::binary) << contents;
    }

    std::filesystem::path folder;
};

TEST(Gallery, IdentifyFindsTheRightNameFirst)
{
    const Gallery gallery = thirty_fingers();
    ASSERT_EQ(gallery.Count(), 30U);
    for (const unsigned finger : {1U, 17U, 30U}) {
        SCOPED_TRACE(finger);
        const auto candidates =
            gallery.Identify(replaced(random_finger(finger), {.Degrees = 25, .Dy = 30, .Dropped = 0.2}, finger + 50));
        ASSERT_EQ(candidates.size(), 1U);
        EXPECT_EQ(candidates[0].Name, name_of(finger));
    }
    EXPECT_TRUE(gallery.Identify(random_finger(999)).empty());
    EXPECT_TRUE(gallery.Identify(Template{}).empty());

    // With no threshold every name comes back, the best first.
    const auto all = gallery.Identify(random_finger(3), 0);
    ASSERT_EQ(all.size(), 30U);
    EXPECT_EQ(all[0].Name, name_of(3));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Candidate& a, const Candidate& b) { return a.Score > b.Score; }));
}

TEST(Gallery, AddRemoveAndViews)
{
    Gallery gallery;
    const Template view = random_finger(4);
    gallery.Add("left index", view);
    gallery.Add("left index", view);
    gallery.Add("right thumb", random_finger(5));
    EXPECT_EQ(gallery.Names(), (std::vector<std::string>{"left index", "right thumb"}));
    ASSERT_EQ(gallery.Views("left index").size(), 2U);
    EXPECT_EQ(gallery.Views("left index")[0].Minutiae.size(), view.Minutiae.size());
    EXPECT_TRUE(gallery.Views("nobody").empty());
    EXPECT_GT(gallery.MemoryUsage(), 0U);

    EXPECT_TRUE(gallery.Remove("left index"));
    EXPECT_FALSE(gallery.Remove("left index"));
    EXPECT_FALSE(gallery.Contains("left index"));
    EXPECT_TRUE(gallery.Identify(view).empty());

    // A name's record holds one picture size and resolution, and at most 16 views of a finger.
    Template other_size = view;
    other_size.Width = 400;
    const auto mixed = volarin_test::catch_exactly<ArgumentException>([&] { gallery.Add("right thumb", other_size); });
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->get_ParamName(), "view");
    for (std::size_t i = 1; i < VolarinHelper::Toolkit::MaxGalleryViews; ++i) {
        gallery.Add("right thumb", random_finger(5));
    }
    EXPECT_THROW(gallery.Add("right thumb", random_finger(5)), ArgumentException);
    Template outside = view;
    outside.Minutiae[0].X = 5000;
    EXPECT_THROW(gallery.Add("somebody", outside), ArgumentException);
    EXPECT_FALSE(gallery.Contains("somebody"));
}

TEST_F(GalleryFolder, SurvivesASaveAndALoad)
{
    const Gallery saved = thirty_fingers();
    saved.Save(folder);
    const Gallery loaded = Gallery::Load(folder);
    EXPECT_EQ(loaded.Names(), saved.Names());
    for (const std::string& name : saved.Names()) {
        EXPECT_EQ(loaded.Views(name), saved.Views(name)) << name;
    }
    const Template probe = replaced(random_finger(12), {.Degrees = 20}, 3);
    EXPECT_EQ(loaded.Identify(probe, 0), saved.Identify(probe, 0));

    // A name removed loses its file at the next save; files not of the gallery stay.
    write("notes.txt", "kept");
    Gallery changed = Gallery::Load(folder);
    changed.Remove(name_of(1));
    changed.Save(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / Gallery::FileNameFor(name_of(1))));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_EQ(Gallery::Load(folder).Count(), 29U);
}

TEST_F(GalleryFolder, LoadRefusesWhatSaveDoesNotWrite)
{
    const auto record = EncodeTemplate(random_finger(1));
    const std::string good(record.begin(), record.end());
    for (const auto& [file_name, contents] : std::vector<std::pair<std::string, std::string>>{
             {"damaged.fmr", "FMR not a record"},
             {"Upper.fmr", good},
             {"%2.fmr", good},
             {"a%2f.fmr", good},
         }) {
        SCOPED_TRACE(file_name);
        std::filesystem::remove_all(folder);
        write(file_name, contents);
        EXPECT_THROW(static_cast<void>(Gallery::Load(folder)), InvalidDataException);
    }
}

TEST_F(GalleryFolder, HostileNamesAreMadeSafeOrRefused)
{
    const std::vector<std::string> names{
        "../../etc/passwd",
        "a/b",
        "a\\b",
        "C:x",
        ".",
        "..",
        "con",
        "NUL",
        "com1",
        "lpt9",
        "Alice",
        "alice",
        "naïve",
        "x.fmr",
        "with space",
        std::string(80, 'z'),
        "%41",
    };
    Gallery gallery;
    for (const std::string& name : names) {
        const std::string file_name = Gallery::FileNameFor(name);
        SCOPED_TRACE(name + " -> " + file_name);
        EXPECT_EQ(file_name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_%ABCDEF."), std::string::npos);
        EXPECT_EQ(file_name.find('.'), file_name.size() - 4);
        EXPECT_LE(file_name.size(), 255U);
        gallery.Add(name, random_finger(2));
    }
    EXPECT_EQ(Gallery::FileNameFor("con"), "%63on.fmr");
    EXPECT_NE(Gallery::FileNameFor("Alice"), Gallery::FileNameFor("alice"));

    gallery.Save(folder);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, names.size());
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "etc"));
    EXPECT_EQ(Gallery::Load(folder).Names(), gallery.Names());

    for (const std::string& refused :
         {std::string{}, std::string(81, 'z'), std::string("line\nbreak"), std::string("tab\t"), std::string("\x7f")}) {
        const auto error =
            volarin_test::catch_exactly<ArgumentException>([&] { gallery.Add(refused, random_finger(2)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->get_ParamName(), "name");
        EXPECT_THROW(static_cast<void>(Gallery::FileNameFor(refused)), ArgumentException);
    }
}

} // namespace
