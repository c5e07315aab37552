/*
 * Keeps what all parameters share: identity, texts, status, thresholds and the place in a channel
 * and device. The parameter owns its thresholds but only points to its channel, and whatever
 * depends on the device is reached through that channel, with a neutral result when either is
 * absent. Saving and loading use one section for the parameter and a numbered one for each
 * threshold. The class registry at the end maps identifiers to constructors, since the class must
 * be known before there is an object to load.
 */
#include "model/ParameterUnit.h"

#include "model/ChannelUnit.h"
#include "base/ClassRegistry.h"
#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "base/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/WindowSettingsFoldersUnit.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SNotAFloatingPointValue, "Значение не является числом с плавающей точкой!");

std::string NameWithDescription(const std::string& aName, const std::string& aDescription) {
  if (!aName.empty() && !aDescription.empty()) return aName + " (" + aDescription + ")";
  return aName.empty() ? aDescription : aName;
}

TParameter::TParameter(TChannel* aOwner) : FGUID(TGUID::NewGUID()), FOwner(aOwner) {}

TParameter::~TParameter() {
  EndVisualLife();
  // Left to member destruction, the thresholds would go only after the delegates had been
  // detached.
  ClearOwned(FThresholds);
  DeattachVisualDelegates();
}

TDevice* TParameter::OwnerDevice() const { return FOwner ? FOwner->Owner() : nullptr; }

int TParameter::IndexInChannel() const { return FOwner ? IndexOfOwned(FOwner->Parameters(), this) : -1; }

int TParameter::IndexInDevice() const {
  TDevice* device = OwnerDevice();
  if (!device) return -1;
  auto all = device->Parameters();
  auto it = std::find(all.begin(), all.end(), this);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

int64_t TParameter::CurrentDataTimestamp() const {
  TDevice* device = OwnerDevice();
  return device ? device->CurrentDataTimestamp() : 0;
}

TThreshold* TParameter::AddThreshold(std::unique_ptr<TThreshold> aThreshold) {
  return InsertThreshold(FThresholds.size(), std::move(aThreshold));
}

// The threshold must not be null, as its owner is set before it enters the list.
TThreshold* TParameter::InsertThreshold(size_t aIndex, std::unique_ptr<TThreshold> aThreshold) {
  aThreshold->SetOwner(this);
  return InsertOwned(FThresholds, aIndex, std::move(aThreshold));
}

std::unique_ptr<TThreshold> TParameter::ExtractThreshold(const TThreshold* aThreshold) {
  return ExtractOwned(FThresholds, aThreshold);
}

void TParameter::ClearThresholds() { ClearOwned(FThresholds); }

std::string TParameter::FullName() const { return NameWithDescription(Name(), Description()); }

std::string TParameter::ShortName() const { return NameWithDescription(Symbol(), Description()); }

// With index 2, symbol "T" and description "Room" this gives "(2) T (Room) ", the closing blank
// included. The index is part of the name, so moving the parameter within its channel changes it.
std::string TParameter::OPCName() const { return Format("(%d) %s ", IndexInChannel(), ShortName().c_str()); }

// The path ends with the channel's name and a slash; the parameter's own name is not in it.
std::string TParameter::FullPath() const {
  if (!FOwner) return {};
  return FOwner->FullPath() + FOwner->Name() + "/";
}

namespace {
// False also for a missing channel or device, so callers then take the branch that shows the
// channel.
bool SingleChannelDevice(const TChannel* aChannel) {
  return aChannel && aChannel->Owner() && aChannel->Owner()->Channels().size() == 1;
}
}  // namespace

std::string TParameter::ShortPath() const {
  if (!FOwner) return {};
  // With a single channel its name would distinguish nothing, so it is left out.
  if (SingleChannelDevice(FOwner)) return FOwner->ShortPath();
  return FOwner->ShortPath() + FOwner->Name() + "/";
}

std::string TParameter::Label() const {
  if (!FOwner || SingleChannelDevice(FOwner)) return ShortName();
  return FOwner->Name() + "/" + ShortName();
}

std::string TParameter::ValueAndShortName() const { return ValueString() + " [" + ShortName() + "]"; }

std::string TParameter::ValueLabel() const {
  if (auto numeric = dynamic_cast<const INumericParameter*>(this)) return ValueString() + " " + numeric->GetUnits();
  return ValueString();
}

// Built from the GUID and not the name, so renaming a parameter keeps its column, while changing
// the GUID points it to another one.
std::string TParameter::MeasureFieldName() const { return FGUID.ToString() + "__measure"; }

std::string TParameter::CommentFieldName() const { return FGUID.ToString() + "__comment"; }

// Also wakes a dormant parameter, which IsActive would otherwise go on reporting as inactive.
void TParameter::DropErrors() {
  SetErrorFlag(false);
  SetErrorString({});
  SetDormant(false);
}

void TParameter::DropWarnings() { SetWarningString({}); }

void TParameter::DropInfos() { SetInfoString({}); }

void TParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  // LoadParameter does not read this key: it serves to choose the class before the object exists.
  aMemIniFile.WriteGUID(aSection, "Identifier", ParameterIdentifier());
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteString(aSection, "Name", Name());
  aMemIniFile.WriteString(aSection, "Symbol", Symbol());
  aMemIniFile.WriteString(aSection, "Description", Description());
  aMemIniFile.WriteBool(aSection, "Active", Active());
  // For a section "P" the thresholds go to "P_Threshold0", "P_Threshold1" and so on. The numbers
  // must have no gap, because loading stops at the first missing one.
  for (size_t i = 0; i < FThresholds.size(); ++i)
    FThresholds[i]->SaveThreshold(aMemIniFile, Format("%s_Threshold%zu", aSection.c_str(), i));
}

