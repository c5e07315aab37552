#pragma once
// A measured value read from a Modbus slave with one read request: function code, first
// register, size in bytes and the reordering of the reply bytes.
#include "model/MeasuredParameterUnit.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace km {

class TModbusParameter : public TMeasuredParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  using TParameter::InitializeParameter;

  void InitializeParameter(uint8_t aFunction, uint16_t aRegister, int32_t aSize);

  uint8_t Function() const { return FFunction.load(); }
  void SetFunction(uint8_t aValue) { FFunction.store(aValue); }
  uint16_t Register() const { return FRegister.load(); }
  void SetRegister(uint16_t aValue) { FRegister.store(aValue); }
  int32_t Size() const { return FSize.load(); }
  void SetSize(int32_t aValue) { FSize.store(aValue); }
  bool ByteSwap() const { return FByteSwap.load(); }
  void SetByteSwap(bool aValue) { FByteSwap.store(aValue); }
  bool WordSwap() const { return FWordSwap.load(); }
  void SetWordSwap(bool aValue) { FWordSwap.store(aValue); }
  bool DWordSwap() const { return FDWordSwap.load(); }
  void SetDWordSwap(bool aValue) { FDWordSwap.store(aValue); }
  // The exception code of the last failed read; 0 when none. Not stored.
  uint8_t ModbusErrorCode() const { return FModbusErrorCode.load(); }
  void SetModbusErrorCode(uint8_t aValue) { FModbusErrorCode.store(aValue); }
  std::string ModbusErrorString() const;

  // Registers one read asks for: Size div 2, at least 1.
  uint16_t RegisterCount() const;
  // A copy of the reply bytes with the chosen swaps applied: double words of 8 bytes, then
  // words of 4, then byte pairs; incomplete trailing groups stay as they are.
  std::vector<uint8_t> ApplyByteOrder(const std::vector<uint8_t>& aData) const;

  // Fixed unless the device is the generic Modbus device; deletable only there.
  bool Fixed() const override;
  bool Deletable() const override;
  // Also clears ModbusErrorCode.
  void DropErrors() override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TParameter& aSource) override;

 private:
  std::atomic<uint8_t> FFunction{0};
  std::atomic<uint16_t> FRegister{0};
  std::atomic<int32_t> FSize{0};
  std::atomic<bool> FByteSwap{false};
  std::atomic<bool> FWordSwap{false};
  std::atomic<bool> FDWordSwap{false};
  std::atomic<uint8_t> FModbusErrorCode{0};
};

// The text of a Modbus exception code.
std::string ModbusErrorCodeString(uint8_t aCode);

}  // namespace km
