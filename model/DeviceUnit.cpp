/*
 * Implements the common part of a device: it owns the channels, notification rules, write
 * schedules, popup menus and database connection, and answers questions by walking the tree of
 * channels, parameters and thresholds. Resets of status texts and failure marking start at the
 * device and pass down through its channels. The polling code takes its parameter and threshold
 * lists from here and clears old state through the Drop methods. Two process-wide atomics tie
 * devices to the polling layer without a dependency on it: a detach hook used at destruction and a
 * counter of link changes.
 */
#include "model/DeviceUnit.h"

#include "model/ChannelUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "model/NotificationRuleUnit.h"
#include "model/ParameterUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/ScheduleUnit.h"
#include "model/ThresholdUnit.h"
#include "model/WindowSettingsFoldersUnit.h"

#include <algorithm>

namespace km {

// PollDevice falls back to this text when a read fails without leaving an error text of its own.
KM_RESOURCESTRING(SConnectionError, "Ошибка связи!");
KM_RESOURCESTRING(SInvalidCommunicationInterface, "Некорректный интерфейс связи!");
KM_RESOURCESTRING(SDevicePolledAt, "Опрос прибора от %s");
KM_RESOURCESTRING(SInactive, "Неактивен");
// Filled by PollDevice with the time of the data when a gathering terminal delivers readings older
// than one poll period.
KM_RESOURCESTRING(SDataFrom, "Данные от %s!");

namespace {
std::atomic<TDevicePollingDetacher> PollingDetacher{nullptr};
// Only a difference between two readings matters; the number itself carries no meaning.
std::atomic<uint64_t> LinksEdition{0};
}  // namespace

// The release here pairs with the acquire in PollingLinksEdition: a thread that sees the new count
// also sees the link changes written before it. So change the link first and count it afterwards.
void PollingLinksChanged() { LinksEdition.fetch_add(1, std::memory_order_release); }

uint64_t PollingLinksEdition() { return LinksEdition.load(std::memory_order_acquire); }

// With nullptr stored, the destructor skips detaching.
void SetDevicePollingDetacher(TDevicePollingDetacher aDetacher) { PollingDetacher.store(aDetacher); }

TDevice::TDevice() : FGUID(TGUID::NewGUID()) {
  // The connection is made with the shared settings and opened by InitializeDatabase.
  FFDConnection.Set(std::make_shared<TSQLiteConnection>());
}

// Derived parts are already gone here, so virtual calls on the device now reach TDevice's own
// versions.
TDevice::~TDevice() {
  EndVisualLife();
  // Detaching comes before any member is released: a running poll walks the channels and rules,
  // and the detach returns only once no turn of this device is running.
  if (DeviceCommunicationThread()) {
    if (TDevicePollingDetacher detach = PollingDetacher.load()) detach(*this);
  }
  ClearOwned(FChannels);
  DeattachVisualDelegates();
  FNotifications.clear();
  FDeviceControlPopupMenu.reset();
  FDeviceAdditionalPopupMenu.reset();
  if (auto connection = FFDConnection.Get()) connection->Close();
  FFDConnection.Set(nullptr);
  FWriteStatisticSchedule.clear();
}

// The connection object stays in place after this; only the destructor also drops it.
void TDevice::CloseFDConnection() {
  if (auto connection = FFDConnection.Get()) connection->CloseCheckpointed();
}

std::string TDevice::NameAndTechNumber() const { return Name() + " [" + TechNumber() + "]"; }

TChannel* TDevice::AddChannel(std::unique_ptr<TChannel> aChannel) {
  // The current size as index means the end: with three channels the new one goes in at index 3.
  return InsertChannel(FChannels.size(), std::move(aChannel));
}

TChannel* TDevice::InsertChannel(size_t aIndex, std::unique_ptr<TChannel> aChannel) {
  // The owner is set before the channel enters the list, and the visual side is told only
  // afterwards, so whoever reacts finds the channel present and owned.
  aChannel->SetOwner(this);
  TChannel* inserted = InsertOwned(FChannels, aIndex, std::move(aChannel));
  VisualChildrenChanged();
  return inserted;
}

// Ownership passes to the caller; discarding the result destroys the channel and leaves pointers
// to it or its parameters dangling.
std::unique_ptr<TChannel> TDevice::ExtractChannel(const TChannel* aChannel) {
  auto extracted = ExtractOwned(FChannels, aChannel);
  VisualChildrenChanged();
  return extracted;
}

// The list is a snapshot of borrowed pointers in channel order, valid only while the channels keep
// those parameters.
std::vector<TParameter*> TDevice::Parameters() const {
  std::vector<TParameter*> result;
  for (const auto& channel : FChannels)
    for (const auto& p : channel->Parameters()) result.push_back(p.get());
  return result;
}

// Every poll asks these: made in one list, with no list per channel.
std::vector<TParameter*> TDevice::MeasuredParameters() const {
  std::vector<TParameter*> result;
  for (const auto& channel : FChannels)
    for (const auto& p : channel->Parameters())
      if (p->Measured()) result.push_back(p.get());
  return result;
}

// Every parameter that is not measured counts as calculated, so this list and MeasuredParameters
// together cover Parameters without overlap.
std::vector<TParameter*> TDevice::CalculatedParameters() const {
  std::vector<TParameter*> result;
  for (const auto& channel : FChannels)
    for (const auto& p : channel->Parameters())
      if (!p->Measured()) result.push_back(p.get());
  return result;
}

std::vector<TThreshold*> TDevice::Thresholds() const {
  std::vector<TThreshold*> result;
  for (const auto& channel : FChannels)
    for (const auto& p : channel->Parameters())
      for (const auto& t : p->Thresholds()) result.push_back(t.get());
  return result;
}

TNotificationRule* TDevice::AddNotification(std::shared_ptr<TNotificationRule> aRule) {
  aRule->SetOwner(this);
  FNotifications.push_back(std::move(aRule));
  // The argument has been moved from, so the pointer is taken from the stored element.
  return FNotifications.back().get();
}

// Drops only the device's share: a rule still held elsewhere lives on. An unknown rule changes
// nothing.
void TDevice::RemoveNotification(const TNotificationRule* aRule) {
  std::erase_if(FNotifications, [&](const auto& r) { return r.get() == aRule; });
}

void TDevice::ClearNotifications() { FNotifications.clear(); }

TPopupMenu& TDevice::DeviceControlPopupMenu() {
  // Built on first request through the virtual method, so a derived class can supply its own menu.
  if (!FDeviceControlPopupMenu) CreateDeviceControlPopupMenu();
  // An override that forgot the base still leaves a usable menu.
  if (!FDeviceControlPopupMenu) TDevice::CreateDeviceControlPopupMenu();
  return *FDeviceControlPopupMenu;
}

TPopupMenu& TDevice::DeviceAdditionalPopupMenu() {
  if (!FDeviceAdditionalPopupMenu) CreateDeviceAdditionalPopupMenu();
  // The qualified call bypasses the override and guarantees a menu to return.
  if (!FDeviceAdditionalPopupMenu) TDevice::CreateDeviceAdditionalPopupMenu();
  return *FDeviceAdditionalPopupMenu;
}

void TDevice::CreateDeviceControlPopupMenu() {
  auto menu = std::make_unique<TPopupMenu>();
  // The handler keeps a bare pointer to the device, so the menu must not outlive it; the device
  // owns the menu and frees it in its destructor.
  menu->OnPopup = [this](TPopupMenu& aSender) { DeviceControlPopupMenuPopup(aSender); };
  SetDeviceControlPopupMenu(std::move(menu));
}

void TDevice::CreateDeviceAdditionalPopupMenu() {
  auto menu = std::make_unique<TPopupMenu>();
  menu->OnPopup = [this](TPopupMenu& aSender) { DeviceAdditionalPopupMenuPopup(aSender); };
  SetDeviceAdditionalPopupMenu(std::move(menu));
}

void TDevice::SetDeviceControlPopupMenu(std::unique_ptr<TPopupMenu> aMenu) {
  FDeviceControlPopupMenu = std::move(aMenu);
}

void TDevice::SetDeviceAdditionalPopupMenu(std::unique_ptr<TPopupMenu> aMenu) {
  FDeviceAdditionalPopupMenu = std::move(aMenu);
}

void TDevice::DeviceControlPopupMenuPopup(TPopupMenu&) {}

void TDevice::DeviceAdditionalPopupMenuPopup(TPopupMenu&) {}

std::string TDevice::CommentFieldName() const { return FGUID.ToString() + "__comment"; }

void TDevice::DropErrors() {
  SetErrorFlag(false);
  SetErrorString({});
  for (auto& channel : FChannels) channel->DropErrors();
}

void TDevice::DropWarnings() {
  SetWarningString({});
  for (auto& channel : FChannels) channel->DropWarnings();
}

void TDevice::DropInfos() {
  SetInfoString({});
  for (auto& channel : FChannels) channel->DropInfos();
}

void TDevice::DropThresholds() {
  for (auto& channel : FChannels) channel->DropThresholds();
}

void TDevice::Panic(const std::string& aErrorString) {
  DropErrors();
  // Old texts are cleared first because DropErrors also resets the error flag; setting the flag
  // before it would lose the failure.
  DropWarnings();
  DropInfos();
  SetErrorFlag(true);
  SetErrorString(aErrorString);
  for (auto& channel : FChannels) channel->Panic(aErrorString);
}

// Resets only the running state of the rules; the rules themselves stay. OnStartPoll calls this so
// that a new polling session does not continue earlier counts.
void TDevice::DropNotifications() {
  for (auto& rule : FNotifications) {
    rule->SetToleranceCounter(0);
    rule->SetLastEvent(0);
    rule->SetNotifyWhenNormalized(false);
  }
}

// One rule must meet both conditions: an active rule without recipients beside an inactive one
// with recipients gives false, as does an empty list.
bool TDevice::HasActiveNotificationsWithRecipients() const {
  return std::any_of(FNotifications.begin(), FNotifications.end(),
                     [](const auto& r) { return r->Active() && r->HasRecipients(); });
}

// Looks at the device, then at each channel followed by its parameters. Thresholds and
// notification rules are not searched, so their GUIDs give nullptr.
IGUIDAble* TDevice::FindObject(const TGUID& aGUID) const {
  if (aGUID == FGUID) return const_cast<TDevice*>(this);
  for (const auto& channel : FChannels) {
    if (channel->GUID() == aGUID) return channel.get();
    if (TParameter* p = channel->FindParameter(aGUID)) return p;
  }
  return nullptr;
}

TChannel* TDevice::FindChannel(const TGUID& aGUID) const {
  for (const auto& channel : FChannels)
    if (channel->GUID() == aGUID) return channel.get();
  return nullptr;
}

// Compares the 32-bit id derived from the GUID, not the whole GUID; if two channels shared an id,
// the first would be returned.
TChannel* TDevice::FindChannelByID(uint32_t aID) const {
  for (const auto& channel : FChannels)
    if (channel->GUID().Id() == aID) return channel.get();
  return nullptr;
}

TParameter* TDevice::FindParameter(const TGUID& aGUID) const {
  for (const auto& channel : FChannels)
    if (TParameter* p = channel->FindParameter(aGUID)) return p;
  return nullptr;
}

TThreshold* TDevice::FindThreshold(const TGUID& aGUID) const {
  for (const auto& channel : FChannels)
    if (TThreshold* t = channel->FindThreshold(aGUID)) return t;
  return nullptr;
}

// Compares addresses, not GUIDs, so a copy with an equal GUID is no child. The device itself and
// thresholds give false.
bool TDevice::IsChild(const IGUIDAble* aObject) const {
  if (!aObject) return false;
  for (const auto& channel : FChannels) {
    if (channel.get() == aObject) return true;
    for (const auto& p : channel->Parameters())
      if (p.get() == aObject) return true;
  }
  return false;
}

void TDevice::DeleteUsersConfigFiles() const {
  // The qualifier is needed: the member of the same name hides the namespace function.
  km::DeleteUsersConfigFiles(FGUID);
  for (const auto& channel : FChannels) channel->DeleteUsersConfigFiles();
}

bool TDevice::DeviceWithCommunicationTerminal() const { return !DeviceType().CommunicationTerminals.empty(); }

void TDevice::BuildDevice(const TDeviceFeatures&) {}

void TDevice::Assign(const TDevice& aSource) {
  // Without this check the loops below would append to the very lists they are walking,
  // invalidating their iterators.
  if (&aSource == this) return;
  SetName(aSource.Name());
  SetTechNumber(aSource.TechNumber());
  SetPollPeriod(aSource.PollPeriod());
  SetWriteStatistic(aSource.WriteStatistic());
  SetWriteStatisticPattern(aSource.WriteStatisticPattern());
  SetWriteStatisticPeriod(aSource.WriteStatisticPeriod());
  // Schedules, channels and rules are added to those already here, and this device keeps its own
  // GUID. A schedule is filled before it is stored, so a failing copy leaves no half-filled one
  // behind.
  for (const auto& schedule : aSource.WriteStatisticSchedule()) {
    auto copy = std::make_unique<TSchedule>();
    copy->Assign(*schedule);
    FWriteStatisticSchedule.push_back(std::move(copy));
  }
  SetAutostart(aSource.Autostart());
  SetActive(aSource.Active());
  // Children are appended before they are filled: a failing copy still leaves its child.
  for (const auto& channel : aSource.Channels()) AddChannel(channel->NewInstance(this))->Assign(*channel);
  for (const auto& rule : aSource.Notifications()) AddNotification(rule->NewInstance(this))->Assign(*rule);
  SetDataExportMQTT(aSource.DataExportMQTT());
  SetDataExportMQTTQoS(aSource.DataExportMQTTQoS());
}

// In milliseconds, as PollDevice subtracts the poll period from millisecond timestamps: one second
// for pollable devices, no lower bound for others.
int32_t TDevice::MinimalPollPeriod(const TCommunicationTerminalClass*) const { return Pollable() ? 1000 : 0; }

void TDevice::AppendVisualChildren(std::vector<TVisualObject*>& aChildren) const {
  for (const auto& channel : FChannels) aChildren.push_back(channel.get());
}

// The English twins of this module's texts.
void RegisterDeviceTexts() {
  AddEnglishResourceStrings({
      {&SConnectionError, "Connection error!"},
      {&SInvalidCommunicationInterface, "Invalid communication interface!"},
      {&SDevicePolledAt, "Device polled at %s"},
      {&SInactive, "Inactive"},
      {&SDataFrom, "Data from %s!"},
  });
}

}  // namespace km
