#include "model/AutoreportUnit.h"

#include "base/IniFilesClassHelperUnit.h"

#include <algorithm>
#include <mutex>

namespace km {

namespace {
std::mutex AutoreportsLock;
// Never destroyed: an autoreport held by a static object (a benchmark's or a program's window kept
// to the end) leaves the list after the list's own static destruction would have run.
std::vector<TAutoreport*>& LiveAutoreports() {
  static auto* list = new std::vector<TAutoreport*>;
  return *list;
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

void TAutoreport::SaveAutoreport(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteBool(aSection, "Active", Active());
  SaveSchedules(FSchedules, aMemIniFile, aSection, "Schedule");
  aMemIniFile.WriteBool(aSection, "SendViaEmail", FSendViaEmail);
  for (size_t i = 0; i < FEmailRecipients.size(); ++i)
    aMemIniFile.WriteGUID(aSection, "EmailRecipients" + std::to_string(i), FEmailRecipients[i]);
  aMemIniFile.WriteBool(aSection, "SaveToFolder", FSaveToFolder);
  aMemIniFile.WriteString(aSection, "SaveFolder", FSaveFolder);
}

void TAutoreport::LoadAutoreport(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  LoadSchedules(FSchedules, aMemIniFile, aSection, "Schedule");
  FSendViaEmail = aMemIniFile.ReadBool(aSection, "SendViaEmail", FSendViaEmail);
  for (int i = 0;; ++i) {
    const std::string key = "EmailRecipients" + std::to_string(i);
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    // An unreadable list stays in the list as the empty GUID, which no list has.
    FEmailRecipients.push_back(aMemIniFile.ReadGUID(aSection, key, TGUID()));
  }
  FSaveToFolder = aMemIniFile.ReadBool(aSection, "SaveToFolder", FSaveToFolder);
  FSaveFolder = aMemIniFile.ReadString(aSection, "SaveFolder", FSaveFolder);
}

std::vector<TAutoreport*> Autoreports() {
  std::lock_guard lock(AutoreportsLock);
  return LiveAutoreports();
}

}  // namespace km
