// Process-wide allocator settings for the service and its benchmarks.
#pragma once

// Keeps freed memory in the process instead of handing large blocks back to
// the system after every conversion: a profile of 10,000 nodes otherwise
// spends most of its time faulting freshly mapped pages in again. The peak
// memory stays what the largest conversion needs. Call once, at the start of
// main, before any thread starts. Not safe for concurrent use.
void tuneMemoryAllocator();
