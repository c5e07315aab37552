#pragma once
// A value that one thread writes while others read it (texts and lists of the model objects):
// every access copies under a small lock, so a reader never sees a half-written string.
#include <mutex>
#include <utility>

namespace km {

template <class T>
class TSharedValue {
 public:
  TSharedValue() = default;
  explicit TSharedValue(T aValue) : FValue(std::move(aValue)) {}
  TSharedValue(const TSharedValue&) = delete;
  TSharedValue& operator=(const TSharedValue&) = delete;

  T Get() const {
    std::lock_guard lock(FLock);
    return FValue;
  }
  // The old value is released after the lock: releasing it may take other locks (a database
  // connection closing), which must never nest inside this one.
  void Set(T aValue) {
    {
      std::lock_guard lock(FLock);
      std::swap(FValue, aValue);
    }
  }
  // Runs aProc on the value under the lock (read-modify-write in one step).
  template <class F>
  auto Modify(F&& aProc) {
    std::lock_guard lock(FLock);
    return aProc(FValue);
  }

 private:
  mutable std::mutex FLock;
  T FValue{};
};

}  // namespace km
