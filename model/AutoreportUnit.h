#pragma once
// The base of the autoreports that chart, grid, summary and journal windows own; the
// scheduler finds the live ones here and runs those whose schedules are due.
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/ScheduleUnit.h"
#include "base/GUID.h"

#include <atomic>
#include <string>
#include <vector>

namespace km {

class TAutoreport {
 public:
  // Registers itself with the scheduler's list; aAttachableFrame is the owning window.
  explicit TAutoreport(IAttachableFrame* aAttachableFrame);
  virtual ~TAutoreport();
  TAutoreport(const TAutoreport&) = delete;
  TAutoreport& operator=(const TAutoreport&) = delete;

  IAttachableFrame* AttachableFrame() const { return FAttachableFrame; }
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  // Owned schedules; changed on the main thread only.
  TSchedules& Schedules() { return FSchedules; }
  const TSchedules& Schedules() const { return FSchedules; }

  // Where the report files go: a mail to the recipient lists (GUIDs of the e-mail client's
  // lists, in the order chosen), a folder, or both.
  bool SendViaEmail() const { return FSendViaEmail; }
  void SetSendViaEmail(bool aValue) { FSendViaEmail = aValue; }
  std::vector<TGUID>& EmailRecipients() { return FEmailRecipients; }
  const std::vector<TGUID>& EmailRecipients() const { return FEmailRecipients; }
  bool SaveToFolder() const { return FSaveToFolder; }
  void SetSaveToFolder(bool aValue) { FSaveToFolder = aValue; }
  const std::string& SaveFolder() const { return FSaveFolder; }
  void SetSaveFolder(std::string aValue) { FSaveFolder = std::move(aValue); }

  // Makes one report for the period ending at aSchedule's Upcoming.
  virtual void Execute(const TSchedule& aSchedule) = 0;
  // The keys of a window's "Autoreport0" section: "Active", the schedules (prefix "Schedule"),
  // "SendViaEmail", "EmailRecipients0", 1, …, "SaveToFolder", "SaveFolder"; kinds append theirs.
  // Loading takes the current values as defaults and appends the stored schedules and lists.
  virtual void SaveAutoreport(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  virtual void LoadAutoreport(const TMemIniFile& aMemIniFile, const std::string& aSection);

 private:
  IAttachableFrame* FAttachableFrame;
  std::atomic<bool> FActive{false};
  TSchedules FSchedules;
  bool FSendViaEmail = false;
  std::vector<TGUID> FEmailRecipients;
  bool FSaveToFolder = false;
  std::string FSaveFolder;
};

// The live autoreports in creation order.
std::vector<TAutoreport*> Autoreports();

}  // namespace km
