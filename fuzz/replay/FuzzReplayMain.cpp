// The fuzz targets built without libFuzzer, in one program: `fuzz_replay <target> <folders or
// files>...` feeds every file named, or found in the folders named, to that target's
// LLVMFuzzerTestOneInput, once each, in name order, so that every corpus is replayed by every test
// run with any compiler. A crash or an abort of the target fails the run. `fuzz_replay` alone lists
// the targets.
#include "fuzz/replay/FuzzTargets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

namespace {

using km::fuzz::TFuzzTarget;

namespace fs = std::filesystem;

// Inputs are bounded as libFuzzer bounds them by default.
constexpr std::uintmax_t kMaxInput = 1 << 20;

const TFuzzTarget* FindTarget(const char* aName) {
  for (size_t i = 0; i < km::fuzz::kFuzzTargetCount; ++i)
    if (std::strcmp(km::fuzz::kFuzzTargets[i].Name, aName) == 0) return &km::fuzz::kFuzzTargets[i];
  return nullptr;
}

bool Replay(const TFuzzTarget& aTarget, const fs::path& aFile) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(aFile, ec);
  if (ec || size > kMaxInput) {
    std::fprintf(stderr, "%s: %s\n", aFile.c_str(), ec ? ec.message().c_str() : "larger than 1 MiB");
    return false;
  }
  std::ifstream in(aFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A buffer of exactly the input's size, so that a sanitizer build sees any read beyond it.
  auto data = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
  std::copy(bytes.begin(), bytes.end(), data.get());
  std::fprintf(stderr, "%s\n", aFile.c_str());
  aTarget.TestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const TFuzzTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
  if (target == nullptr) {
    if (argc > 1) std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
    std::fprintf(stderr, "usage: %s <target> <folders or files>...; the targets:\n", argv[0]);
    for (size_t i = 0; i < km::fuzz::kFuzzTargetCount; ++i)
      std::fprintf(stderr, "  %s\n", km::fuzz::kFuzzTargets[i].Name);
    return 2;
  }
  // The target sees the command line libFuzzer would give it: the program, then the inputs.
  argv[1] = argv[0];
  ++argv;
  --argc;
  // Optional, as with libFuzzer: a target that needs set-up (class registration) defines it.
  if (target->Initialize) target->Initialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    fs::path arg = argv[i];
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      for (const auto& entry : fs::recursive_directory_iterator(arg, ec))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    } else if (fs::exists(arg, ec)) {
      files.push_back(arg);
    }
    // A target whose corpus folder does not exist yet has nothing to replay.
  }
  std::sort(files.begin(), files.end());
  bool ok = true;
  for (const auto& file : files) ok = Replay(*target, file) && ok;
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  return ok ? 0 : 1;
}
