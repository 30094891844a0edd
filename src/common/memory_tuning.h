// Process-wide allocator settings for the service and its benchmarks, and
// room for the large texts a conversion writes.
#pragma once

#include <cstddef>
#include <string>

// Keeps freed memory in the process instead of handing large blocks back to
// the system after every conversion: a profile of 10,000 nodes otherwise
// spends most of its time faulting freshly mapped pages in again. The peak
// memory stays what the largest conversion needs. Call once, at the start of
// main, before any thread starts. Not safe for concurrent use.
void tuneMemoryAllocator();

// Reserves room for at least size bytes in text. A block too large for the
// allocator to keep (see tuneMemoryAllocator) is mapped afresh from the
// system for every text and faults in one small page at a time as it is
// written, which nearly doubled the time to write the text of a profile of
// 100,000 nodes; such a block is asked to be backed by huge pages instead. The request is
// advice: where the system has no huge pages nothing else changes.
void reserveLargeText(std::string &text, size_t size);
