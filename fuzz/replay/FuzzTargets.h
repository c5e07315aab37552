#pragma once
// The fuzz targets one replaying program holds: each target's file is compiled with its two entry
// points renamed after the target (fuzz/CMakeLists.txt), and a table made at configure time lists
// them, so that one program, linked once, replays every target's corpus.
#include <cstddef>
#include <cstdint>

namespace km::fuzz {

struct TFuzzTarget {
  const char* Name;
  int (*TestOneInput)(const uint8_t* aData, size_t aSize);
  // Null for a target without set-up.
  int (*Initialize)(int* aArgc, char*** aArgv);
};

extern const TFuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;

}  // namespace km::fuzz
