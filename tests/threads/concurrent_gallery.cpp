// One gallery searched from several threads at once, each search spread over threads of its own:
// reads need no lock while nobody writes.
#include "../toolkit/matching_fixtures.hpp"

#include <VolarinHelper/Toolkit/Gallery.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using matching_test::random_finger;
using matching_test::replaced;
using VolarinHelper::Toolkit::Candidate;
using VolarinHelper::Toolkit::Gallery;

TEST(ThreadedGallery, SearchesAtOnceFindWhatOneSearchFinds)
{
    // Enough views that each search runs on more than one thread.
    constexpr unsigned names = 600;
    Gallery gallery;
    for (unsigned name = 0; name < names; ++name) {
        gallery.Add(std::to_string(name), random_finger(name % 40 + 1));
    }
    const auto probe = replaced(random_finger(7), {.Degrees = 10}, 3);
    const std::vector<Candidate> expected = gallery.Identify(probe, 0);
    ASSERT_EQ(expected.size(), names);

    std::vector<std::vector<Candidate>> found(4);
    std::vector<std::thread> searches;
    for (auto& result : found) {
        searches.emplace_back([&gallery, &probe, &result] { result = gallery.Identify(probe, 0); });
    }
    for (std::thread& search : searches) {
        search.join();
    }
    for (const auto& result : found) {
        EXPECT_EQ(result, expected);
    }
}

} // namespace
