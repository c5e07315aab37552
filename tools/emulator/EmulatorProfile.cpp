/*
 * Turns an INI profile into the starting state of an emulated instrument. ReadProfile finds and
 * loads the text, and ApplyProfile feeds its sections to the instrument: identification, memory
 * bytes, the statistic area, the clock and the write hooks. Places are written as an area letter
 * and a hexadecimal address, which ParseLocation checks for the sections and for ApplySet alike.
 * Malformed values raise std::invalid_argument with the offending text or place, and what was
 * applied before the error stays applied.
 */
#include "tools/emulator/EmulatorProfile.h"

#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace km::emulator {

namespace {

constexpr size_t kMaxProfileSize = 1 << 20;
// The most bytes one generated area (a pattern, a fill) may have.
constexpr unsigned long kMaxGenerated = 1ul << 20;

// Accepts a whole unsigned number from 0 to aMax, with an optional 0x prefix in base 16. Comparing
// the characters used with the text length rejects leftovers such as "12x".
unsigned long ParseNumber(std::string aText, int aBase, unsigned long aMax, const std::string& aWhat) {
  aText = Trim(aText);
  if (aBase == 16 && (aText.rfind("0x", 0) == 0 || aText.rfind("0X", 0) == 0)) aText.erase(0, 2);
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(aText, &used, aBase);
  } catch (const std::exception&) {
    used = 0;
  }
  // The empty check must come first, since it guards aText[0] and since empty text would otherwise
  // match a used count of 0. Signs are refused because std::stoul takes "-1" and wraps it to a
  // huge value.
  if (aText.empty() || aText[0] == '-' || aText[0] == '+' || used != aText.size() || value > aMax)
    throw std::invalid_argument("bad " + aWhat + ": " + aText);
  return value;
}

TEmulatedInstrument::TBytes ParseHex(const std::string& aText, const std::string& aWhere) {
  auto bytes = ParseHexBytes(Trim(aText));
  if (!bytes) throw std::invalid_argument("bad bytes in " + aWhere);
  return *bytes;
}

// The lines "name=value" of a section in file order, comments left out.
std::vector<std::pair<std::string, std::string>> Lines(const TMemIniFile& aIni, const std::string& aSection) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const std::string& line : aIni.ReadSectionValues(aSection)) {
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    // Only the first "=" separates name and value. Hook lines depend on this: in "start=R:10=01 ->
    // R:20=FF" the name is "start" and the rest stays whole.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("[" + aSection + "] line without \"=\": " + text);
    lines.emplace_back(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)));
  }
  return lines;
}

// Stores the value as four bytes, lowest first: 0x1234 becomes 34 12 00 00.
void WriteLength(TEmulatedInstrument& aInstrument, const std::string& aRegister, uint32_t aValue) {
  const TLocation at = ParseLocation(aRegister);
  aInstrument.Set(at.Memory, at.Address,
                  {static_cast<uint8_t>(aValue), static_cast<uint8_t>(aValue >> 8), static_cast<uint8_t>(aValue >> 16),
                   static_cast<uint8_t>(aValue >> 24)});
}

void ApplyStatistic(TEmulatedInstrument& aInstrument, const TMemIniFile& aIni) {
  const char* section = "Statistic";
  if (!aIni.SectionExists(section)) return;
  const uint32_t address = static_cast<uint32_t>(
      ParseNumber(aIni.ReadString(section, "Address", "0"), 16, 0xFFFFFFFFul, "statistic address"));
  TEmulatedInstrument::TBytes data;
  if (aIni.ValueExists(section, "Data")) data = ParseHex(aIni.ReadString(section, "Data", ""), "[Statistic] Data");
  // Pattern overrides Data when both are given, because each byte is computed afresh after the
  // resize.
  if (aIni.ValueExists(section, "Pattern")) {
    const unsigned long count = ParseNumber(aIni.ReadString(section, "Pattern", ""), 10, kMaxGenerated, "pattern");
    data.resize(count);
    // The i / 256 term makes successive blocks of 256 differ: byte 0 is 1, while byte 256 is 1 +
    // 1792 + 1 = 1794, cut to 2. A read from the wrong block therefore shows.
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(1 + i * 7 + i / 256);  // as the tests' Pattern
  }
  aInstrument.Set('F', address, data);
  const auto length = static_cast<uint32_t>(data.size());
  // Capacity falls back to the data length, so the area counts as exactly full unless the profile
  // says otherwise.
  const auto capacity = static_cast<uint32_t>(
      ParseNumber(aIni.ReadString(section, "Capacity", std::to_string(length)), 10, 0xFFFFFFFFul, "capacity"));
  if (aIni.ValueExists(section, "LengthRegister"))
    WriteLength(aInstrument, aIni.ReadString(section, "LengthRegister", ""), length);
  if (aIni.ValueExists(section, "FullLengthRegister"))
    WriteLength(aInstrument, aIni.ReadString(section, "FullLengthRegister", ""), capacity);
  const auto unit =
      static_cast<uint32_t>(ParseNumber(aIni.ReadString(section, "AddressUnit", "1"), 10, 65536, "address unit"));
  std::optional<std::pair<char, uint32_t>> pageRegister;
  if (aIni.ValueExists(section, "PageRegister")) {
    const TLocation at = ParseLocation(aIni.ReadString(section, "PageRegister", ""));
    pageRegister = std::pair{at.Memory, at.Address};
  }
  const auto pageSize =
      static_cast<uint32_t>(ParseNumber(aIni.ReadString(section, "PageSize", "1"), 10, 0x1000000, "page size"));
  // Applied after the data was stored at its byte address; the unit and page settings change only
  // how later reads find it.
  aInstrument.SetStatisticAddressing(unit, pageRegister, pageSize);
}

