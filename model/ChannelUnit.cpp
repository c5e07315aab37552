/*
 * Maintains a channel's owned parameter list and carries status, lookup, storage and copying down
 * to the parameters in it. Loading and copying both add parameters through InsertParameter, which
 * sets the owner and announces the changed children. The activity and error queries combine the
 * channel's own flags with those of its device and parameters, while the Drop methods and Panic
 * push a state downwards. Raw parameter pointers returned here stay owned by the list.
 */
#include "model/ChannelUnit.h"

#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "base/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/WindowSettingsFoldersUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SChannel, "Канал");
KM_RESOURCESTRING(SChannel1, "Канал 1");
KM_RESOURCESTRING(SChannel2, "Канал 2");

TChannel::TChannel(TDevice* aOwner) : FGUID(TGUID::NewGUID()), FOwner(aOwner) {}

TChannel::~TChannel() {
  EndVisualLife();
  // Clearing the list in the destructor body frees the parameters while this is still a complete
  // TChannel, before its delegates are detached.
  ClearOwned(FParameters);
  DeattachVisualDelegates();
}

int TChannel::Index() const { return FOwner ? IndexOfOwned(FOwner->Channels(), this) : -1; }

TParameter* TChannel::AddParameter(std::unique_ptr<TParameter> aParameter) {
  return InsertParameter(FParameters.size(), std::move(aParameter));
}

TParameter* TChannel::InsertParameter(size_t aIndex, std::unique_ptr<TParameter> aParameter) {
  // The owner is set before the insertion, so a parameter in the list already points to its
  // channel. aParameter must not be null.
  aParameter->SetOwner(this);
  TParameter* inserted = InsertOwned(FParameters, aIndex, std::move(aParameter));
  VisualChildrenChanged();
  return inserted;
}

std::unique_ptr<TParameter> TChannel::ExtractParameter(const TParameter* aParameter) {
  auto extracted = ExtractOwned(FParameters, aParameter);
  // Sent even when the parameter was not found and the list is unchanged.
  VisualChildrenChanged();
  return extracted;
}

std::vector<TParameter*> TChannel::MeasuredParameters() const {
  std::vector<TParameter*> result;
  for (const auto& p : FParameters)
    if (p->Measured()) result.push_back(p.get());
  return result;
}

std::vector<TParameter*> TChannel::CalculatedParameters() const {
  std::vector<TParameter*> result;
  for (const auto& p : FParameters)
    if (!p->Measured()) result.push_back(p.get());
  return result;
}

// The index is looked up at each call, so the name changes when the channel moves in its device;
// without a device it begins with "(-1)".
std::string TChannel::OPCName() const { return Format("(%d) %s", Index(), Name().c_str()); }

// Built from the GUID, so renaming the channel leaves the column name as it is, while SetGUID
// changes it.
std::string TChannel::CommentFieldName() const { return FGUID.ToString() + "__comment"; }

std::string TChannel::FullPath() const {
  if (!FOwner) return "/";
  // Names only the device: name "Dev" and number "17" give "Dev {17}/".
  return FOwner->Name() + " {" + FOwner->TechNumber() + "}/";
}

std::string TChannel::ShortPath() const { return (FOwner ? FOwner->Name() : std::string()) + "/"; }

bool TChannel::IsActive() const {
  // A channel without parameters is not active, because any_of is false on an empty list.
  return Active() && !Dormant() && FOwner && FOwner->Active() &&
         std::any_of(FParameters.begin(), FParameters.end(), [](const auto& p) { return p->Active(); });
}

bool TChannel::IsError() const {
  // One faulty parameter among several is not enough here; an empty list counts as all in error.
  if (std::all_of(FParameters.begin(), FParameters.end(), [](const auto& p) { return p->Error(); })) return true;
  return Error() || (FOwner && FOwner->Error());
}

bool TChannel::AreAllMeasuredParametersInError() const {
  auto measured = MeasuredParameters();
  // The empty test is needed because all_of alone would report an error for a channel with no
  // measured parameters.
  return !measured.empty() && std::all_of(measured.begin(), measured.end(), [](TParameter* p) { return p->Error(); });
}

void TChannel::DropErrors() {
  SetErrorFlag(false);
  SetErrorString({});
  // Errors and dormancy end together, so IsActive can become true again.
  SetDormant(false);
  for (auto& p : FParameters) p->DropErrors();
}

