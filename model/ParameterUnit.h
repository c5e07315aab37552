#pragma once
// The abstract base of every parameter (one value a device reads or computes) and the registry
// through which the device-file loader re-creates parameters of the right class.
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "base/OwnedListUnit.h"
#include "base/SharedValue.h"
#include "model/StatisticDataUnit.h"
#include "model/StatusTexts.h"
#include "model/VisualDelegateUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class IDoubleParameter;
class IIntegerParameter;
class TChannel;
class TDevice;
class TMemIniFile;
class TThreshold;

// The threshold class that fits a parameter's value kind.
enum class TThresholdClass { None, Double, Integer };

// The error flag and texts of one poll come from TStatusTexts.
class TParameter : public TVisualObject, public TStatusTexts {
 public:
  // New random GUID, the given owner (the parameter is not added to its list), Active true.
  explicit TParameter(TChannel* aOwner);
  // Frees the thresholds in list order, then calls Deattach on the delegates from last to first.
  ~TParameter() override;

  TGUID GetGUID() const override { return FGUID; }
  bool VisualLeaf() const override { return true; }
  // Whether the value comes from the device rather than from a formula (a TMeasuredParameter):
  // every poll sorts its parameters so, and a call is cheaper than a cast.
  virtual bool Measured() const { return false; }
  // The parameter as one with a floating-point or an integer value; nullptr when it is not one.
  // Every live row asks each parameter: the value classes answer without a cast.
  virtual const IDoubleParameter* AsDoubleParameter() const;
  virtual const IIntegerParameter* AsIntegerParameter() const;
  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aGUID) { FGUID = aGUID; }
  // Replaces only the first 32 bits (parameters that mirror another instance's parameter "id").
  void SetGUIDId(uint32_t aD1) { FGUID.D1 = aD1; }

  TChannel* Owner() const { return FOwner; }
  void SetOwner(TChannel* aOwner) { FOwner = aOwner; }
  TDevice* OwnerDevice() const;
  // Position in the owner channel's list; -1 without a channel.
  int IndexInChannel() const;
  // Position among all parameters of the device, channel by channel; -1 when not found.
  int IndexInDevice() const;

  std::string Name() const { return FName.Get(); }
  void SetName(std::string aValue) { FName.Set(std::move(aValue)); }
  std::string Symbol() const { return FSymbol.Get(); }
  void SetSymbol(std::string aValue) { FSymbol.Set(std::move(aValue)); }
  std::string Description() const { return FDescription.Get(); }
  void SetDescription(std::string aValue) { FDescription.Set(std::move(aValue)); }
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  bool Dormant() const { return FDormant.load(); }
  void SetDormant(bool aValue) { FDormant.store(aValue); }
  // The owner device's data time (Unix ms); 0 without a device.
  int64_t CurrentDataTimestamp() const;

  // Owned thresholds in list order. The list changes only under the device monitor.
  const TOwnedList<TThreshold>& Thresholds() const { return FThresholds; }
  // Appends (taking ownership and becoming the owner); returns the threshold.
  TThreshold* AddThreshold(std::unique_ptr<TThreshold> aThreshold);
  TThreshold* InsertThreshold(size_t aIndex, std::unique_ptr<TThreshold> aThreshold);
  // Takes a threshold out of the list and hands it over; nullptr when it is not in the list.
  std::unique_ptr<TThreshold> ExtractThreshold(const TThreshold* aThreshold);
  void ClearThresholds();

  // Texts (computed at each read).
  virtual std::string FullName() const;
  virtual std::string ShortName() const;
  virtual std::string InvariantValueString() const = 0;
  virtual std::string ValueString() const = 0;
  std::string OPCName() const;
  std::string FullPath() const;
  std::string ShortPath() const;
  std::string Label() const;
  std::string ValueAndShortName() const;
  std::string ValueLabel() const;
  std::string MeasureFieldName() const;
  std::string CommentFieldName() const;
  // Statistic columns (database module): "[name] REAL" or "[name] INT64" by the value kind
  // (empty for a parameter of neither kind), "[name] TEXT"; the comment pair of a row; the
  // columns added to the owner device's table.
  std::string MeasureFieldSQLSchema() const;
  std::string CommentFieldSQLSchema() const;
  TFieldData CommentFieldData(const std::string& aValue) const;
  void AddColumns();
  void DropColumns() {}

  // Part of the device's fixed structure: names may not be edited.
  virtual bool Fixed() const = 0;
  virtual bool Fluid() const { return !Fixed(); }
  virtual bool Deletable() const = 0;

  virtual void DropErrors();
  virtual void DropWarnings();
  virtual void DropInfos();
  // A new threshold of the class that fits the parameter, owned by it but not in its list.
  virtual std::unique_ptr<TThreshold> CreateThreshold() = 0;
  virtual void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  virtual void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // Copies the settings (never the GUID) and appends copies of the source's thresholds.
  virtual void Assign(const TParameter& aSource);
  // The virtual constructor: a new object of the same class, owned by aOwner (not in its list).
  virtual std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const = 0;
  // The class's identifier in the device file.
  virtual TGUID ParameterIdentifier() const = 0;

  void InitializeParameter(const std::string& aName, const std::string& aSymbol, const std::string& aDescription);

  bool IsActive() const;
  bool IsError() const;
  bool IsExchangeUp() const;
  // The value may be shown and used.
  bool IsCorrect() const;

  // Drops errors, warnings and infos, then sets the error with the text.
  void Panic(const std::string& aErrorString);
  void SetError(const std::string& aErrorString);

  void DropThresholds();
  std::vector<TThreshold*> ActiveThresholds() const;
  bool HasActiveThresholds() const;
  // The violated threshold of highest significance, the earliest on a tie; nullptr if none.
  TThreshold* MostSignificantViolatedThreshold() const;
  TThresholdClass ThresholdClass() const;
  TThreshold* FindThresholdByOPCName(const std::string& aOPCName) const;
  TThreshold* FindThreshold(const TGUID& aGUID) const;

  // Deletes this parameter's per-user chart, grid and summary window files.
  void DeleteUsersConfigFiles() const;

 protected:
  // Copies (Assign) and loads (LoadParameter) append thresholds of the fitting class.
  void AppendThresholdCopies(const TParameter& aSource);

 private:
  TGUID FGUID;
  TChannel* FOwner;
  TSharedValue<std::string> FName;
  TSharedValue<std::string> FSymbol;
  TSharedValue<std::string> FDescription;
  std::atomic<bool> FActive{true};
  std::atomic<bool> FDormant{false};
  TOwnedList<TThreshold> FThresholds;
};

// "%s (%s)" of a name and a description when both are set, else whichever is set.
std::string NameWithDescription(const std::string& aName, const std::string& aDescription);

// A class entry of the registry: identifier and virtual constructor.
struct TParameterClass {
  TGUID Identifier;
  const char* ClassName;
  std::unique_ptr<TParameter> (*Create)(TChannel* aOwner);
};

// Appends a class (its library's Register…Classes() call, once per concrete class).
void RegisterParameterClass(const TParameterClass& aClass);
// RegisterParameterClass<TKavexDoubleParameter>("TKavexDoubleParameter").
template <class T>
void RegisterParameterClass(const char* aClassName) {
  RegisterParameterClass({T::ClassIdentifier(), aClassName,
                          [](TChannel* aOwner) -> std::unique_ptr<TParameter> { return std::make_unique<T>(aOwner); }});
}
// The first registered class with that identifier; nullptr if none.
const TParameterClass* FindParameterClass(const TGUID& aIdentifier);

// Texts set and read by every parameter class.
KM_RESOURCESTRING_EXTERN(SNotAFloatingPointValue);

}  // namespace km
