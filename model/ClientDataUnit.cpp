/*
 * Turns the fields of a radio client's record into display text and sorts lists of shared records
 * by time or address. The member that formats the time only supplies the current clock to a free
 * function, so the day rules depend on nothing but their two arguments.
 */
#include "model/ClientDataUnit.h"

#include "base/DateUtils.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "platform/Clock.h"
#include "platform/ResourceString.h"

#include <algorithm>

namespace km {

KM_RESOURCESTRING(SUnknownClientDevice, "Неизвестный прибор");

KM_RESOURCESTRING(SPercentUnit, "%");

void RegisterClientDataTexts() {
  AddEnglishResourceStrings({
      {&SUnknownClientDevice, "Unknown device"},
  });
}

std::string TClientData::CommonName() const { return LoadResString(SUnknownClientDevice); }

std::string FormatClientDataDateTime(int64_t aTimestamp, int64_t aNowUnixMs) {
  const TDateTime value = UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aTimestamp));
  std::string result = FormatDateTime("hh:nn:ss", value);
  // A value of the day count's origin has no date part.
  if (DateOf(value) == 0) return result;
  // Both times are decoded as local, so "today" is the local day, not the UTC one. The tests below
  // go from narrowest to widest: with now on 15.03.2024, a record of 09.03.2024 gets " (09)", one
  // of 09.02.2024 " (09.02)" and one of 09.02.2023 " (09.02.2023)".
  const TDateParts when = DecodeDateTime(value);
  const TDateParts now = DecodeDateTime(UnixMsToLocalDateTime(aNowUnixMs));
  if (when.Year == now.Year && when.Month == now.Month && when.Day == now.Day) return result;
  if (when.Year == now.Year && when.Month == now.Month) return result + Format(" (%.2d)", when.Day);
  if (when.Year == now.Year) return result + Format(" (%.2d.%.2d)", when.Day, when.Month);
  return result + " (" + FormatDateTime("dd.mm.yyyy", value) + ")";
}

std::string TClientData::FormatDateTime() const { return FormatClientDataDateTime(Timestamp, NowUnixMs()); }

std::string TClientData::FormatBattery() const {
  return Format("%u %s", static_cast<unsigned>(Battery), LoadResString(SPercentUnit).c_str());
}

std::string TClientData::FormatSignal() const { return Format("%d %s", Signal, LoadResString(SUnitsDBM).c_str()); }

// Both references are dereferenced unchecked, so a list to be sorted must hold no null record.
bool ClientDataTimestampLess(const TClientDataRef& aLeft, const TClientDataRef& aRight) {
  return aLeft->Timestamp < aRight->Timestamp;
}

bool ClientDataAddressLess(const TClientDataRef& aLeft, const TClientDataRef& aRight) {
  return aLeft->Address < aRight->Address;
}

// Stable: records with equal times keep their previous order, so sorting by time and then by
// address leaves each address's records oldest first.
void SortClientDataByTimestamp(std::vector<TClientDataRef>& aClientDatas) {
  std::stable_sort(aClientDatas.begin(), aClientDatas.end(), ClientDataTimestampLess);
}

void SortClientDataByAddress(std::vector<TClientDataRef>& aClientDatas) {
  std::stable_sort(aClientDatas.begin(), aClientDatas.end(), ClientDataAddressLess);
}

}  // namespace km
