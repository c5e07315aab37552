#pragma once
// A named group of parameters inside a device.
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "base/OwnedListUnit.h"
#include "base/SharedValue.h"
#include "model/StatisticDataUnit.h"
#include "model/StatusTexts.h"
#include "model/VisualDelegateUnit.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TDevice;
class TMemIniFile;
class TParameter;
class TThreshold;

// The error flag and texts of one poll come from TStatusTexts.
class TChannel : public TVisualObject, public TStatusTexts {
 public:
  // New random GUID, the given owner (not added to its list), Active true.
  explicit TChannel(TDevice* aOwner);
  // Frees the parameters in list order, then calls Deattach on the delegates from last to first.
  ~TChannel() override;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aGUID) { FGUID = aGUID; }
  void SetGUIDId(uint32_t aD1) { FGUID.D1 = aD1; }
  TDevice* Owner() const { return FOwner; }
  void SetOwner(TDevice* aOwner) { FOwner = aOwner; }
  // Position in the device's list; -1 without a device.
  int Index() const;

  std::string Name() const { return FName.Get(); }
  void SetName(std::string aValue) { FName.Set(std::move(aValue)); }
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  bool Dormant() const { return FDormant.load(); }
  void SetDormant(bool aValue) { FDormant.store(aValue); }

  // Owned parameters in display and file order. The list changes only under the device monitor.
  const TOwnedList<TParameter>& Parameters() const { return FParameters; }
  // Appends (taking ownership and becoming the owner); returns the parameter.
  TParameter* AddParameter(std::unique_ptr<TParameter> aParameter);
  TParameter* InsertParameter(size_t aIndex, std::unique_ptr<TParameter> aParameter);
  // Takes a parameter out of the list and hands it over; nullptr when it is not in the list.
  std::unique_ptr<TParameter> ExtractParameter(const TParameter* aParameter);
  // The parameters that are measured (TMeasuredParameter), in order.
  std::vector<TParameter*> MeasuredParameters() const;
  // The parameters computed by formulas (every parameter that is not measured), in order.
  std::vector<TParameter*> CalculatedParameters() const;

  std::string OPCName() const;
  std::string CommentFieldName() const;
  // Statistic column (database module).
  std::string CommentFieldSQLSchema() const;
  TFieldData CommentFieldData(const std::string& aValue) const;
  void AddColumn();
  void DropColumns();
  std::string FullPath() const;
  std::string ShortPath() const;

  bool IsActive() const;
  bool IsError() const;
  bool AreAllMeasuredParametersInError() const;
  void DropErrors();
  void DropWarnings();
  void DropInfos();
  void DropThresholds();
  void Panic(const std::string& aErrorString);

  // The first of its parameters (or of their thresholds) with that GUID; nullptr if none.
  TParameter* FindParameter(const TGUID& aGUID) const;
  TThreshold* FindThreshold(const TGUID& aGUID) const;

  void SaveChannel(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  void LoadChannel(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // Copies Name and Active, then appends copies (new GUIDs) of the source's measured parameters
  // and then of its calculated ones.
  virtual void Assign(const TChannel& aSource);
  // The virtual constructor.
  virtual std::unique_ptr<TChannel> NewInstance(TDevice* aOwner) const;

  // Deletes the per-user window files of the channel and of its parameters.
  void DeleteUsersConfigFiles() const;

 protected:
  void AppendVisualChildren(std::vector<TVisualObject*>& aChildren) const override;
  TVisualObject* VisualParent() const override;

 private:
  TGUID FGUID;
  TDevice* FOwner;
  TSharedValue<std::string> FName;
  std::atomic<bool> FActive{true};
  std::atomic<bool> FDormant{false};
  TOwnedList<TParameter> FParameters;
};

// Default channel names of device classes.
KM_RESOURCESTRING_EXTERN(SChannel);
KM_RESOURCESTRING_EXTERN(SChannel1);
KM_RESOURCESTRING_EXTERN(SChannel2);

}  // namespace km
