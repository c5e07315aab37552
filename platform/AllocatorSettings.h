#pragma once
// The C library allocator as the programs use it, in one place for both programs and their
// benchmarks: the settings made at start, and the giving back of freed memory to the system
// after large work.
namespace km {

// At start, before threads run.
void ApplyProgramAllocatorSettings();
// Returns the memory freed since (kept by the allocator's arenas for later) to the system.
void GiveMemoryBack();

}  // namespace km
