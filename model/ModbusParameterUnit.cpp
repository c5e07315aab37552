/*
 * Describes where a measured value lies in a Modbus device, reorders its raw bytes and turns the
 * device's exception codes into text. Function, register, size and the three swap flags travel
 * together through the ini file and Assign. The error code is left out of both, being the state of
 * the latest exchange rather than a setting, and DropErrors clears it. RegisterCount and
 * ApplyByteOrder work from the current settings and change nothing in the parameter.
 */
#include "model/ModbusParameterUnit.h"

#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"

#include <algorithm>

namespace km {

// These are the Russian texts; RegisterModbusParameterTexts pairs each with an English twin, so a
// new text needs an entry there too.
KM_RESOURCESTRING(SModbusIllegalFunction, "Недопустимая функция!");
KM_RESOURCESTRING(SModbusIllegalDataAddress, "Недопустимый номер регистра!");
KM_RESOURCESTRING(SModbusIllegalDataValue, "Недопустимые данные!");
KM_RESOURCESTRING(SModbusSlaveDeviceFailure, "Сбой устройства!");
KM_RESOURCESTRING(SModbusAcknowledge, "Запрос принят!");
KM_RESOURCESTRING(SModbusSlaveDeviceBusy, "Устройство занято!");
KM_RESOURCESTRING(SModbusNegativeAcknowledge, "Невозможно выполнить действие!");
KM_RESOURCESTRING(SModbusMemoryParityError, "Ошибка паритета памяти устройства!");
KM_RESOURCESTRING(SModbusGatewayPathUnavailable, "Шлюз недоступен!");
KM_RESOURCESTRING(SModbusGatewayTargetFailed, "Шлюз не отвечает!");
KM_RESOURCESTRING(SModbusErrorCode, "Код ошибки Modbus: %.2x!");

std::string ModbusErrorCodeString(uint8_t aCode) {
  // Stays null for a code without a text of its own, which selects the numbered message below: 9
  // is not listed and is shown with the digits 09.
  const TResourceString* text = nullptr;
  switch (aCode) {
    case 1: text = &SModbusIllegalFunction; break;
    case 2: text = &SModbusIllegalDataAddress; break;
    case 3: text = &SModbusIllegalDataValue; break;
    case 4: text = &SModbusSlaveDeviceFailure; break;
    case 5: text = &SModbusAcknowledge; break;
    case 6: text = &SModbusSlaveDeviceBusy; break;
    case 7: text = &SModbusNegativeAcknowledge; break;
    case 8: text = &SModbusMemoryParityError; break;
    case 10: text = &SModbusGatewayPathUnavailable; break;
    case 11: text = &SModbusGatewayTargetFailed; break;
    default: break;
  }
  if (text) return LoadResString(*text);
  // The code goes in as upper-case hexadecimal digits, as the text has always shown it.
  return LoadResStringFormat(SModbusErrorCode, {Format("%02X", static_cast<unsigned>(aCode))});
}

// Sets only the place of the value; the swap flags keep what they had.
void TModbusParameter::InitializeParameter(uint8_t aFunction, uint16_t aRegister, int32_t aSize) {
  SetFunction(aFunction);
  SetRegister(aRegister);
  SetSize(aSize);
}

std::string TModbusParameter::ModbusErrorString() const { return ModbusErrorCodeString(ModbusErrorCode()); }

uint16_t TModbusParameter::RegisterCount() const {
  // A Modbus register holds two bytes, so a Size of 4 gives 2 registers. Sizes of 0, 1 or below
  // are raised to 1 so that a request covers at least one register, and the upper bound keeps the
  // cast to 16 bits from wrapping.
  int32_t count = Size() / 2;
  return static_cast<uint16_t>(std::clamp<int32_t>(count, 1, 0xFFFF));
}

std::vector<uint8_t> TModbusParameter::ApplyByteOrder(const std::vector<uint8_t>& aData) const {
  std::vector<uint8_t> result = aData;
  // Exchanges the two halves of each whole group of aGroup bytes. A shorter tail is left alone: of
  // 6 bytes in groups of 4, only the first 4 move.
  auto swapHalves = [&result](size_t aGroup) {
    for (size_t start = 0; start + aGroup <= result.size(); start += aGroup)
      std::swap_ranges(result.begin() + static_cast<std::ptrdiff_t>(start),
                       result.begin() + static_cast<std::ptrdiff_t>(start + aGroup / 2),
                       result.begin() + static_cast<std::ptrdiff_t>(start + aGroup / 2));
  };
  // The flags are independent and add up. Bytes 11 22 33 44 become 33 44 11 22 with WordSwap, and
  // 44 33 22 11 when ByteSwap is set as well. DWordSwap needs at least 8 bytes to have an effect;
  // with all three flags on, 8 bytes come out fully reversed.
  if (DWordSwap()) swapHalves(8);
  if (WordSwap()) swapHalves(4);
  if (ByteSwap()) swapHalves(2);
  return result;
}

// Fixed and Deletable give opposite answers from the same test, so a parameter with no owning
// device is fixed and cannot be deleted.
bool TModbusParameter::Fixed() const { return !OwnedByGenericDevice(TGenericParameterFamily::Modbus); }

bool TModbusParameter::Deletable() const { return OwnedByGenericDevice(TGenericParameterFamily::Modbus); }

void TModbusParameter::DropErrors() {
  TMeasuredParameter::DropErrors();
  // Clearing the base errors alone would leave the last exception code, and the text made from it,
  // behind.
  SetModbusErrorCode(0);
}

void TModbusParameter::SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TMeasuredParameter::SaveParameter(aMemIniFile, aSection);
  aMemIniFile.WriteInteger(aSection, "Function", Function());
  aMemIniFile.WriteInteger(aSection, "Register", Register());
  aMemIniFile.WriteInteger(aSection, "Size", Size());
  aMemIniFile.WriteBool(aSection, "ByteSwap", ByteSwap());
  aMemIniFile.WriteBool(aSection, "WordSwap", WordSwap());
  aMemIniFile.WriteBool(aSection, "DWordSwap", DWordSwap());
}

