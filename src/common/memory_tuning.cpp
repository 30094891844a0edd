#include "common/memory_tuning.h"

#include <malloc.h>

namespace {

// The largest mmap threshold glibc accepts on 64-bit systems.
constexpr int keptBlockBytes = 32 * 1024 * 1024;

} // namespace

void tuneMemoryAllocator()
{
    // Fixing either value also stops glibc from adjusting the other, so both
    // are set together.
    mallopt(M_MMAP_THRESHOLD, keptBlockBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * keptBlockBytes);
}