// Missing keys keep the present values. Thresholds are appended, so those already in the list stay
// in front of the loaded ones.
void TParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  SetName(aMemIniFile.ReadString(aSection, "Name", Name()));
  SetSymbol(aMemIniFile.ReadString(aSection, "Symbol", Symbol()));
  SetDescription(aMemIniFile.ReadString(aSection, "Description", Description()));
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  for (size_t i = 0;; ++i) {
    std::string section = Format("%s_Threshold%zu", aSection.c_str(), i);
    if (!aMemIniFile.SectionExists(section)) break;
    std::unique_ptr<TThreshold> threshold = CreateThreshold();
    // Filled before it joins the list, so a load that throws leaves no half-read threshold behind.
    threshold->LoadThreshold(aMemIniFile, section);
    AddThreshold(std::move(threshold));
  }
}

void TParameter::Assign(const TParameter& aSource) {
  // Without this check the copying below would append to the very list it is walking through.
  if (&aSource == this) return;
  SetName(aSource.Name());
  SetSymbol(aSource.Symbol());
  SetDescription(aSource.Description());
  SetActive(aSource.Active());
  // Existing thresholds are kept: assigning a source with two thresholds twice to an empty
  // parameter leaves four.
  AppendThresholdCopies(aSource);
}

void TParameter::AppendThresholdCopies(const TParameter& aSource) {
  // The copy is appended before it is filled: a failing copy still leaves its threshold.
  for (const auto& source : aSource.Thresholds()) AddThreshold(source->NewInstance(this))->Assign(*source);
}

void TParameter::InitializeParameter(const std::string& aName, const std::string& aSymbol,
                                     const std::string& aDescription) {
  SetName(aName);
  SetSymbol(aSymbol);
  SetDescription(aDescription);
}

// A parameter without a channel is never active, whatever its own flags say.
bool TParameter::IsActive() const { return Active() && !Dormant() && FOwner && FOwner->IsActive(); }

// An error of the channel counts for the parameter too, although its own flag and text stay
// untouched.
bool TParameter::IsError() const { return Error() || (FOwner && FOwner->IsError()); }

