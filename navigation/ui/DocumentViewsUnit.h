#pragma once
// The views of one window kind over their documents: a document's view is found again through
// it, and the documents the shared start loaded get a view each, once.
#include "shell/AttachableFrameUnit.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace km {

// TView has Document() (a shared pointer) and a constructor taking one.
template <class TView>
class TDocumentViews {
 public:
  void Add(TView* aView) {
    std::lock_guard lock(FLock);
    FViews.push_back(aView);
  }
  void Remove(TView* aView) {
    std::lock_guard lock(FLock);
    FViews.erase(std::remove(FViews.begin(), FViews.end(), aView), FViews.end());
  }
  // Null when the document has no view.
  template <class TDocument>
  TView* Find(const TDocument* aDocument) const {
    std::lock_guard lock(FLock);
    for (TView* view : FViews)
      if (view->Document().get() == aDocument) return view;
    return nullptr;
  }
  // The first view for which aPredicate holds; null when none does.
  template <class TPredicate>
  TView* FindIf(TPredicate aPredicate) const {
    std::lock_guard lock(FLock);
    for (TView* view : FViews)
      if (aPredicate(*view)) return view;
    return nullptr;
  }
  // New views over those of the documents that have none, in the documents' order.
  template <class TDocumentRef>
  std::vector<TAttachableFrame*> Wrap(const std::vector<TDocumentRef>& aDocuments) const {
    std::vector<TAttachableFrame*> views;
    for (const TDocumentRef& document : aDocuments)
      if (!Find(document.get())) views.push_back(new TView(document));
    return views;
  }

 private:
  mutable std::mutex FLock;
  std::vector<TView*> FViews;
};

// The one list of the views of a kind.
template <class TView>
TDocumentViews<TView>& DocumentViews() {
  static TDocumentViews<TView> views;
  return views;
}

}  // namespace km
