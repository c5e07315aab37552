#pragma once
// A limit on a numeric parameter with an on/off switch and a significance; after every poll it
// judges the parameter's new value and keeps a violated state.
#include "model/GUIDAbleUnit.h"
#include "base/LanguageManagerUnit.h"

#include <atomic>
#include <memory>
#include <string>

namespace km {

class TMemIniFile;
class TParameter;

class TThreshold : public IGUIDAble {
 public:
  enum class TSignificance : int { Low = 0, Medium = 1, High = 2 };

  // New random GUID, the given owner (not added to its list), Active true, Low, not violated.
  explicit TThreshold(TParameter* aOwner);
  ~TThreshold() override = default;
  TThreshold(const TThreshold&) = delete;
  TThreshold& operator=(const TThreshold&) = delete;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aGUID) { FGUID = aGUID; }
  TParameter* Owner() const { return FOwner; }
  void SetOwner(TParameter* aOwner) { FOwner = aOwner; }
  // Position in the owner's list; -1 without an owner.
  int Index() const;
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  TSignificance Significance() const { return FSignificance.load(); }
  void SetSignificance(TSignificance aValue) { FSignificance.store(aValue); }
  bool Violated() const { return FViolated.load(); }
  // Clears the violated state without a journal entry.
  void DropViolated() { FViolated.store(false); }

  virtual std::string Description() const = 0;
  virtual std::string SummaryDescription() const = 0;
  virtual std::string SymbolicDescription() const = 0;
  virtual std::string SMSDescription() const = 0;
  virtual std::string CommanLineDescription() const = 0;
  virtual std::string ChartLabel() const = 0;
  // "(%d) %s " of Index and Description, ending with a blank.
  std::string OPCName() const;

  // Judges the owner's current value (after a poll, under the device monitor) and journals
  // the moments of violation and of return to normal.
  virtual void Proceed() = 0;
  virtual void SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const;
  virtual void LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection);
  // Copies the settings; never the GUID or the violated state.
  virtual void Assign(const TThreshold& aSource);
  // A new threshold of the same class owned by aOwner (not in its list).
  virtual std::unique_ptr<TThreshold> NewInstance(TParameter* aOwner) const = 0;

 protected:
  // Sets the state and journals a change (steps 2 and 3 of the judgement).
  void ChangeViolated(bool aViolated);

 private:
  TGUID FGUID;
  TParameter* FOwner;
  std::atomic<bool> FActive{true};
  std::atomic<TSignificance> FSignificance{TSignificance::Low};
  std::atomic<bool> FViolated{false};
};

// Where threshold changes are journalled; the journal installs itself at start. Without one
// the changes are only kept in the threshold's state.
class IThresholdJournal {
 public:
  virtual ~IThresholdJournal() = default;
  virtual void JournalParameterThresholdViolated(TParameter& aParameter, TThreshold& aThreshold) = 0;
  virtual void JournalParameterThresholdNormalized(TParameter& aParameter, TThreshold& aThreshold) = 0;
};
void SetThresholdJournal(IThresholdJournal* aJournal);
IThresholdJournal* ThresholdJournal();

std::string SignificanceName(TThreshold::TSignificance aSignificance);
// "!", "!!", "!!!".
std::string SignificanceMarks(TThreshold::TSignificance aSignificance);

KM_RESOURCESTRING_EXTERN(SSignificanceLow);
KM_RESOURCESTRING_EXTERN(SSignificanceMedium);
KM_RESOURCESTRING_EXTERN(SSignificanceHigh);
KM_RESOURCESTRING_EXTERN(SSignificanceWord);

}  // namespace km
