#pragma once
// A value that one thread writes while others read it (texts and lists of the model objects):
// every access copies under a small lock, so a reader never sees a half-written string.
#include <atomic>
#include <mutex>
#include <string>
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
  // Runs aProc on the value under the lock, reading it in place (no copy of a list to read one
  // thing of it).
  template <class F>
  auto Read(F&& aProc) const {
    std::lock_guard lock(FLock);
    return aProc(std::as_const(FValue));
  }

 private:
  mutable std::mutex FLock;
  T FValue{};
};

// A text shared as above that is empty most of the time (a status text, which every poll reads
// and clears on each object): reading or clearing an empty one takes no lock.
class TSharedText {
 public:
  std::string Get() const { return FEmpty.load() ? std::string() : FText.Get(); }
  bool Empty() const { return FEmpty.load(); }
  void Set(std::string aValue) {
    if (aValue.empty() && FEmpty.load()) return;
    // The old text goes with aValue, after the lock.
    Modify([&aValue](std::string& aText) { std::swap(aText, aValue); });
  }
  // Runs aProc on the text under the lock (read-modify-write in one step).
  template <class F>
  void Modify(F&& aProc) {
    FText.Modify([&](std::string& aText) {
      aProc(aText);
      FEmpty.store(aText.empty());
    });
  }

 private:
  TSharedValue<std::string> FText;
  std::atomic<bool> FEmpty{true};
};

}  // namespace km
