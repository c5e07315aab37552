#pragma once
// The value levels every family of numeric parameters shares (maker's protocol, Modbus, OPC,
// plain measured). Each family puts them over its own base:
//   TNumericParameterOf<B>            units; names with units; key "Units"
//   TDoubleParameterOf<B>             Double value, Decimal; key "Decimal"
//   TPolynomialDoubleParameterOf<B>   raw value through a polynomial; keys "PolynomialCoefficient%d"
//   TIntegerParameterOf<B>            64-bit value
//   TPolynomialIntegerParameterOf<B>  Unsigned, RightShift, Mask and an integer polynomial
// A level copies its own fields in Assign only from a source of the same level over the same
// family, as the family classes of the device file expect.
#include "model/DoubleThresholdUnit.h"
#include "base/FormatSettingsUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "base/NumberFormat.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ParameterValueCodingUnit.h"
#include "base/SharedValue.h"
#include "base/StringUtils.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace km {

template <class TBase>
class TNumericParameterOf : public TBase, public virtual INumericParameter {
 public:
  using TBase::TBase;

  std::string Units() const { return FUnits.Get(); }
  void SetUnits(const std::string& aUnits) override { FUnits.Set(aUnits); }
  std::string GetUnits() const override { return Units(); }

  std::string FullName() const override { return NameWithUnits(TBase::FullName(), Units()); }
  std::string ShortName() const override { return NameWithUnits(TBase::ShortName(), Units()); }

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TBase::SaveParameter(aMemIniFile, aSection);
    aMemIniFile.WriteString(aSection, "Units", Units());
  }
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TBase::LoadParameter(aMemIniFile, aSection);
    SetUnits(aMemIniFile.ReadString(aSection, "Units", Units()));
  }
  void Assign(const TParameter& aSource) override {
    TBase::Assign(aSource);
    if (auto source = dynamic_cast<const TNumericParameterOf*>(&aSource)) SetUnits(source->Units());
  }

 private:
  TSharedValue<std::string> FUnits;
};

template <class TBase>
class TDoubleParameterOf : public TBase, public IDoubleParameter {
 public:
  using TBase::TBase;

  // The value as shown and judged; the plain classes return what was set.
  double GetValue() const override { return RawValue(); }
  double Value() const { return GetValue(); }
  // Stores the value; a NaN or infinite value (or one that becomes so when read) also puts the
  // parameter in error. A valid value does not clear an earlier error.
  void SetValue(double aValue) override {
    FValue.store(aValue);
    if (!std::isfinite(aValue) || !std::isfinite(GetValue())) this->SetError(LoadResString(SNotAFloatingPointValue));
  }
  double RawValue() const { return FValue.load(); }
  const IDoubleParameter* AsDoubleParameter() const override { return this; }
  int32_t GetDecimal() const override { return FDecimal.load(); }
  void SetDecimal(int32_t aDecimal) override { FDecimal.store(aDecimal); }
  int32_t Decimal() const { return GetDecimal(); }

  std::string InvariantValueString() const override { return FloatToStrFixed(GetValue(), GetDecimal()); }
  std::string ValueString() const override { return FormatFloatLocale(GetValue(), GetDecimal()); }

  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TDoubleThreshold>(this); }
  TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection aDirection,
                                      TThreshold::TSignificance aSignificance) const override {
    return TightestDoubleThreshold(*this, aDirection, aSignificance);
  }

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TBase::SaveParameter(aMemIniFile, aSection);
    aMemIniFile.WriteInteger(aSection, "Decimal", GetDecimal());
  }
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TBase::LoadParameter(aMemIniFile, aSection);
    SetDecimal(aMemIniFile.ReadInteger(aSection, "Decimal", GetDecimal()));
  }
  void Assign(const TParameter& aSource) override {
    TBase::Assign(aSource);
    if (auto source = dynamic_cast<const TDoubleParameterOf*>(&aSource)) SetDecimal(source->GetDecimal());
  }

 private:
  std::atomic<double> FValue{0.0};
  std::atomic<int32_t> FDecimal{0};
};

template <class TBase>
class TIntegerParameterOf : public TBase, public IIntegerParameter {
 public:
  using TBase::TBase;

  int64_t GetValue() const override { return RawValue(); }
  int64_t Value() const { return GetValue(); }
  void SetValue(int64_t aValue) override { FValue.store(aValue); }
  int64_t RawValue() const { return FValue.load(); }
  const IIntegerParameter* AsIntegerParameter() const override { return this; }

