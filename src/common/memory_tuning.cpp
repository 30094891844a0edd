#include "common/memory_tuning.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The largest mmap threshold glibc accepts on 64-bit systems.
constexpr size_t keptBlockBytes = 32 * 1024 * 1024;

} // namespace

void tuneMemoryAllocator()
{
    // Fixing either value also stops glibc from adjusting the other, so both
    // are set together.
    mallopt(M_MMAP_THRESHOLD, keptBlockBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * keptBlockBytes);
}

void reserveLargeText(std::string &text, size_t size)
{
    text.reserve(size);
    if (text.capacity() < keptBlockBytes)
        return;
    // Only whole pages inside the block: the advice must not reach memory
    // the allocator keeps next to it.
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (start + text.capacity()) & ~(pageSize - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}
