#include "platform/MemoryPages.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace MemoryPages {

void preferLargePages()
{
    constexpr std::size_t kStep = std::size_t(32) << 20;
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    // The stages' threads would each get a heap of their own, which the step below does not reach.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, int(kStep));
    mallopt(M_TRIM_THRESHOLD, int(2 * kStep));
    // Grow the heap by a whole step now and ask for large pages over it; nothing is touched yet. Later steps keep
    // small pages, so a peak past the first step is not rounded up to large ones.
    // (Libraries have made the heap already; a block larger than what is free in it, below the size that gets
    // a mapping of its own, makes it grow now.)
    void* probe = std::malloc(std::size_t(96) << 10);
    const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const auto start = (reinterpret_cast<std::uintptr_t>(probe) + kLargePage - 1) & ~(kLargePage - 1);
    if (top > start)
        (void)madvise(reinterpret_cast<void*>(start), top - start, MADV_HUGEPAGE);
    std::free(probe);
}

} // namespace MemoryPages
