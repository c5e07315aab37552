#pragma once
// A threshold with a direction: violated at or below (Down) or at or above (Up) its value.
#include "base/IniFilesClassHelperUnit.h"
#include "model/ThresholdUnit.h"

#include <type_traits>

namespace km {

class TNumericThreshold : public TThreshold {
 public:
  enum class TDirection : int { Down = 0, Up = 1 };

  explicit TNumericThreshold(TParameter* aOwner) : TThreshold(aOwner) {}

  TDirection Direction() const { return FDirection.load(); }
  void SetDirection(TDirection aValue) { FDirection.store(aValue); }

  std::string Description() const override;
  std::string SummaryDescription() const override;
  std::string SymbolicDescription() const override;
  std::string SMSDescription() const override;
  std::string CommanLineDescription() const override;
  std::string ChartLabel() const override;

  // Skipped while the owner is missing, in error or inactive (the state stays as it is);
  // otherwise violated when Active and the owner's value violates the limit.
  void Proceed() override;
  void SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TThreshold& aSource) override;

 protected:
  // Whether the parameter's current value violates the limit; raises when the parameter does
  // not have the value kind of the threshold.
  virtual bool IsViolatedBy(const TParameter& aParameter) const = 0;
  // The limit as text, without units.
  virtual std::string ValueText() const = 0;
  // The limit followed by a blank and the owner's units when it has any.
  std::string ValueTextWithUnits() const;

 private:
  std::atomic<TDirection> FDirection{TDirection::Down};
};

// The limit of a numeric threshold, its key "Value" and its copy; TSelf is the concrete class.
template <class TSelf, class TValue>
class TValueThreshold : public TNumericThreshold {
 public:
  explicit TValueThreshold(TParameter* aOwner) : TNumericThreshold(aOwner) {}

  TValue Value() const { return FValue.load(); }
  void SetValue(TValue aValue) { FValue.store(aValue); }

  void SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const override {
    TNumericThreshold::SaveThreshold(aMemIniFile, aSection);
    if constexpr (std::is_floating_point_v<TValue>)
      aMemIniFile.WriteFloat(aSection, "Value", Value());
    else
      aMemIniFile.WriteInt64(aSection, "Value", Value());
  }
  void LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) override {
    TNumericThreshold::LoadThreshold(aMemIniFile, aSection);
    if constexpr (std::is_floating_point_v<TValue>)
      SetValue(aMemIniFile.ReadFloat(aSection, "Value", Value()));
    else
      SetValue(aMemIniFile.ReadInt64(aSection, "Value", Value()));
  }
  // The limit is copied only from a threshold of the same kind.
  void Assign(const TThreshold& aSource) override {
    TNumericThreshold::Assign(aSource);
    if (auto source = dynamic_cast<const TValueThreshold*>(&aSource)) SetValue(source->Value());
  }
  std::unique_ptr<TThreshold> NewInstance(TParameter* aOwner) const override { return std::make_unique<TSelf>(aOwner); }

 private:
  std::atomic<TValue> FValue{0};
};

std::string DirectionName(TNumericThreshold::TDirection aDirection);
// "↓", "↑".
std::string DirectionArrow(TNumericThreshold::TDirection aDirection);
// "<", ">".
std::string DirectionSign(TNumericThreshold::TDirection aDirection);

KM_RESOURCESTRING_EXTERN(SDirectionDown);
KM_RESOURCESTRING_EXTERN(SDirectionUp);

}  // namespace km
