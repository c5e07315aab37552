#pragma once
// Windows follow model objects (devices, channels, parameters) through IVisualDelegate. The model
// only calls delegates, always on the main thread; windows add and remove themselves.
//
// Calls made from another thread are queued to the main thread and the caller goes on at once:
// a polling thread holding a device monitor never waits for the main thread, so the main thread
// may take that monitor without a deadlock. A queued call skips objects destroyed meanwhile.
// A delegate that guards itself (a window's data side, which the service keeps without any
// screen) says so and takes Attach and Update at once on the caller's thread: a poll then asks
// for no turn of the main thread unless some delegate needs one.
#include "base/InlineList.h"
#include "model/GUIDAbleUnit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace km {

class TVisualObject;

class IVisualDelegate {
 public:
  virtual ~IVisualDelegate() = default;
  // The object was rebuilt or newly shown: bind to it and to its current children.
  virtual void Attach(TVisualObject* aObject) = 0;
  // State or values changed: repaint.
  virtual void Update(TVisualObject* aObject) = 0;
  // The object is being destroyed: drop every reference to it. Runs on the destroying thread.
  virtual void Deattach(TVisualObject* aObject) = 0;
  // The object was deleted for good: remove what shows it and leave its delegate list.
  virtual void RemoveForever(TVisualObject* aObject) = 0;
  // True for a delegate that takes Attach and Update on any thread, under its own lock and
  // taking no monitor under it; the caller then holds the object's device monitor. Asked once,
  // when the delegate is added.
  virtual bool CalledOnAnyThread() const { return false; }
  // True for a delegate called on any thread whose Update only brings its nodes in line with the
  // children below the object: an update that changed no children has nothing to do for it. One
  // that meanwhile follows values too says so through TVisualDelegates::FollowValues. Asked
  // once, when the delegate is added.
  virtual bool FollowsStructureOnly() const { return false; }
};

// A copy of a delegate list: the few delegates an object has need no heap.
using TVisualDelegateSnapshot = TInlineList<IVisualDelegate*, 8>;

// The delegates of one object, in the order they were added; safe to use from any thread.
class TVisualDelegates {
 public:
  TVisualDelegates() = default;
  TVisualDelegates(const TVisualDelegates&) = delete;
  TVisualDelegates& operator=(const TVisualDelegates&) = delete;
  ~TVisualDelegates();
  // Adds a delegate once; false when it is already in the list.
  bool Add(IVisualDelegate* aDelegate);
  bool Remove(IVisualDelegate* aDelegate);
  bool Contains(IVisualDelegate* aDelegate) const;
  size_t Count() const;
  bool Empty() const { return Count() == 0; }
  std::vector<IVisualDelegate*> Snapshot() const;
  // Those that take their calls on the main thread (aAnyThread false) or on any thread.
  std::vector<IVisualDelegate*> Snapshot(bool aAnyThread) const;
  // The same into aSnapshot, which a caller keeps on its stack.
  void TakeSnapshot(TVisualDelegateSnapshot& aSnapshot) const;
  void TakeSnapshot(TVisualDelegateSnapshot& aSnapshot, bool aAnyThread) const;
  // Whether any list of the process holds a delegate: while none does (the service, a desktop
  // program without windows on its objects) an update has nobody to reach.
  static bool AnyInProcess();
  // Whether any list of the process holds a delegate called on the main thread only.
  static bool AnyOnMainThreadInProcess();
  // Whether some delegate called on any thread follows more than the structure: one that does
  // not follow the structure only, or one that does and said it follows values for now.
  static bool AnyFollowingValuesInProcess();
  // A delegate that follows the structure only starts (true) or stops (false) following values
  // too; each start is matched by one stop.
  static void FollowValues(bool aFollow);
  // Changes whenever a delegate joins or leaves any list of the process.
  static uint64_t ListsEdition();

 private:
  struct TItem {
    IVisualDelegate* Delegate;
    bool AnyThread;
    bool FollowsValues;
  };
  mutable std::mutex FLock;
  std::vector<TItem> FItems;
  size_t FOnMainThread = 0;
  size_t FFollowingValues = 0;
  // Read without the lock: a poll asks every object of its device for the delegates taking
  // calls on any thread, and most objects have none or only the others.
  std::atomic<size_t> FAnyThreadCount{0};
};

// Base of the objects windows show: the delegate list and the three calls that reach the
// delegates of the object and then of its children (channels of a device, parameters of a
// channel), each on the main thread.
class TVisualObject : public IGUIDAble {
 public:
  TVisualObject();
  ~TVisualObject() override;
  TVisualObject(const TVisualObject&) = delete;
  TVisualObject& operator=(const TVisualObject&) = delete;

  TVisualDelegates& VisualDelegates() { return FVisualDelegates; }
  const TVisualDelegates& VisualDelegates() const { return FVisualDelegates; }

  void SynchronizedAttachVisualDelegates();
  void SynchronizedUpdateVisualDelegates();
  // Calls RemoveForever on each delegate; a delegate that does not take itself out of the list
  // is taken out afterwards, so the call always ends.
  void SynchronizedRemoveForeverVisualDelegates();

  // Runs aProc on the main thread: at once on the main thread, else queued; a queued call is
  // dropped when the object has been destroyed meanwhile (and a running one holds off the
  // destruction until it returns).
  void RunOnMainThreadWhileAlive(std::function<void()> aProc);

  // True for an object that never has children to follow (a parameter): a delegate that only
  // follows the structure below objects has nothing to do on its updates.
  virtual bool VisualLeaf() const { return false; }

 protected:
  // Called by a derived class whenever its children change (added, removed, replaced or
  // reordered): updates reach the delegates following the structure only again.
  void VisualChildrenChanged();
  // The object among whose children this one is shown; none at the top.
  virtual TVisualObject* VisualParent() const { return nullptr; }
  // The children whose delegates follow this object's, in display order.
  virtual void AppendVisualChildren(std::vector<TVisualObject*>& aChildren) const;
  // First step of a derived destructor: queued calls skip the object from now on (waits for a
  // call that is running on the main thread right now).
  void EndVisualLife();
  // Deattach on every delegate from the last to the first, on the calling thread.
  void DeattachVisualDelegates();

 private:
  enum class TCall { Attach, Update, RemoveForever };
  struct TLifetime {
    std::recursive_mutex Lock;
    bool Alive = true;
  };
  struct TTarget {
    TVisualObject* Object;
    std::shared_ptr<TLifetime> Lifetime;
  };
  void CollectTargets(std::vector<TTarget>& aTargets) const;
  // aProc on this object and then on its children, depth first, in display order.
  template <class TProc>
  void ForEachInVisualTree(TProc&& aProc);
  // The delegates of this object taking calls on the main thread, on any thread, or all.
  enum class TDelegates { MainThread, AnyThread, All };
  void CallDelegates(TCall aCall, TDelegates aDelegates = TDelegates::All);
  void Dispatch(TCall aCall);

  // What an update walk for the delegates on any thread was last made at: the edition of the
  // children below this object and of the delegate lists. While both stay, a walk that only
  // reaches delegates following the structure finds nothing to do.
  uint64_t StructureKey() const;

  std::shared_ptr<TLifetime> FLifetime;
  TVisualDelegates FVisualDelegates;
  // Counts the changes of the children below this object, at any depth.
  std::atomic<uint64_t> FChildrenEdition{0};
  std::atomic<uint64_t> FStructureFollowed{~uint64_t{0}};
};

}  // namespace km
