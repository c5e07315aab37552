/*
 * Keeps a threshold's settings and violated state and reports changes of that state to the
 * installed journal. The judgement itself is left to derived classes, which hand their verdict to
 * ChangeViolated; only a passage between normal and violated is journalled, not every poll. The
 * switch, the significance and the state are atomics, as is the process-wide journal pointer.
 */
#include "model/ThresholdUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/ParameterUnit.h"
#include "base/StringUtils.h"

namespace km {

KM_RESOURCESTRING(SSignificanceLow, "Низкая");
KM_RESOURCESTRING(SSignificanceMedium, "Средняя");
KM_RESOURCESTRING(SSignificanceHigh, "Высокая");
KM_RESOURCESTRING(SSignificanceWord, "значимость");

namespace {
// Not owned: storing another pointer deletes nothing, so a journal must stay alive for as long as
// thresholds may report to it.
std::atomic<IThresholdJournal*> GlobalThresholdJournal{nullptr};
}

void SetThresholdJournal(IThresholdJournal* aJournal) { GlobalThresholdJournal.store(aJournal); }
IThresholdJournal* ThresholdJournal() { return GlobalThresholdJournal.load(); }

std::string SignificanceName(TThreshold::TSignificance aSignificance) {
  switch (aSignificance) {
    case TThreshold::TSignificance::Low: return LoadResString(SSignificanceLow);
    case TThreshold::TSignificance::Medium: return LoadResString(SSignificanceMedium);
    case TThreshold::TSignificance::High: return LoadResString(SSignificanceHigh);
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer; it gets an
  // empty name.
  return {};
}

std::string SignificanceMarks(TThreshold::TSignificance aSignificance) {
  switch (aSignificance) {
    case TThreshold::TSignificance::Low: return "!";
    case TThreshold::TSignificance::Medium: return "!!";
    case TThreshold::TSignificance::High: return "!!!";
  }
  return {};
}

TThreshold::TThreshold(TParameter* aOwner) : FGUID(TGUID::NewGUID()), FOwner(aOwner) {}

int TThreshold::Index() const { return FOwner ? IndexOfOwned(FOwner->Thresholds(), this) : -1; }

std::string TThreshold::OPCName() const { return Format("(%d) %s ", Index(), Description().c_str()); }

void TThreshold::SaveThreshold(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteBool(aSection, "Active", Active());
  aMemIniFile.WriteEnumeration(aSection, "Significance", Significance());
}

void TThreshold::LoadThreshold(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  SetSignificance(aMemIniFile.ReadEnumeration(aSection, "Significance", Significance(), TSignificance::High));
}

void TThreshold::Assign(const TThreshold& aSource) {
  SetActive(aSource.Active());
  SetSignificance(aSource.Significance());
}

void TThreshold::ChangeViolated(bool aViolated) {
  // The exchange stores the new state and yields the old one in a single step, so of two
  // simultaneous calls with the same verdict only one sees a change. The verdicts true, true,
  // false on a normal threshold give one violated and one normalized entry. The state is stored
  // even without an owner or journal.
  bool old = FViolated.exchange(aViolated);
  if (old == aViolated || !FOwner) return;
  // Loaded once, so the null test and the call use the same journal even if another is installed
  // in between.
  IThresholdJournal* journal = ThresholdJournal();
  if (!journal) return;
  if (aViolated)
    journal->JournalParameterThresholdViolated(*FOwner, *this);
  else
    journal->JournalParameterThresholdNormalized(*FOwner, *this);
}

// The English twins of this module's texts.
void RegisterThresholdTexts() {
  AddEnglishResourceStrings({
      {&SSignificanceLow, "Low"},
      {&SSignificanceMedium, "Medium"},
      {&SSignificanceHigh, "High"},
      {&SSignificanceWord, "significance"},
  });
}

}  // namespace km