  std::string InvariantValueString() const override { return std::to_string(GetValue()); }
  std::string ValueString() const override { return std::to_string(GetValue()); }

  std::unique_ptr<TThreshold> CreateThreshold() override { return std::make_unique<TIntegerThreshold>(this); }
  TIntegerThreshold* TightestThreshold(TNumericThreshold::TDirection aDirection,
                                       TThreshold::TSignificance aSignificance) const override {
    return TightestIntegerThreshold(*this, aDirection, aSignificance);
  }

 private:
  std::atomic<int64_t> FValue{0};
};

// The coefficients c[i] of raw^i of a polynomial parameter and their keys
// "PolynomialCoefficient0", "...1" ... in the device file.
template <class T>
class TPolynomialCoefficients {
 public:
  explicit TPolynomialCoefficients(std::vector<T> aInitial) : FCoefficients(std::move(aInitial)) {}

  std::vector<T> Get() const { return FCoefficients.Get(); }
  // aProc on the list, read in place under its lock.
  template <class F>
  auto Read(F&& aProc) const {
    return FCoefficients.Read(std::forward<F>(aProc));
  }
  // Raises std::invalid_argument for an empty list: the value would have no meaning.
  void Set(const std::vector<T>& aCoefficients) {
    if (aCoefficients.empty()) throw std::invalid_argument("a polynomial needs at least one coefficient");
    FCoefficients.Set(aCoefficients);
  }

  void Save(TMemIniFile& aMemIniFile, const std::string& aSection) const {
    auto coefficients = Get();
    for (size_t i = 0; i < coefficients.size(); ++i) {
      if constexpr (std::is_floating_point_v<T>)
        aMemIniFile.WriteFloat(aSection, Key(i), coefficients[i]);
      else
        aMemIniFile.WriteInt64(aSection, Key(i), coefficients[i]);
    }
  }
  // Reads from index 0 up to the first missing key; no key at all keeps the current list, so
  // the list is never empty.
  void Load(const TMemIniFile& aMemIniFile, const std::string& aSection) {
    std::vector<T> current = Get();
    std::vector<T> loaded;
    for (size_t i = 0; aMemIniFile.ValueExists(aSection, Key(i)); ++i) {
      T fallback = i < current.size() ? current[i] : T{};
      if constexpr (std::is_floating_point_v<T>)
        loaded.push_back(aMemIniFile.ReadFloat(aSection, Key(i), fallback));
      else
        loaded.push_back(aMemIniFile.ReadInt64(aSection, Key(i), fallback));
    }
    if (!loaded.empty()) FCoefficients.Set(std::move(loaded));
  }

 private:
  static std::string Key(size_t aIndex) { return "PolynomialCoefficient" + std::to_string(aIndex); }
  TSharedValue<std::vector<T>> FCoefficients;
};

template <class TBase>
class TPolynomialDoubleParameterOf : public TDoubleParameterOf<TBase>, public IDoublePolynomialTransformation {
  using TInherited = TDoubleParameterOf<TBase>;

 public:
  explicit TPolynomialDoubleParameterOf(TChannel* aOwner) : TInherited(aOwner) {}

  // The polynomial of the raw value, computed at each read.
  double GetValue() const override { return ApplyPolynomialCoefficients(this->RawValue()); }
  double ApplyPolynomialCoefficients(double aValue) const {
    // Every reading passes here, several times a poll: the coefficients are read in place.
    return FCoefficients.Read(
        [aValue](const std::vector<double>& aCoefficients) { return ApplyDoublePolynomial(aCoefficients, aValue); });
  }
  std::vector<double> GetPolynomialCoefficients() const override { return FCoefficients.Get(); }
  std::vector<double> PolynomialCoefficients() const { return GetPolynomialCoefficients(); }
  // Raises std::invalid_argument for an empty list.
  void SetPolynomialCoefficients(const std::vector<double>& aCoefficients) override {
    FCoefficients.Set(aCoefficients);
  }