bool TParameter::IsExchangeUp() const {
  TDevice* device = OwnerDevice();
  return device && device->IsExchangeUp();
}

// LastPoll is zero until a poll has been recorded, which keeps an initial value from passing as a
// measured one.
bool TParameter::IsCorrect() const {
  TDevice* device = OwnerDevice();
  return IsActive() && !IsError() && IsExchangeUp() && device && device->LastPoll() != 0;
}

// The error is set last, because DropErrors would wipe it. Unlike a bare SetError, this also
// removes warnings and infos and ends dormancy.
void TParameter::Panic(const std::string& aErrorString) {
  DropErrors();
  DropWarnings();
  DropInfos();
  SetError(aErrorString);
}

void TParameter::SetError(const std::string& aErrorString) {
  SetErrorFlag(true);
  SetErrorString(aErrorString);
}

void TParameter::DropThresholds() {
  for (auto& threshold : FThresholds) threshold->DropViolated();
}

// The pointers are borrowed: they dangle once the thresholds are cleared or destroyed.
std::vector<TThreshold*> TParameter::ActiveThresholds() const {
  std::vector<TThreshold*> result;
  for (const auto& threshold : FThresholds)
    if (threshold->Active()) result.push_back(threshold.get());
  return result;
}

bool TParameter::HasActiveThresholds() const {
  return std::any_of(FThresholds.begin(), FThresholds.end(), [](const auto& t) { return t->Active(); });
}

// The strict comparison keeps the earlier one: of violated significances 1, 3 and 3, the second
// threshold is returned.
TThreshold* TParameter::MostSignificantViolatedThreshold() const {
  TThreshold* best = nullptr;
  for (const auto& threshold : FThresholds)
    if (threshold->Violated() && (!best || threshold->Significance() > best->Significance())) best = threshold.get();
  return best;
}

// Double is tested first, so a class offering both interfaces would count as Double.
TThresholdClass TParameter::ThresholdClass() const {
  if (dynamic_cast<const IDoubleParameter*>(this)) return TThresholdClass::Double;
  if (dynamic_cast<const IIntegerParameter*>(this)) return TThresholdClass::Integer;
  return TThresholdClass::None;
}

// Nothing here enforces unique names; with duplicates the first in list order is returned.
TThreshold* TParameter::FindThresholdByOPCName(const std::string& aOPCName) const {
  for (const auto& threshold : FThresholds)
    if (threshold->OPCName() == aOPCName) return threshold.get();
  return nullptr;
}

TThreshold* TParameter::FindThreshold(const TGUID& aGUID) const {
  for (const auto& threshold : FThresholds)
    if (threshold->GUID() == aGUID) return threshold.get();
  return nullptr;
}

// The qualifier is needed because the member of the same name hides the free function.
void TParameter::DeleteUsersConfigFiles() const { km::DeleteUsersConfigFiles(FGUID); }

namespace {
TClassRegistry<TParameterClass, &TParameterClass::Identifier>& ParameterClasses() {
  // Created on first use, so classes can register during static initialization in whatever order
  // the modules start.
  static TClassRegistry<TParameterClass, &TParameterClass::Identifier> registry;
  return registry;
}
}  // namespace

void RegisterParameterClass(const TParameterClass& aClass) { ParameterClasses().Register(aClass); }

const TParameterClass* FindParameterClass(const TGUID& aIdentifier) { return ParameterClasses().Find(aIdentifier); }

// The English twins of this module's texts.
void RegisterParameterTexts() {
  AddEnglishResourceStrings({
      {&SNotAFloatingPointValue, "The value is not a valid floating point value!"},
  });
}

// The casts stand here because the header only forward-declares the interfaces, and dynamic_cast
// needs their full definitions.
const IDoubleParameter* TParameter::AsDoubleParameter() const { return dynamic_cast<const IDoubleParameter*>(this); }

const IIntegerParameter* TParameter::AsIntegerParameter() const { return dynamic_cast<const IIntegerParameter*>(this); }

}  // namespace km
