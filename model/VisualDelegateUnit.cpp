#include "model/VisualDelegateUnit.h"

#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <atomic>

namespace km {

namespace {
std::atomic<size_t> GDelegatesInProcess{0};
std::atomic<size_t> GMainThreadDelegatesInProcess{0};
// Entries of delegates on any thread that follow values, and the structure-only delegates
// following values for now.
std::atomic<size_t> GFollowingValuesInProcess{0};
std::atomic<uint64_t> GListsEdition{0};
}  // namespace

TVisualDelegates::~TVisualDelegates() {
  GDelegatesInProcess.fetch_sub(FItems.size());
  GMainThreadDelegatesInProcess.fetch_sub(FOnMainThread);
  GFollowingValuesInProcess.fetch_sub(FFollowingValues);
  if (!FItems.empty()) GListsEdition.fetch_add(1);
}

bool TVisualDelegates::AnyInProcess() {
  // Pairs with the count taken when a delegate is added: an update whose values were stored
  // before this check either sees the new delegate here or was stored before the delegate
  // came and is what its window reads when it attaches.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return GDelegatesInProcess.load() != 0;
}

bool TVisualDelegates::AnyOnMainThreadInProcess() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return GMainThreadDelegatesInProcess.load() != 0;
}

bool TVisualDelegates::AnyFollowingValuesInProcess() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return GFollowingValuesInProcess.load() != 0;
}

void TVisualDelegates::FollowValues(bool aFollow) {
  if (aFollow)
    GFollowingValuesInProcess.fetch_add(1);
  else
    GFollowingValuesInProcess.fetch_sub(1);
}

uint64_t TVisualDelegates::ListsEdition() { return GListsEdition.load(); }

bool TVisualDelegates::Add(IVisualDelegate* aDelegate) {
  if (!aDelegate) return false;
  const bool anyThread = aDelegate->CalledOnAnyThread();
  const bool followsValues = anyThread && !aDelegate->FollowsStructureOnly();
  std::lock_guard lock(FLock);
  if (std::find_if(FItems.begin(), FItems.end(), [&](const TItem& i) { return i.Delegate == aDelegate; }) !=
      FItems.end())
    return false;
  FItems.push_back({aDelegate, anyThread, followsValues});
  if (!anyThread) {
    ++FOnMainThread;
    GMainThreadDelegatesInProcess.fetch_add(1);
  } else {
    FAnyThreadCount.fetch_add(1);
  }
  if (followsValues) {
    ++FFollowingValues;
    GFollowingValuesInProcess.fetch_add(1);
  }
  GDelegatesInProcess.fetch_add(1);
  GListsEdition.fetch_add(1);
  return true;
}

bool TVisualDelegates::Remove(IVisualDelegate* aDelegate) {
  std::lock_guard lock(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const TItem& i) { return i.Delegate == aDelegate; });
  if (it == FItems.end()) return false;
  if (!it->AnyThread) {
    --FOnMainThread;
    GMainThreadDelegatesInProcess.fetch_sub(1);
  } else {
    FAnyThreadCount.fetch_sub(1);
  }
  if (it->FollowsValues) {
    --FFollowingValues;
    GFollowingValuesInProcess.fetch_sub(1);
  }
  FItems.erase(it);
  GDelegatesInProcess.fetch_sub(1);
  GListsEdition.fetch_add(1);
  return true;
}

bool TVisualDelegates::Contains(IVisualDelegate* aDelegate) const {
  std::lock_guard lock(FLock);
  return std::find_if(FItems.begin(), FItems.end(), [&](const TItem& i) { return i.Delegate == aDelegate; }) !=
         FItems.end();
}

size_t TVisualDelegates::Count() const {
  std::lock_guard lock(FLock);
  return FItems.size();
}

std::vector<IVisualDelegate*> TVisualDelegates::Snapshot() const {
  std::lock_guard lock(FLock);
  std::vector<IVisualDelegate*> result;
  result.reserve(FItems.size());
  for (const TItem& item : FItems) result.push_back(item.Delegate);
  return result;
}

std::vector<IVisualDelegate*> TVisualDelegates::Snapshot(bool aAnyThread) const {
  std::lock_guard lock(FLock);
  std::vector<IVisualDelegate*> result;
  for (const TItem& item : FItems)
    if (item.AnyThread == aAnyThread) result.push_back(item.Delegate);
  return result;
}

void TVisualDelegates::TakeSnapshot(TVisualDelegateSnapshot& aSnapshot) const {
  std::lock_guard lock(FLock);
  for (const TItem& item : FItems) aSnapshot.Push(item.Delegate);
}

void TVisualDelegates::TakeSnapshot(TVisualDelegateSnapshot& aSnapshot, bool aAnyThread) const {
  // Seen together with the count of the process (AnyInProcess), whose fence orders this load
  // after the values an update stored.
  if (aAnyThread && FAnyThreadCount.load() == 0) return;
  std::lock_guard lock(FLock);
  for (const TItem& item : FItems)
    if (item.AnyThread == aAnyThread) aSnapshot.Push(item.Delegate);
}

TVisualObject::TVisualObject() : FLifetime(std::make_shared<TLifetime>()) {}

TVisualObject::~TVisualObject() { EndVisualLife(); }

void TVisualObject::AppendVisualChildren(std::vector<TVisualObject*>&) const {}

