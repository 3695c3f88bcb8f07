/*
 * Rounds a request up to whole 2 MB pages, allocates it 2 MB aligned, and asks the kernel to back
 * it with huge pages.
 */
#include "store/HugePages.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace rd {

void* AllocateHugePages(std::size_t bytes)
{
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    ::madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

} // namespace rd
