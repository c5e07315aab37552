/*
 * Supplies the OPC server's shared helpers: running a call on the main thread, result texts,
 * parameter quality, time conversion, relative HDA times and name masks. A relative time is cut
 * down from the current time by its keyword and then shifted offset by offset on a wall clock
 * without a zone. Masks are compared as folded code points, so a multi-byte letter counts as one
 * character. The helpers keep no state between calls.
 */
#include "servers/OPCUtilsUnit.h"

#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "comm/OPCInterfacesUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace km {

HRESULT OPCCallOnMainThread(const std::function<HRESULT()>& aCall) {
  // The guard sits inside what is handed to Synchronize, so an exception becomes a result code on
  // the thread that threw it. bad_alloc is caught first because it also derives from
  // std::exception.
  auto guarded = [&]() -> HRESULT {
    try {
      return aCall();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const std::exception&) {
      return E_FAIL;
    }
  };
  IMainThreadDispatcher& main = MainThread();
  if (main.IsMainThread()) return guarded();
  // Remains E_FAIL if the dispatcher returns without having run the call. The lambda writes to
  // this local by reference, so it must not run after Synchronize has returned.
  HRESULT result = E_FAIL;
  main.Synchronize([&] { result = guarded(); });
  return result;
}

// ---- Error texts ------------------------------------------------------------------------------

std::string OPCErrorText(HRESULT aCode) {
  // Compared as unsigned because codes from 0x80000000 up do not fit a signed 32-bit case label.
  // The texts listed here keep their full stop, while the system's texts further down lose
  // trailing stops, spaces and control characters.
  switch (static_cast<uint32_t>(aCode)) {
    case 0x0004000Du:
      return "The server does not support the requested data rate but will use the closest available rate.";
    case 0x0004000Eu: return "A value passed to WRITE was accepted but the output was clamped.";
    case 0x0004000Fu: return "The operation cannot be completed because the object still has references that exist.";
    case 0x00040200u: return "The condition has already been acknowleged.";
    case 0x00040201u: return "The buffer time parameter was invalid.";
    case 0x00040202u: return "The max size parameter was invalid.";
    case 0xA0510101u: return "DA2 server is down due to user settings.";
    case 0xA0510102u: return "HDA server is down due to user settings.";
    case 0xA0510103u: return "AE server is down due to user settings.";
    case 0xA0510201u: return "Object is inaccessible for logged user.";
    case 0xC0040001u: return "The value of the handle is invalid.";
    case 0xC0040004u:
      return "The server cannot convert the data between the requested data type and the canonical data type.";
    case 0xC0040005u: return "The requested operation cannot be done on a public group.";
    case 0xC0040006u: return "The Items AccessRights do not allow the operation.";
    case 0xC0040007u: return "The item is no longer available in the server address space.";
    case 0xC0040008u: return "The item definition does not conform to the server's syntax.";
    case 0xC0040009u: return "The filter string was not valid.";
    case 0xC004000Au: return "The item's access path is not known to the server.";
    case 0xC004000Bu: return "The value was out of range.";
    case 0xC004000Cu: return "Duplicate name not allowed.";
    case 0xC0040010u: return "The server's configuration file is an invalid format.";
    case 0xC0040011u: return "The server could not locate the requested object.";
    case 0xC0040203u: return "The server does not recognise the passed property ID.";
    case 0xC0040204u: return "The time does not match the latest active time.";
    case 0xC0040205u: return "A refresh is currently in progress.";
    case 0xC0040206u: return "Information is not available.";
    default: break;
  }
  // The system's own codes have the layer's texts, cut as a message table's text is.
  std::string text = SystemResultText(aCode);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < 33 || text.back() == '.')) text.pop_back();
  return text;
}

// ---- Quality ------------------------------------------------------------------------------------