  // Decodes the bytes read for the parameter (4: single, 8: double) and stores the raw value;
  // false for any other size, leaving the value alone.
  bool SetValueFromBytes(const std::vector<uint8_t>& aBytes) {
    auto value = DecodeRawDouble(aBytes);
    if (!value) return false;
    this->SetValue(*value);
    return true;
  }

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TInherited::SaveParameter(aMemIniFile, aSection);
    FCoefficients.Save(aMemIniFile, aSection);
  }
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TInherited::LoadParameter(aMemIniFile, aSection);
    FCoefficients.Load(aMemIniFile, aSection);
  }
  void Assign(const TParameter& aSource) override {
    TInherited::Assign(aSource);
    if (auto source = dynamic_cast<const TPolynomialDoubleParameterOf*>(&aSource))
      FCoefficients.Set(source->GetPolynomialCoefficients());
  }

 private:
  TPolynomialCoefficients<double> FCoefficients{{0.0, 1.0}};
};

template <class TBase>
class TPolynomialIntegerParameterOf : public TIntegerParameterOf<TBase>, public IIntegerPolynomialTransformation {
  using TInherited = TIntegerParameterOf<TBase>;

 public:
  explicit TPolynomialIntegerParameterOf(TChannel* aOwner) : TInherited(aOwner) {}

  int64_t GetValue() const override { return ApplyPolynomialCoefficients(this->RawValue()); }
  int64_t ApplyPolynomialCoefficients(int64_t aValue) const {
    return FCoefficients.Read(
        [aValue](const std::vector<int64_t>& aCoefficients) { return ApplyIntegerPolynomial(aCoefficients, aValue); });
  }
  std::vector<int64_t> GetPolynomialCoefficients() const override { return FCoefficients.Get(); }
  std::vector<int64_t> PolynomialCoefficients() const { return GetPolynomialCoefficients(); }
  // Raises std::invalid_argument for an empty list.
  void SetPolynomialCoefficients(const std::vector<int64_t>& aCoefficients) override {
    FCoefficients.Set(aCoefficients);
  }

  bool Unsigned() const { return FUnsigned.load(); }
  void SetUnsigned(bool aValue) { FUnsigned.store(aValue); }
  uint8_t RightShift() const { return FRightShift.load(); }
  void SetRightShift(uint8_t aValue) { FRightShift.store(aValue); }
  uint64_t Mask() const { return FMask.load(); }
  void SetMask(uint64_t aValue) { FMask.store(aValue); }

  // Decodes the bytes read for the parameter (1, 2, 4 or 8) with Unsigned, RightShift and Mask
  // and stores the raw value; false for any other size, leaving the value alone.
  bool SetValueFromBytes(const std::vector<uint8_t>& aBytes) {
    auto value = DecodeRawInteger(aBytes, Unsigned(), RightShift(), Mask());
    if (!value) return false;
    this->SetValue(*value);
    return true;
  }

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TInherited::SaveParameter(aMemIniFile, aSection);
    aMemIniFile.WriteBool(aSection, "Unsigned", Unsigned());
    aMemIniFile.WriteInteger(aSection, "RightShift", RightShift());
    aMemIniFile.WriteUInt64(aSection, "Mask", Mask());
    FCoefficients.Save(aMemIniFile, aSection);
  }
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TInherited::LoadParameter(aMemIniFile, aSection);
    SetUnsigned(aMemIniFile.ReadBool(aSection, "Unsigned", Unsigned()));
    SetRightShift(static_cast<uint8_t>(aMemIniFile.ReadInteger(aSection, "RightShift", RightShift())));
    SetMask(aMemIniFile.ReadUInt64(aSection, "Mask", Mask()));
    FCoefficients.Load(aMemIniFile, aSection);
  }
  void Assign(const TParameter& aSource) override {
    TInherited::Assign(aSource);
    if (auto source = dynamic_cast<const TPolynomialIntegerParameterOf*>(&aSource)) {
      SetUnsigned(source->Unsigned());
      SetRightShift(source->RightShift());
      SetMask(source->Mask());
      FCoefficients.Set(source->GetPolynomialCoefficients());
    }
  }

 private:
  std::atomic<bool> FUnsigned{false};
  std::atomic<uint8_t> FRightShift{0};
  std::atomic<uint64_t> FMask{~uint64_t{0}};
  TPolynomialCoefficients<int64_t> FCoefficients{{0, 1}};
};

// The concrete classes of the device file: identifier, virtual constructor.
template <class TSelf, class TBase>
class TRegisteredParameter : public TBase {
 public:
  explicit TRegisteredParameter(TChannel* aOwner) : TBase(aOwner) {}
  TGUID ParameterIdentifier() const override { return TSelf::ClassIdentifier(); }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override { return std::make_unique<TSelf>(aOwner); }
};

}  // namespace km
