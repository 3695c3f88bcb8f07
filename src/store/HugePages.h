#pragma once
// Memory for a table's bytes or records of many megabytes, on huge pages where the system allows
// it: touching it then costs one page fault per 2 MB instead of one per 4 KB.
#include <cstddef>

namespace rd {

// `bytes` rounded up to 2 MB, aligned to 2 MB, not zero-filled; freed with std::free. Throws
// std::bad_alloc.
void* AllocateHugePages(std::size_t bytes);
inline constexpr std::size_t kHugePage = 2u << 20;

} // namespace rd
