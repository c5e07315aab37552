/*
 * Turns the outcome of one OPC item read into a stored value, a warning or an error, and keeps the
 * item's settings in the device file. ProceedItemRead looks at the result code first and at the
 * quality only when the read succeeded. The conversion stays with the caller, which passes it in
 * as a callback that runs only for accepted qualities.
 */
#include "model/OPCParameterUnit.h"

#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"

namespace km {

KM_RESOURCESTRING(SOPCReadError, "Ошибка чтения (%08x)!");
KM_RESOURCESTRING(SOPCUncertainQuality, "Неопределённое качество (%02x)!");
KM_RESOURCESTRING(SOPCBadQuality, "Плохое качество (%02x)!");

TOPCItemDefinition TOPCParameter::OPCItemDefinition() const { return MakeItemDefinition(VT_EMPTY); }

TOPCItemDefinition TOPCParameter::MakeItemDefinition(uint16_t aRequestedDataType) const {
  TOPCItemDefinition definition;
  definition.ItemID = ItemID();
  definition.ClientHandle = GUID().Id();
  definition.RequestedDataType = aRequestedDataType;
  return definition;
}

// The mask clears the two lowest bits, the limit bits of an OPC DA quality, so 0x57 is shown as
// 54.
std::string TOPCParameter::UncertainQualityText(uint16_t aQuality) {
  // Codes in upper-case digits, as the texts have always shown them.
  return LoadResStringFormat(SOPCUncertainQuality, {Format("%02X", static_cast<unsigned>(aQuality & 0xFCu))});
}

std::string TOPCParameter::BadQualityText(uint16_t aQuality) {
  return LoadResStringFormat(SOPCBadQuality, {Format("%02X", static_cast<unsigned>(aQuality & 0xFCu))});
}

// Nothing here clears an error left by an earlier read, so a good item does not by itself end the
// error state.
void TOPCParameter::ProceedItemRead(int32_t aResultCode, uint16_t aQuality, const std::function<void()>& aStoreValue) {
  if (aResultCode < 0) {
    SetError(LoadResStringFormat(SOPCReadError, {Format("%08X", static_cast<uint32_t>(aResultCode))}));
    return;
  }
  // The two top bits decide alone: 0xD8 gives 0xC0 and is stored like a plain 0xC0.
  const unsigned qualityBits = aQuality & 0xC0u;
  if (qualityBits == 0xC0u) {
    aStoreValue();
  } else if (qualityBits == 0x40u) {
    std::string text = UncertainQualityText(aQuality);
    if (AcceptUncertainQuality()) {
      aStoreValue();
      SetWarningString(text);
    } else {
      SetError(text);
    }
  } else if (qualityBits == 0x00u) {
    SetError(BadQualityText(aQuality));
  }
}

bool TOPCParameter::Fixed() const { return !OwnedByGenericDevice(TGenericParameterFamily::OPC); }

bool TOPCParameter::Deletable() const { return OwnedByGenericDevice(TGenericParameterFamily::OPC); }

void TOPCParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TMeasuredParameter::SaveParameter(aMemIniFile, aSection);
  aMemIniFile.WriteString(aSection, "ItemID", ItemID());
  aMemIniFile.WriteBool(aSection, "AcceptUncertainQuality", AcceptUncertainQuality());
}

// Each default is the present value, so a missing key leaves its setting unchanged.
void TOPCParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TMeasuredParameter::LoadParameter(aMemIniFile, aSection);
  SetItemID(aMemIniFile.ReadString(aSection, "ItemID", ItemID()));
  SetAcceptUncertainQuality(aMemIniFile.ReadBool(aSection, "AcceptUncertainQuality", AcceptUncertainQuality()));
}

void TOPCParameter::Assign(const TParameter& aSource) {
  TMeasuredParameter::Assign(aSource);
  // A source of another class passes on only the base settings. The server handle is not copied,
  // as it belongs to the source's own item in the group.
  if (auto source = dynamic_cast<const TOPCParameter*>(&aSource)) {
    SetItemID(source->ItemID());
    SetAcceptUncertainQuality(source->AcceptUncertainQuality());
  }
}

// The English twins of this module's texts.
void RegisterOPCParameterTexts() {
  AddEnglishResourceStrings({
      {&SOPCReadError, "Read error (%08x)!"},
      {&SOPCUncertainQuality, "Uncertain quality (%02x)!"},
      {&SOPCBadQuality, "Bad quality (%02x)!"},
  });
}

}  // namespace km
