#include "allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace volarin_bench {

namespace {

// Per thread and plain, so that counting adds no atomic operation to the calls it measures.
thread_local std::uint64_t allocation_count = 0;

void* allocate(std::size_t size)
{
    ++allocation_count;
    // malloc(0) may return null; operator new must not.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

std::uint64_t thread_allocations() noexcept
{
    return allocation_count;
}

} // namespace volarin_bench

// The library's nothrow and array forms call these; the aligned forms are not used here.
void* operator new(std::size_t size)
{
    return volarin_bench::allocate(size);
}

void* operator new[](std::size_t size)
{
    return volarin_bench::allocate(size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