void ApplyClock(TEmulatedInstrument& aInstrument, const TMemIniFile& aIni) {
  const char* section = "Clock";
  if (!aIni.SectionExists(section)) return;
  const TLocation at = ParseLocation(aIni.ReadString(section, "Register", ""));
  const std::string form = LowerCaseASCII(aIni.ReadString(section, "Form", "unix"));
  TEmulatedInstrument::TClockForm clockForm;
  if (form == "unix")
    clockForm = TEmulatedInstrument::TClockForm::Unix;
  else if (form == "2000")
    clockForm = TEmulatedInstrument::TClockForm::From2000;
  else if (form == "six")
    clockForm = TEmulatedInstrument::TClockForm::SixBytes;
  else
    throw std::invalid_argument("bad clock form: " + form);
  // Without a Start value the clock begins at the host's local time.
  int64_t start = HostWallClockSeconds();
  if (const std::string text = aIni.ReadString(section, "Start", ""); !text.empty()) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    TDateTime date = 0;
    // Exactly six conversions must succeed. The extra %c catches trailing text: "2024-05-01
    // 12:00:00Z" yields seven and is refused. Since %2d also reads negative numbers, the time
    // fields are checked at both ends.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
            6 ||
        !TryEncodeDate(year, month, day, date) || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
        second < 0)
      throw std::invalid_argument("bad clock start: " + text);
    start = DateTimeToUnixMs(date + EncodeTime(hour, minute, second, 0)) / 1000;
  }
  aInstrument.SetClock(at.Memory, at.Address, clockForm, start);
}

// One effect of a hook: the bytes to store and the place where they start.
struct THookAction {
  TLocation At;
  TEmulatedInstrument::TBytes Bytes;
};

// Reads "place=bytes", or "place*count=byte" for a fill. In "R:100*16=FF" the address is
// hexadecimal and the count decimal, so 16 bytes of FF are stored from 0x100.
THookAction ParseAction(const std::string& aText) {
  const size_t equals = aText.find('=');
  if (equals == std::string::npos) throw std::invalid_argument("bad hook action: " + aText);
  std::string place = Trim(aText.substr(0, equals));
  const std::string value = Trim(aText.substr(equals + 1));
  if (const size_t star = place.find('*'); star != std::string::npos) {
    const unsigned long count = ParseNumber(place.substr(star + 1), 10, kMaxGenerated, "fill count");
    const auto byte = ParseHex(value, "hook fill " + aText);
    if (byte.size() != 1) throw std::invalid_argument("a fill takes one byte: " + aText);
    return {ParseLocation(place.substr(0, star)), TEmulatedInstrument::TBytes(count, byte[0])};
  }
  return {ParseLocation(place), ParseHex(value, "hook action " + aText)};
}

