#include "master.hpp"

#include "random.hpp"
#include "ridges.hpp"

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>

namespace vlxsim::print {

namespace {

constexpr std::uint64_t ridge_salt = 0x71d9e5a3c4b2ULL;
// About 650 kB each: enough for a test's or an application's few fingers, bounded for a
// process that walks through many.
constexpr std::size_t cached_masters = 32;

struct CacheEntry {
    std::uint32_t identity = 0;
    std::once_flag grown;
    std::shared_ptr<const Master> master;
};

std::mutex cache_mutex;
std::list<std::shared_ptr<CacheEntry>> cache; // most recently used first

std::shared_ptr<CacheEntry> entry_for(std::uint32_t identity)
{
    const std::lock_guard lock(cache_mutex);
    const auto found =
        std::find_if(cache.begin(), cache.end(), [identity](const auto& entry) { return entry->identity == identity; });
    if (found != cache.end()) {
        cache.splice(cache.begin(), cache, found);
        return cache.front();
    }
    auto entry = std::make_shared<CacheEntry>();
    entry->identity = identity;
    cache.push_front(entry);
    if (cache.size() > cached_masters) {
        cache.pop_back();
    }
    return entry;
}

} // namespace

Master::Master(std::uint32_t identity)
    : design(identity), ridges(grow_ridges(design, hash(ridge_salt, identity), width, height))
{
}

const std::vector<MasterMinutia>& Master::minutiae() const
{
    std::call_once(m_minutiae_found, [this] { m_minutiae = find_minutiae(ridges); });
    return m_minutiae;
}

std::shared_ptr<const Master> master_for(std::uint32_t identity)
{
    // Grown outside the cache lock, so that other identities are not held up meanwhile.
    const std::shared_ptr<CacheEntry> entry = entry_for(identity);
    std::call_once(entry->grown, [&entry] { entry->master = std::make_shared<const Master>(entry->identity); });
    return entry->master;
}

} // namespace vlxsim::print