// Each read takes the current value as its default, so a section without some key leaves that
// setting unchanged.
void TModbusParameter::LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TMeasuredParameter::LoadParameter(aMemIniFile, aSection);
  // Only the low 8 and 16 bits are meaningful for the function code and the register.
  SetFunction(static_cast<uint8_t>(aMemIniFile.ReadInteger(aSection, "Function", Function())));
  // The cast wraps instead of limiting: a stored 65537 loads as register 1.
  SetRegister(static_cast<uint16_t>(aMemIniFile.ReadInteger(aSection, "Register", Register())));
  SetSize(aMemIniFile.ReadInteger(aSection, "Size", Size()));
  SetByteSwap(aMemIniFile.ReadBool(aSection, "ByteSwap", ByteSwap()));
  SetWordSwap(aMemIniFile.ReadBool(aSection, "WordSwap", WordSwap()));
  SetDWordSwap(aMemIniFile.ReadBool(aSection, "DWordSwap", DWordSwap()));
}

void TModbusParameter::Assign(const TParameter& aSource) {
  TMeasuredParameter::Assign(aSource);
  // A source that is not a Modbus parameter passes on only the base part. The list must match the
  // fields saved above, or a copy would differ from a saved and reloaded parameter.
  if (auto source = dynamic_cast<const TModbusParameter*>(&aSource)) {
    SetFunction(source->Function());
    SetRegister(source->Register());
    SetSize(source->Size());
    SetByteSwap(source->ByteSwap());
    SetWordSwap(source->WordSwap());
    SetDWordSwap(source->DWordSwap());
  }
}

// The English twins of this module's texts.
void RegisterModbusParameterTexts() {
  // Each pair names its string object by address, not by the Russian wording.
  AddEnglishResourceStrings({
      {&SModbusIllegalFunction, "Illegal function!"},
      {&SModbusIllegalDataAddress, "Illegal data address!"},
      {&SModbusIllegalDataValue, "Illegal data value!"},
      {&SModbusSlaveDeviceFailure, "Slave device failure!"},
      {&SModbusAcknowledge, "Acknowledge!"},
      {&SModbusSlaveDeviceBusy, "Slave device busy!"},
      {&SModbusNegativeAcknowledge, "Negative acknowledge!"},
      {&SModbusMemoryParityError, "Memory parity error!"},
      {&SModbusGatewayPathUnavailable, "Gateway path unavailable!"},
      {&SModbusGatewayTargetFailed, "Gateway target device failed to respond!"},
      {&SModbusErrorCode, "Modbus error code: %.2x"},
  });
}

}  // namespace km