void TChannel::DropWarnings() {
  SetWarningString({});
  for (auto& p : FParameters) p->DropWarnings();
}

void TChannel::DropInfos() {
  SetInfoString({});
  for (auto& p : FParameters) p->DropInfos();
}

void TChannel::DropThresholds() {
  for (auto& p : FParameters) p->DropThresholds();
}

void TChannel::Panic(const std::string& aErrorString) {
  // Clearing comes first, since DropErrors after the assignments below would erase the new flag
  // and text.
  DropErrors();
  DropWarnings();
  DropInfos();
  SetErrorFlag(true);
  SetErrorString(aErrorString);
  for (auto& p : FParameters) p->Panic(aErrorString);
}

TParameter* TChannel::FindParameter(const TGUID& aGUID) const {
  for (const auto& p : FParameters)
    if (p->GUID() == aGUID) return p.get();
  return nullptr;
}

TThreshold* TChannel::FindThreshold(const TGUID& aGUID) const {
  for (const auto& p : FParameters)
    if (TThreshold* t = p->FindThreshold(aGUID)) return t;
  return nullptr;
}

void TChannel::SaveChannel(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteString(aSection, "Name", Name());
  aMemIniFile.WriteBool(aSection, "Active", Active());
  // Sections are numbered from 0 without gaps, as "S_Parameter0", "S_Parameter1" for section "S";
  // LoadChannel stops at the first missing number.
  for (size_t i = 0; i < FParameters.size(); ++i)
    FParameters[i]->SaveParameter(aMemIniFile, Format("%s_Parameter%zu", aSection.c_str(), i));
}

void TChannel::LoadChannel(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  // A missing key keeps the current value, here and in the two reads below.
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  SetName(aMemIniFile.ReadString(aSection, "Name", Name()));
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  for (size_t i = 0;; ++i) {
    std::string section = Format("%s_Parameter%zu", aSection.c_str(), i);
    if (!aMemIniFile.SectionExists(section)) break;
    // A class this program does not know is skipped; the rest of the channel still loads.
    const TParameterClass* parameterClass =
        FindParameterClass(aMemIniFile.ReadGUID(section, "Identifier", TGUID::Empty()));
    if (!parameterClass) continue;
    std::unique_ptr<TParameter> parameter = parameterClass->Create(this);
    // Filled before it joins the list, so a load that throws adds nothing. A calculated parameter
    // prepares itself in this call, when parameters from later sections do not exist yet and
    // cannot be bound.
    parameter->LoadParameter(aMemIniFile, section);
    AddParameter(std::move(parameter));
  }
}

void TChannel::Assign(const TChannel& aSource) {
  // Without this test, assigning a channel to itself would append copies of its own parameters.
  if (&aSource == this) return;
  SetName(aSource.Name());
  SetActive(aSource.Active());
  // Measured parameters first, then the calculated ones, each group in source order; the copy
  // is appended before it is filled, so a failing copy still leaves its parameter.
  auto copy = [this](const std::vector<TParameter*>& aParameters) {
    for (TParameter* source : aParameters) AddParameter(source->NewInstance(this))->Assign(*source);
  };
  copy(aSource.MeasuredParameters());
  // A calculated copy rebinds its variables by place in this channel, so the measured copies must
  // already be in the list.
  copy(aSource.CalculatedParameters());
}

std::unique_ptr<TChannel> TChannel::NewInstance(TDevice* aOwner) const { return std::make_unique<TChannel>(aOwner); }

void TChannel::DeleteUsersConfigFiles() const {
  // The qualifier is required: unqualified, the name would find this member, which takes no
  // argument.
  km::DeleteUsersConfigFiles(FGUID);
  for (const auto& p : FParameters) p->DeleteUsersConfigFiles();
}

void TChannel::AppendVisualChildren(std::vector<TVisualObject*>& aChildren) const {
  for (const auto& p : FParameters) aChildren.push_back(p.get());
}

TVisualObject* TChannel::VisualParent() const { return FOwner; }

// The English twins of this module's texts.
void RegisterChannelTexts() {
  AddEnglishResourceStrings({
      {&SChannel, "Channel"},
      {&SChannel1, "Channel 1"},
      {&SChannel2, "Channel 2"},
  });
}

}  // namespace km