uint8_t OPCParameterQuality(const TParameter& aParameter) {
  // The first test that applies decides, so the order matters: a correct value wins over
  // everything, and an inactive parameter is reported as such even when its device is down. The
  // last two results differ in whether the device has a data timestamp yet; 0 means it has none.
  if (aParameter.IsCorrect()) return 0xC0;
  if (!aParameter.IsActive()) return 0x04;
  const TDevice* device = aParameter.OwnerDevice();
  if (device == nullptr || !device->IsExchangeUp()) return 0x1C;
  if (device->CurrentDataTimestamp() != 0) return 0x00;
  return 0x20;
}

// ---- Times --------------------------------------------------------------------------------------

int64_t LocalDateTimeToFileTime(TDateTime aLocal) { return UnixMsToFileTime(LocalDateTimeToUnixMs(aLocal)); }

TDateTime FileTimeToLocalDateTime(int64_t aFileTime) { return UnixMsToLocalDateTime(FileTimeToUnixMs(aFileTime)); }

int64_t RoundToWholeSecondsMs(int64_t aUnixMs) { return RoundMsToWholeSecondMs(aUnixMs); }

int64_t UnixMsToOPCFileTime(int64_t aUnixMs) {
  // Straight to UTC: a detour through the local time would move the autumn's repeated hour.
  return UnixMsToFileTime(RoundToWholeSecondsMs(aUnixMs));
}

namespace {

// Wall-clock milliseconds (no zone) of the local date and time, and back.
struct TWallClock {
  int64_t Ms = 0;

  // False when the product or the sum leaves 64 bits. A failed addition still stores the wrapped
  // value in Ms, so the clock must be dropped after a false.
  bool AddMs(int64_t aCount, int64_t aUnitMs) {
    int64_t delta = 0;
    return !__builtin_mul_overflow(aCount, aUnitMs, &delta) && !__builtin_add_overflow(Ms, delta, &Ms);
  }
  // Calendar months; a day past the new month's end becomes its last day.
  bool AddMonths(int64_t aMonths) {
    TDateParts parts = DecodeDateTime(UnixMsToDateTime(Ms));
    // Counts months from year 0, so that one division gives year and month back. 31 January 2023
    // plus 1 month: 2023 * 12 + 0 + 1 = 24277, which is year 2023, remainder 1, hence February,
    // and day 31 becomes 28. The limits below keep the year within 1 to 9999.
    const int64_t month = static_cast<int64_t>(parts.Year) * 12 + (parts.Month - 1) + aMonths;
    if (month < 12 || month >= 10000 * 12) return false;
    parts.Year = static_cast<int>(month / 12);
    parts.Month = static_cast<int>(month % 12) + 1;
    parts.Day = std::min(parts.Day, DaysInAMonth(parts.Year, parts.Month));
    Ms = DateTimeToUnixMs(EncodeDateTime(parts));
    return true;
  }
};

// 32-bit arithmetic of a product, as the day, week and year offsets are computed.
int64_t Wrap32(int64_t aCount, int32_t aFactor) {
  // Multiplies unsigned, where overflow is defined, and keeps the low 32 bits. A count of
  // 200000000 with factor 24 gives 4800000000, which wraps to 505032704.
  const uint32_t product = static_cast<uint32_t>(static_cast<uint64_t>(aCount) * static_cast<uint32_t>(aFactor));
  return static_cast<int32_t>(product);
}

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' '; }
bool IsUnitChar(char c) { return c == 'S' || c == 'M' || c == 'H' || c == 'D' || c == 'W' || c == 'O' || c == 'Y'; }

// The base instant of a keyword; false for a word that is none.
bool KeywordBase(const std::string& aKeyword, const TDateParts& aNow, TDateParts& aBase) {
  // Each longer keyword clears one more field on the way down: at 14:35:20.500, MINUTE gives
  // 14:35:00.000 and HOUR gives 14:00:00.000. WEEK stops at midnight like DAY; the caller moves it
  // back to Monday. An empty keyword is refused, so an offset alone is no time.
  aBase = aNow;
  if (aKeyword == "NOW") return true;
  if (aKeyword == "SECOND") {
    aBase.Millisecond = 0;
    return true;
  }
  if (aKeyword == "MINUTE" || aKeyword == "HOUR" || aKeyword == "DAY" || aKeyword == "WEEK" || aKeyword == "MONTH" ||
      aKeyword == "YEAR") {
    aBase.Millisecond = 0;
    aBase.Second = 0;
    if (aKeyword == "MINUTE") return true;
    aBase.Minute = 0;
    if (aKeyword == "HOUR") return true;
    aBase.Hour = 0;
    if (aKeyword == "DAY" || aKeyword == "WEEK") return true;
    aBase.Day = 1;
    if (aKeyword == "MONTH") return true;
    aBase.Month = 1;
    return true;
  }
  return false;
}

