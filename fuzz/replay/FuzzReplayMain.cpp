// Entry of a fuzz target built without libFuzzer: feeds every file of the folders and files named
// on the command line to LLVMFuzzerTestOneInput, once each, in name order, so that the corpus is
// replayed by every test run with any compiler. A crash or an abort of the target fails the run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer: a target that needs set-up (class registration) defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// Inputs are bounded as libFuzzer bounds them by default.
constexpr std::uintmax_t kMaxInput = 1 << 20;

bool Replay(const fs::path& aFile) {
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
  LLVMFuzzerTestOneInput(data.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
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
  for (const auto& file : files) ok = Replay(file) && ok;
  std::fprintf(stderr, "%zu inputs replayed\n", files.size());
  return ok ? 0 : 1;
}
