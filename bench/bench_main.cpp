// The benchmarks' entry point: the allocator is set up as the service sets it
// up, so the figures are the service's.
#include "common/memory_tuning.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    tuneMemoryAllocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