// Longer texts are no relative time: refused before any work.
constexpr size_t kMaxHDATimeText = 256;

}  // namespace

// Reads a keyword followed by offsets, in upper or lower case. On Thursday, "week+1d8h" starts
// from midnight, goes back 3 days to Monday, then adds 24 and 8 hours, giving Tuesday 08:00.
// Offsets apply from left to right, which matters for months: from 31 January, "+1MO+1D" gives 1
// March, "+1D+1MO" also 1 March, but "-1D+1MO" ends on the last of February. aDateTime is written
// only on success.
bool ParseOPCHDATime(std::string_view aText, TDateTime& aDateTime, TDateTime aNow) {
  if (aText.size() > kMaxHDATimeText) return false;
  try {
    const std::string text = UpperCaseASCII(Trim(aText));
    const size_t sign = text.find_first_of("+-");
    const size_t offsets = sign == std::string::npos ? text.size() : sign;
    const std::string keyword = Trim(std::string_view(text).substr(0, offsets));
    TDateParts base;
    if (!KeywordBase(keyword, DecodeDateTime(aNow), base)) return false;
    TWallClock time{DateTimeToUnixMs(EncodeDateTime(base))};
    // Weeks begin on Monday.
    if (keyword == "WEEK") time.Ms -= (DayOfTheWeek(aNow) - 1) * MSecsPerDay;
    size_t position = offsets;
    while (position < text.size()) {
      // A number run takes signs and spaces along, so "1D +2H" splits into "1", "D", " +2" and
      // "H". A later offset may omit its sign and is then added, even after a negative one:
      // "-1D2H" goes back 22 hours.
      size_t end = position;
      while (end < text.size() && IsNumberChar(text[end])) ++end;
      int64_t count = 0;
      if (!TryStrToInt64(Trim(std::string_view(text).substr(position, end - position)), count)) return false;
      position = end;
      while (end < text.size() && IsUnitChar(text[end])) ++end;
      // The whole run of unit letters is one unit, which is how "MO" is told from "M".
      const std::string unit = text.substr(position, end - position);
      position = end;
      bool ok = true;
      if (unit == "S")
        ok = time.AddMs(count, 1000);
      else if (unit == "M")
        ok = time.AddMs(count, 60 * 1000);
      else if (unit == "H")
        ok = time.AddMs(count, 60 * 60 * 1000);
      else if (unit == "D")
        ok = time.AddMs(Wrap32(count, 24), 60 * 60 * 1000);
      else if (unit == "W")
        ok = time.AddMs(Wrap32(count, 7), MSecsPerDay);
      else if (unit == "MO")
        ok = time.AddMonths(count);
      else if (unit == "Y")
        ok = time.AddMonths(Wrap32(count, 12));
      // Any other unit (none, "MS", ...) leaves the time as it is.
      if (!ok) return false;
    }
    const TDateTime result = UnixMsToDateTime(time.Ms);
    // Millisecond offsets check only for 64-bit overflow, so the calendar range is tested on the
    // final time.
    const int year = DecodeDateTime(result).Year;
    if (year < 1 || year > 9999) return false;
    aDateTime = result;
    return true;
  } catch (const std::invalid_argument&) {
    // A date the calendar cannot hold.
    return false;
  }
}

bool ParseOPCHDATime(std::string_view aText, TDateTime& aDateTime) { return ParseOPCHDATime(aText, aDateTime, Now()); }

// ---- Masks --------------------------------------------------------------------------------------

