#include "model/AutoreportUnit.h"

#include <algorithm>
#include <mutex>

namespace km {

namespace {
std::mutex AutoreportsLock;
std::vector<TAutoreport*>& LiveAutoreports() {
  static std::vector<TAutoreport*> list;
  return list;
}
}  // namespace

TAutoreport::TAutoreport(IAttachableFrame* aAttachableFrame) : FAttachableFrame(aAttachableFrame) {
  std::lock_guard lock(AutoreportsLock);
  LiveAutoreports().push_back(this);
}

TAutoreport::~TAutoreport() {
  std::lock_guard lock(AutoreportsLock);
  std::erase(LiveAutoreports(), this);
}

std::vector<TAutoreport*> Autoreports() {
  std::lock_guard lock(AutoreportsLock);
  return LiveAutoreports();
}

}  // namespace km
