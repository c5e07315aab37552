/*
 * Turns the text parameters of a web query into checked values, keeps the table that maps request
 * names to handlers, and formats the date and attachment texts that go back to the client. A
 * handler found in the table gets a TWebQuery and reads it through the typed readers. These start
 * from Parameter, which gives an empty text for an absent name, and raise on text they cannot
 * convert. The table is shared between threads, so registering and finding both take its mutex.
 */
#include "servers/WebRequestsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"

#include <mutex>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SWebUnknownSliceUnit, "Неизвестная единица разбивки данных %d!");
KM_RESOURCESTRING(SWebInvalidSliceLength, "Недопустимое значение разбивки данных %d!");

std::mutex gHandlersLock;

// Does not lock by itself: the caller holds gHandlersLock. Being a local static, the table is
// built on first use, so registering does not depend on the order in which units are initialized.
std::map<std::string, TWebRequestHandler>& Handlers() {
  static std::map<std::string, TWebRequestHandler> handlers;
  return handlers;
}

}  // namespace

TWebQuery::TWebQuery(std::vector<std::pair<std::string, std::string>> aParameters, TUserPtr aUser, std::string aClient)
    : FParameters(std::move(aParameters)), FUser(std::move(aUser)), FClient(std::move(aClient)) {}

std::string TWebQuery::Parameter(std::string_view aName) const {
  for (const auto& [name, value] : FParameters)
    if (SameText(name, aName)) return value;
  return {};
}

// Tells a parameter sent with an empty value from an absent one, which Parameter returns alike.
bool TWebQuery::HasParameter(std::string_view aName) const {
  for (const auto& [name, value] : FParameters)
    if (SameText(name, aName)) return true;
  return false;
}

void RegisterWebRequestHandler(const std::string& aName, TWebRequestHandler aHandler) {
  std::lock_guard lock(gHandlersLock);
  Handlers()[aName] = std::move(aHandler);
}

TWebRequestHandler FindWebRequestHandler(const std::string& aName) {
  std::lock_guard lock(gHandlersLock);
  auto it = Handlers().find(aName);
  // The copy is made under the lock, so the handler later runs without it and a new registration
  // cannot change it midway.
  return it == Handlers().end() ? TWebRequestHandler() : it->second;
}

namespace {

// The conversions' messages quote the text as given: the answer escapes it.
[[noreturn]] void NotA(const char* aWhat, const std::string& aText) {
  throw std::invalid_argument(Format("'%s' is not a valid %s", aText.c_str(), aWhat));
}

// On false, aValue may be unset or hold only the leading digits.
bool Digits(std::string_view aText, size_t aFrom, size_t aCount, int& aValue) {
  if (aFrom + aCount > aText.size()) return false;
  aValue = 0;
  for (size_t i = aFrom; i < aFrom + aCount; ++i) {
    if (aText[i] < '0' || aText[i] > '9') return false;
    aValue = aValue * 10 + (aText[i] - '0');
  }
  return true;
}

}  // namespace

TGUID WebRequestGUID(const TWebQuery& aQuery, std::string_view aName) {
  const std::string text = aQuery.Parameter(aName);
  TGUID guid;
  // 38 is 36 characters plus two braces; other lengths are refused before the conversion is tried.
  if (text.size() != 38 || text.front() != '{' || !TryStringToGUID(text, guid)) NotA("GUID", text);
  return guid;
}

TDateTime WebRequestDateTime(const TWebQuery& aQuery, std::string_view aName) {
  const std::string text = aQuery.Parameter(aName);
  if (text.empty()) return 0;
  int year, month, day, hour = 0, minute = 0;
  // The length is tested before the separators are indexed.
  bool ok = text.size() <= 16 && Digits(text, 0, 4, year) && text.size() >= 10 && text[4] == '-' &&
            Digits(text, 5, 2, month) && text[7] == '-' && Digits(text, 8, 2, day);
  if (ok && text.size() > 10)
    ok = text.size() == 16 && (text[10] == 'T' || text[10] == ' ') && Digits(text, 11, 2, hour) && text[13] == ':' &&
         Digits(text, 14, 2, minute) && hour < 24 && minute < 60;
  TDateTime date = 0;
  // Testing ok first keeps unset date parts from being read; "2023-02-30" has the right shape and
  // fails only in TryEncodeDate.
  if (!ok || !TryEncodeDate(year, month, day, date)) NotA("date and time", text);
  return date + EncodeTime(hour, minute, 0, 0);
}

int64_t WebRequestInteger(const TWebQuery& aQuery, std::string_view aName, std::optional<int64_t> aDefault) {
  const std::string text = aQuery.Parameter(aName);
  // The default replaces only empty text; malformed text still raises.
  if (text.empty() && aDefault) return *aDefault;
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) NotA("integer value", text);
  return value;
}

int64_t WebSliceLength(int64_t aChunkType, int64_t aChunkValue) {
  static constexpr int64_t kUnitSeconds[] = {1, 60, 3600, 86400, 604800};
  if (aChunkType < 0 || aChunkType > 4)
    throw std::invalid_argument(LoadResStringFormat(SWebUnknownSliceUnit, {aChunkType}));
  // As long as the longest span a window takes, in any unit: a summary's own slice, as its page
  // shows it, is always one the page can ask for.
  if (aChunkValue < 0 || aChunkValue > MaxTimeSpanMs / (kUnitSeconds[aChunkType] * 1000))
    throw std::invalid_argument(LoadResStringFormat(SWebInvalidSliceLength, {aChunkValue}));
  // The check above divided the limit, so this product cannot overflow: type 4, value 2 gives 2 *
  // 604800 * 1000 = 1209600000.
  return aChunkValue * kUnitSeconds[aChunkType] * 1000;
}

void RegisterWebRequestsTexts() {
  AddEnglishResourceStrings({
      {&SWebUnknownSliceUnit, "Unknown data chunk unit %d!"},
      {&SWebInvalidSliceLength, "Invalid data chunk value %d!"},
  });
}

// "nn" is minutes, since "mm" is the month; seconds are dropped.
std::string WebFormDateTime(TDateTime aValue) { return FormatDateTime("yyyy-mm-dd\"T\"hh:nn", aValue); }

std::string WebContentDisposition(const std::string& aFileName) {
  std::string fallback, encoded;
  static const char* const hex = "0123456789ABCDEF";
  for (char ch : aFileName) {
    // Unsigned, so bytes from 0x80 up do not become negative in the comparisons and the hex index.
    const auto c = static_cast<unsigned char>(ch);
    fallback += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : ch;
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
    if (plain) {
      encoded += ch;
    } else {
      encoded += '%';
      // High half first: byte 0xD0 gives "%D0".
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace km