namespace {

// Code points of UTF-8 text (a broken sequence counts byte by byte), folded to lower case for
// the Latin and Cyrillic letters the program's names use.
std::vector<char32_t> FoldedCodePoints(std::string_view aText) {
  std::vector<char32_t> result;
  result.reserve(aText.size());
  for (size_t i = 0; i < aText.size();) {
    const auto lead = static_cast<unsigned char>(aText[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one.
    // For the bytes D0 96 the length is 2, the lead keeps 0x10, and 0x10 << 6 | 0x16 gives 0x416,
    // folded below to 0x436.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = lead;
    if (length > 1 && i + length <= aText.size()) {
      c = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(aText[i + k]);
        if ((next & 0xC0) != 0x80) {
          length = 0;
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
    } else if (length != 1) {
      length = 0;
    }
    // A broken or cut-off sequence yields its lead byte alone and advances by one, so the
    // following bytes are examined afresh.
    if (length == 0) {
      c = lead;
      length = 1;
    }
    if (c >= U'A' && c <= U'Z')
      c += 0x20;
    else if (c >= 0x410 && c <= 0x42F)
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
      c += 0x50;
    result.push_back(c);
    i += length;
  }
  return result;
}

// Where the set that starts at aMask[aOpen] ('[') ends (the index of its ']'), or npos when it
// is never closed (the '[' is then an ordinary character).
size_t SetEnd(const std::vector<char32_t>& aMask, size_t aOpen) {
  // A ']' directly after the '[' is a member, not the end: "[]a]" closes at index 3 and matches
  // ']' or 'a'.
  for (size_t i = aOpen + 1; i < aMask.size(); ++i)
    if (aMask[i] == U']' && i > aOpen + 1) return i;
  return std::string::npos;
}

bool InSet(const std::vector<char32_t>& aMask, size_t aOpen, size_t aClose, char32_t aChar) {
  size_t i = aOpen + 1;
  bool negate = false;
  if (aMask[i] == U'!') {
    negate = true;
    ++i;
  }
  bool found = false;
  for (; i < aClose; ++i) {
    // A '-' forms a range only with a character on both sides inside the set; in "[a-]" it is a
    // plain member. Both ends are already folded, so "[A-F]" matches 'c'.
    if (i + 2 < aClose && aMask[i + 1] == U'-') {
      found = found || (aChar >= aMask[i] && aChar <= aMask[i + 2]);
      i += 2;
    } else {
      found = found || aChar == aMask[i];
    }
  }
  return found != negate;
}

}  // namespace

// On a mismatch the last star takes one more character and matching resumes behind it. With
// "abcbd" and "a*bd", the star first takes nothing and fails at 'c', then grows to "bc", after
// which "bd" fits. Earlier stars need no retry, since the last one can absorb whatever they would
// have.
bool MatchesMask(std::string_view aText, std::string_view aMask) {
  const std::vector<char32_t> text = FoldedCodePoints(aText);
  const std::vector<char32_t> mask = FoldedCodePoints(aMask);
  // Iterative matching with the last star to fall back to: linear in practice, never recursive.
  size_t t = 0, m = 0;
  size_t starMask = std::string::npos, starText = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      starMask = m++;
      starText = t;
      continue;
    }
    if (m < mask.size()) {
      bool matched = false;
      size_t next = m + 1;
      if (mask[m] == U'?') {
        matched = true;
      } else if (mask[m] == U'[') {
        const size_t close = SetEnd(mask, m);
        if (close != std::string::npos) {
          matched = InSet(mask, m, close, text[t]);
          // Jumps past the whole set, so a '*' or '?' inside the brackets is an ordinary member.
          next = close + 1;
        } else {
          matched = text[t] == U'[';
        }
      } else {
        matched = text[t] == mask[m];
      }
      if (matched) {
        ++t;
        m = next;
        continue;
      }
    }
    if (starMask == std::string::npos) return false;
    m = starMask + 1;
    t = ++starText;
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  // Text used up: trailing stars match nothing, so "ab*" accepts "ab", but other mask characters
  // left over mean no match.
  return m == mask.size();
}

}  // namespace km
