#pragma once
// A short list kept on the stack, on the heap only past its first N items: the lists a poll
// makes many times (an object's delegates, a formula's values) are a handful long.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace km {

template <class T, size_t N>
class TInlineList {
 public:
  TInlineList() = default;
  explicit TInlineList(size_t aCount) {
    if (aCount > N) FMore.resize(aCount);
    FCount = aCount;
  }
  void Push(const T& aItem) {
    if (FCount < N) {
      FInline[FCount++] = aItem;
      return;
    }
    if (FMore.empty()) FMore.assign(FInline.begin(), FInline.end());
    FMore.push_back(aItem);
    ++FCount;
  }
  T& operator[](size_t aIndex) { return FCount <= N ? FInline[aIndex] : FMore[aIndex]; }
  std::span<const T> Items() const {
    return FCount <= N ? std::span<const T>(FInline.data(), FCount) : std::span<const T>(FMore);
  }

 private:
  // Left uninitialised: every item is written (Push, or by index after the count) before it is read.
  std::array<T, N> FInline;
  std::vector<T> FMore;
  size_t FCount = 0;
};

}  // namespace km
