#include "platform/AllocatorSettings.h"

#include <malloc.h>

namespace km {

// None: the allocator's own adaptive thresholds serve best. A fixed mmap threshold of 1 MiB
// (once set here) cost time on every large block and gave nothing back that the trim after large
// work does not (bench/GridExportBench measures both). Benchmarks call this too, so they measure
// what the programs run with.
void ApplyProgramAllocatorSettings() {}

void GiveMemoryBack() { malloc_trim(0); }

}  // namespace km