void TVisualObject::VisualChildrenChanged() {
  for (TVisualObject* object = this; object != nullptr; object = object->VisualParent())
    object->FChildrenEdition.fetch_add(1);
}

uint64_t TVisualObject::StructureKey() const {
  // Two counters in one word: 2^32 changes of either between two walks of one object would be
  // needed to mistake one key for another.
  return (TVisualDelegates::ListsEdition() << 32) ^ (FChildrenEdition.load() & 0xFFFFFFFFu);
}

void TVisualObject::EndVisualLife() {
  std::lock_guard lock(FLifetime->Lock);
  FLifetime->Alive = false;
}

void TVisualObject::DeattachVisualDelegates() {
  auto delegates = FVisualDelegates.Snapshot();
  for (auto it = delegates.rbegin(); it != delegates.rend(); ++it)
    if (FVisualDelegates.Contains(*it)) (*it)->Deattach(this);
}

void TVisualObject::SynchronizedAttachVisualDelegates() { Dispatch(TCall::Attach); }
void TVisualObject::SynchronizedUpdateVisualDelegates() { Dispatch(TCall::Update); }
void TVisualObject::SynchronizedRemoveForeverVisualDelegates() { Dispatch(TCall::RemoveForever); }

void TVisualObject::RunOnMainThreadWhileAlive(std::function<void()> aProc) {
  auto run = [lifetime = FLifetime, proc = std::move(aProc)] {
    std::lock_guard lock(lifetime->Lock);
    if (lifetime->Alive) proc();
  };
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread())
    run();
  else
    main.Queue(std::move(run));
}

void TVisualObject::CollectTargets(std::vector<TTarget>& aTargets) const {
  aTargets.push_back({const_cast<TVisualObject*>(this), FLifetime});
  std::vector<TVisualObject*> children;
  AppendVisualChildren(children);
  for (TVisualObject* child : children) child->CollectTargets(aTargets);
}

template <class TProc>
void TVisualObject::ForEachInVisualTree(TProc&& aProc) {
  std::vector<TVisualObject*> pending{this};
  while (!pending.empty()) {
    TVisualObject* object = pending.back();
    pending.pop_back();
    const size_t children = pending.size();
    object->AppendVisualChildren(pending);
    // Taken from the back: the first child comes next.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(children), pending.end());
    aProc(*object);
  }
}

void TVisualObject::CallDelegates(TCall aCall, TDelegates aDelegates) {
  // A delegate may add or remove delegates while it runs: work on a copy and skip the ones
  // that left meanwhile.
  TVisualDelegateSnapshot snapshot;
  if (aDelegates == TDelegates::All)
    FVisualDelegates.TakeSnapshot(snapshot);
  else
    FVisualDelegates.TakeSnapshot(snapshot, aDelegates == TDelegates::AnyThread);
  for (IVisualDelegate* d : snapshot.Items()) {
    if (!FVisualDelegates.Contains(d)) continue;
    switch (aCall) {
      case TCall::Attach: d->Attach(this); break;
      case TCall::Update: d->Update(this); break;
      case TCall::RemoveForever:
        d->RemoveForever(this);
        FVisualDelegates.Remove(d);
        break;
    }
  }
}

void TVisualObject::Dispatch(TCall aCall) {
  // No delegate anywhere: nothing to walk, and no turn of the main thread to ask for.
  if (!TVisualDelegates::AnyInProcess()) return;
  IMainThreadDispatcher& main = MainThread();
  TDelegates queued = TDelegates::All;
  if (!main.IsMainThread() && aCall != TCall::RemoveForever) {
    // Delegates that guard themselves learn of it here and now; only the rest cost a turn of
    // the main thread, and none when there are none. The caller holds the objects (under the
    // device monitor) while they are called, so no lifetime lock is taken: one held here while
    // the main thread holds it and waits for the monitor would deadlock. A deletion for good
    // stays on the main thread for all: it is rare and its delegates may save files.
    //
    // A poll updates its device twice; while every delegate on any thread follows the structure
    // only (the service's windows, which have no screen), the walk is made again only once the
    // children below the object or the delegate lists changed. The key is read before the walk,
    // which sees at least what it stands for.
    const bool structureOnly = aCall == TCall::Update && !TVisualDelegates::AnyFollowingValuesInProcess();
    const uint64_t key = structureOnly ? StructureKey() : 0;
    if (!structureOnly || FStructureFollowed.load() != key) {
      ForEachInVisualTree([aCall](TVisualObject& aObject) { aObject.CallDelegates(aCall, TDelegates::AnyThread); });
      if (structureOnly) FStructureFollowed.store(key);
    }
    if (!TVisualDelegates::AnyOnMainThreadInProcess()) return;
    queued = TDelegates::MainThread;
  }
  // The tree is walked now, on the caller's thread, which holds the device monitor whenever the
  // structure may change; the main thread later visits only objects still alive.
  std::vector<TTarget> targets;
  CollectTargets(targets);
  auto run = [targets = std::move(targets), aCall, queued] {
    for (const TTarget& t : targets) {
      std::lock_guard lock(t.Lifetime->Lock);
      if (t.Lifetime->Alive) t.Object->CallDelegates(aCall, queued);
    }
  };
  if (main.IsMainThread())
    run();
  else
    main.Queue(std::move(run));
}

}  // namespace km
