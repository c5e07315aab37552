/*
 * Keeps the place of a measured value in an instrument's memory and carries it through setup, the
 * ini file and copying. Each field is its own atomic, so the group does not change as one step;
 * setup, loading and assignment all store the Initialized flag last. Whether the parameter is
 * fixed or deletable is not stored but worked out from the owning device on each call.
 */
#include "model/KavexParameterUnit.h"

#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"

namespace km {

void TKavexParameter::InitializeParameter(char aMemory, int32_t aAddress, int32_t aSize, bool aStatisticAvailable) {
  SetMemory(aMemory);
  SetAddress(aAddress);
  SetSize(aSize);
  SetStatisticAvailable(aStatisticAvailable);
  // Stored after the place, so a thread that reads true from this store also sees the four values
  // set above, or newer ones.
  FInitialized.store(true);
}

bool TKavexParameter::Fixed() const { return !OwnedByGenericDevice(TGenericParameterFamily::Kavex); }

// The flag can only widen what the base allows: clearing it does not stop a parameter being fluid
// when TParameter::Fluid() is true.
bool TKavexParameter::Fluid() const { return TParameter::Fluid() || FFluid.load(); }

bool TKavexParameter::Deletable() const { return OwnedByGenericDevice(TGenericParameterFamily::Kavex); }

void TKavexParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TMeasuredParameter::SaveParameter(aMemIniFile, aSection);
  aMemIniFile.WriteBool(aSection, "Fluid", FFluid.load());
  // A parameter not yet given its place has no letter: an empty value, never a NUL byte.
  if (Memory() == 0)
    aMemIniFile.WriteString(aSection, "Memory", "");
  else
    aMemIniFile.WriteChar(aSection, "Memory", Memory());
  aMemIniFile.WriteInteger(aSection, "Address", Address());
  aMemIniFile.WriteInteger(aSection, "Size", Size());
  aMemIniFile.WriteBool(aSection, "StatisticAvailable", StatisticAvailable());
  aMemIniFile.WriteBool(aSection, "Initialized", Initialized());
}

// The current value is the default of each read, so a missing key leaves its field as it was.
void TKavexParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TMeasuredParameter::LoadParameter(aMemIniFile, aSection);
  FFluid.store(aMemIniFile.ReadBool(aSection, "Fluid", FFluid.load()));
  SetMemory(aMemIniFile.ReadChar(aSection, "Memory", Memory()));
  SetAddress(aMemIniFile.ReadInteger(aSection, "Address", Address()));
  SetSize(aMemIniFile.ReadInteger(aSection, "Size", Size()));
  SetStatisticAvailable(aMemIniFile.ReadBool(aSection, "StatisticAvailable", StatisticAvailable()));
  FInitialized.store(aMemIniFile.ReadBool(aSection, "Initialized", Initialized()));
}

void TKavexParameter::Assign(const TParameter& aSource) {
  TMeasuredParameter::Assign(aSource);
  // A source of another class passes on only the base part; the place and flags here stay
  // unchanged.
  if (auto source = dynamic_cast<const TKavexParameter*>(&aSource)) {
    FFluid.store(source->FFluid.load());
    SetMemory(source->Memory());
    SetAddress(source->Address());
    SetSize(source->Size());
    SetStatisticAvailable(source->StatisticAvailable());
    FInitialized.store(source->Initialized());
  }
}

}  // namespace km
