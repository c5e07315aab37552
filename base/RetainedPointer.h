#pragma once
// A value that is replaced now and then (by an operator's edit, a restart of polling) and read
// on every call of a hot path (a compiled formula, at every poll or stored record): a reader
// takes neither a lock nor a reference. Every value published stays alive as long as the owner,
// so a reader still using the one just replaced never touches freed memory; callers publish a
// new value only when it differs from the current one, which keeps the list as short as the
// owner's edits.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace km {

template <class T>
class TRetainedPointer {
 public:
  TRetainedPointer() = default;
  TRetainedPointer(const TRetainedPointer&) = delete;
  TRetainedPointer& operator=(const TRetainedPointer&) = delete;

  // Null until a value is published (or after a null one).
  const T* Get() const { return FCurrent.load(std::memory_order_acquire); }
  // Makes aValue the current one and returns it.
  const T* Publish(std::shared_ptr<const T> aValue) {
    const T* value = aValue.get();
    std::lock_guard lock(FLock);
    if (value) FRetained.push_back(std::move(aValue));
    FCurrent.store(value, std::memory_order_release);
    return value;
  }

 private:
  std::mutex FLock;
  std::vector<std::shared_ptr<const T>> FRetained;
  std::atomic<const T*> FCurrent{nullptr};
};

}  // namespace km