// Parses "trigger -> action; action", where the trigger is a place with optional expected bytes.
// Everything is parsed here, so a faulty hook stops the profile from loading instead of failing
// during a later write.
void AddHook(TEmulatedInstrument& aInstrument, const std::string& aName, const std::string& aText) {
  const size_t arrow = aText.find("->");
  if (arrow == std::string::npos) throw std::invalid_argument("hook without \"->\": " + aName);
  std::string trigger = Trim(aText.substr(0, arrow));
  TEmulatedInstrument::TBytes expected;
  if (const size_t equals = trigger.find('='); equals != std::string::npos) {
    expected = ParseHex(trigger.substr(equals + 1), "hook trigger " + aName);
    trigger = Trim(trigger.substr(0, equals));
  }
  const TLocation at = ParseLocation(trigger);
  std::vector<THookAction> actions;
  for (const std::string& action : SplitString(aText.substr(arrow + 2), ';'))
    if (!Trim(action).empty()) actions.push_back(ParseAction(Trim(action)));
  // Captured as a pointer because [=] on the reference would copy the whole instrument, and the
  // hook would then change the copy. The instrument must therefore stay at the same address while
  // its hooks can run.
  TEmulatedInstrument* instrument = &aInstrument;
  aInstrument.AddWriteHook([=](char aMemory, uint32_t aAddress, const TEmulatedInstrument::TBytes& aData) {
    // The write must cover the trigger's first byte. A 4-byte write at 0x10 fires a trigger at
    // 0x12 but not one at 0x14.
    if (aMemory != at.Memory || at.Address < aAddress || uint64_t{at.Address} >= uint64_t{aAddress} + aData.size())
      return;
    // Compares what memory holds now, not just the bytes of this write, so an expected value may
    // reach past the end of the write.
    if (!expected.empty() &&
        instrument->Read(at.Memory, at.Address, static_cast<uint32_t>(expected.size())) != expected)
      return;
    // Uses Set rather than Write, so an action fires no further hooks and two hooks cannot set
    // each other off endlessly. Actions run in the order given, and a later one may overwrite an
    // earlier one.
    for (const THookAction& action : actions) instrument->Set(action.At.Memory, action.At.Address, action.Bytes);
    instrument->Log("hook " + aName);
  });
}

}  // namespace

// Needs an area letter, a colon and at least one digit. "R:1F" gives area R and address 31; area
// letters are case-sensitive.
TLocation ParseLocation(const std::string& aText) {
  const std::string text = Trim(aText);
  if (text.size() < 3 || text[1] != ':' || !TEmulatedInstrument::HasMemory(text[0]))
    throw std::invalid_argument("bad place (MEM:ADDR): " + text);
  return {text[0], static_cast<uint32_t>(ParseNumber(text.substr(2), 16, 0xFFFFFFFFul, "address"))};
}

// Also handles the [Memory] lines of a profile. It stores through Set, so loading neither runs
// hooks nor moves the clock.
void ApplySet(TEmulatedInstrument& aInstrument, const std::string& aText) {
  const size_t equals = aText.find('=');
  if (equals == std::string::npos) throw std::invalid_argument("bad --set (MEM:ADDR=HEXBYTES): " + aText);
  const TLocation at = ParseLocation(aText.substr(0, equals));
  aInstrument.Set(at.Memory, at.Address, ParseHex(aText.substr(equals + 1), aText));
}

void ApplyProfile(TEmulatedInstrument& aInstrument, const std::string& aText) {
  if (aText.size() > kMaxProfileSize) throw std::invalid_argument("profile larger than 1 MiB");
  TMemIniFile ini;
  ini.SetStrings(aText);
  if (ini.ValueExists("Instrument", "Identification"))
    aInstrument.SetIdentification(ini.ReadString("Instrument", "Identification", ""));
  // Lines are applied in file order, so a later one wins where they overlap. The statistic section
  // follows and may overwrite these bytes, including its length registers.
  for (const auto& [place, bytes] : Lines(ini, "Memory")) ApplySet(aInstrument, place + "=" + bytes);
  ApplyStatistic(aInstrument, ini);
  ApplyClock(aInstrument, ini);
  for (const auto& [name, hook] : Lines(ini, "WriteHooks")) AddHook(aInstrument, name, hook);
}

std::string ReadProfile(const std::string& aNameOrPath, const std::string& aProgramPath) {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  // A slash or an .ini ending marks a path that is used as given. Anything else is a profile name
  // looked up in the known folders; with no slash possible and ".." refused, it cannot lead out of
  // them.
  if (aNameOrPath.find('/') != std::string::npos || aNameOrPath.ends_with(".ini")) {
    candidates.emplace_back(aNameOrPath);
  } else {
    if (aNameOrPath.empty() || aNameOrPath.find("..") != std::string::npos)
      throw std::invalid_argument("bad profile name: " + aNameOrPath);
    // Beside the program first (an installed copy), then the source tree's folder.
    candidates.push_back(fs::path(aProgramPath).parent_path() / "profiles" / (aNameOrPath + ".ini"));
#ifdef KM_EMULATOR_PROFILES_DIR
    candidates.push_back(fs::path(KM_EMULATOR_PROFILES_DIR) / (aNameOrPath + ".ini"));
#endif
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    // The error_code form does not throw, so a missing candidate just leads to the next one. The
    // first regular file wins.
    if (!fs::is_regular_file(candidate, error)) continue;
    // The size is checked before reading, so an oversized file is not loaded into memory first.
    if (fs::file_size(candidate, error) > kMaxProfileSize) throw std::invalid_argument("profile larger than 1 MiB");
    std::ifstream file(candidate, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) throw std::invalid_argument("cannot read profile " + candidate.string());
    return text.str();
  }
  throw std::invalid_argument("no profile " + aNameOrPath);
}

}  // namespace km::emulator
