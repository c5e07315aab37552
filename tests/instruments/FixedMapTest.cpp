// The fixed-map mechanics against kavex-emu: every row of the archive download table asked in
// its exact request order (empty, plain, overflowed), the period field values, status bits and
// the parameter-class texts in both languages.
#include <gtest/gtest.h>

#include <cstdio>

#include "InstrumentTestValues.h"
#include "TestInstrument.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/XMVParameterClassesUnit.h"

namespace km::test {
namespace {

// Checks archive downloads, the record period, status bits and parameter-class texts of
// instruments whose data sits at fixed addresses. The archive tests write flags, length and
// contents into the emulator's memory through --set options, run DownloadFixedMapArchive through a
// terminal and compare both the bytes and the emulator's log. LogRead and ExpectedRequests build
// the expected log from the same table row the download uses, so a changed order or chunk size
// shows as a mismatch. Options have to be complete before StartEmulator is called.
std::string LogRead(char aMemory, uint32_t aAddress, uint32_t aCount) {
  char line[64];
  std::snprintf(line, sizeof line, "read %c 0x%04X %u", aMemory, aAddress, aCount);
  return line;
}

// The requests the table's row must make for a length of aLength bytes (aOverflowed: the flags
// say so), in order.
std::vector<std::string> ExpectedRequests(const TFixedMapArchive& aArchive, uint32_t aLength, bool aOverflowed) {
  std::vector<std::string> lines;
  // The flags come first because they decide which of the two length fields is read next.
  if (aArchive.Flags) lines.push_back(LogRead(aArchive.Flags->Memory, aArchive.Flags->Address, aArchive.Flags->Size));
  if (aOverflowed && aArchive.OverflowLengthField)
    lines.push_back(LogRead(aArchive.OverflowLengthField->Memory, aArchive.OverflowLengthField->Address, 4));
  else if (!aOverflowed)
    lines.push_back(LogRead(aArchive.Length.Memory, aArchive.Length.Address, aArchive.Length.Size));
  // With a length of 300 and chunks of 128 the loop gives reads of 128 at Start and Start + 128,
  // and the step after it a read of 44 at Start + 256.
  for (uint32_t k = 0; k < aLength / aArchive.Chunk; ++k)
    lines.push_back(LogRead('F', aArchive.Start + k * aArchive.Chunk, aArchive.Chunk));
  // A length that is an exact multiple of the chunk, zero included, must not end in a request for
  // 0 bytes.
  if (aLength % aArchive.Chunk != 0)
    lines.push_back(LogRead('F', aArchive.Start + aLength - aLength % aArchive.Chunk, aLength % aArchive.Chunk));
  return lines;
}

struct TCase {
  const char* Name;
  uint32_t Length;  // bytes the archive holds
  bool Overflowed;  // the flags' overflow bit is set
};

TEST(FixedMapArchive, EveryTableRowAsksInItsOrder) {
  TInstrumentScope scope;
  for (const TFixedMapArchiveRow& row : FixedMapArchiveTable()) {
    const TFixedMapArchive& archive = row.Archive;
    std::vector<TCase> cases = {{"empty", 0, false}, {"plain", 300, false}, {"whole chunks", 8 * archive.Chunk, false}};
    // Only rows with an overflow length field get this case, since the setup below dereferences
    // that field whenever Overflowed is set.
    if (archive.OverflowLengthField) cases.push_back({"overflowed", 200, true});
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(row.Kind) + ", " + c.Name);
      // A length counted in records is a whole number of them.
      const uint32_t length = c.Overflowed ? c.Length : c.Length - c.Length % archive.LengthUnit;
      // The 64 bytes past the archive's end are set as well, so a download that runs too far
      // brings back extra data and fails the comparison.
      const std::vector<uint8_t> memory = Pattern(length + 64, 3);
      char start[16];
      std::snprintf(start, sizeof start, "F:%X=", archive.Start);
      std::vector<std::string> options = {"--set", start + HexOf(memory)};
      // Appends one --set pair for a field: the address in hexadecimal, the value as little-endian
      // bytes cut to the field's size.
      auto set = [&](const TFixedMapField& aField, uint32_t aValue) {
        char at[32];
        std::snprintf(at, sizeof at, "%c:%X=", aField.Memory, aField.Address);
        options.push_back("--set");
        options.push_back(at + Hex32(aValue, aField.Size));
      };
      if (archive.Flags) set(*archive.Flags, c.Overflowed ? 1u << archive.OverflowBit : 0);
      if (c.Overflowed)
        set(*archive.OverflowLengthField, length + archive.OverflowLengthLess);
      else
        set(archive.Length, length / archive.LengthUnit);
      auto emulator = StartEmulator(KavexUDPLink(), options);
      auto terminal = TerminalFor(KavexUDPLink(), *emulator);
      std::vector<int> progress;
      // Old contents show that the download replaces the vector and does not append to it.
      std::vector<uint8_t> data = {1, 2, 3};
      ASSERT_TRUE(DownloadFixedMapArchive(*terminal, archive, data, false, [&](int p) { progress.push_back(p); }));
      EXPECT_EQ(data, std::vector<uint8_t>(memory.begin(), memory.begin() + length));
      EXPECT_EQ(emulator->LogLines(), ExpectedRequests(archive, length, c.Overflowed));
      // front() and back() on an empty vector are undefined, so the test stops here if nothing was
      // reported.
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.front(), 0);
      if (length != 0) {
        EXPECT_EQ(progress.back(), 100);
      }
      // Rows differ in whether 0 is reported once or twice. The exact count holds for the empty
      // archive too, where a final 100 is not required.
      EXPECT_EQ(std::count(progress.begin(), progress.end(), 0), archive.ZeroReportedOnce ? 1 : 2);
    }
  }
}

TEST(FixedMapArchive, TheRestoreCommandSkipsTheLengthField) {
  TInstrumentScope scope;
  const TFixedMapArchive& archive = *FindFixedMapArchive("FARN14");
  // Addresses in --set are hexadecimal, so R:18 is the address 24 of the log. The 7 at R:8 is a
  // decoy: a download that took its length there would return 7 bytes and log another read.
  auto emulator = StartEmulator(KavexUDPLink(), {"--set", "R:18=" + Hex32(130), "--set", "R:8=" + Hex32(7)});
  auto terminal = TerminalFor(KavexUDPLink(), *emulator);
  std::vector<uint8_t> data;
  ASSERT_TRUE(DownloadFixedMapArchive(*terminal, archive, data, true, nullptr));
  EXPECT_EQ(data.size(), 130u);
  EXPECT_EQ(emulator->LogLines(), (std::vector<std::string>{LogRead('R', 12, 4), LogRead('R', 24, 4),
                                                            LogRead('F', 0, 128), LogRead('F', 128, 2)}));
}

TEST(FixedMapArchive, AFailedReadEndsTheDownloadWithNoData) {
  TInstrumentScope scope;
  auto emulator = StartEmulator(KavexUDPLink(), {"--set", "R:4C=0001", "--fault", "refuse"});
  auto terminal = TerminalFor(KavexUDPLink(), *emulator);
  // The old byte must be gone afterwards, so a caller that ignores the false result finds no stale
  // data.
  std::vector<uint8_t> data = {9};
  EXPECT_FALSE(DownloadFixedMapArchive(*terminal, *FindFixedMapArchive("MARN4PKV"), data, false, nullptr));
  EXPECT_TRUE(data.empty());
}

TEST(FixedMapPeriod, FieldValuesRoundHalvesToEvenAndClampWhatDoesNotFit) {
  const TFixedMapPeriod u16{{'I', 0x1802, 2}};
  const TFixedMapPeriod u32{{'I', 224, 4}};
  // Four units per second in the field at I 0x1004; after a write, the command value 4 goes to R
  // 14. 60000 ms is therefore 60 * 4 = 240, and 20000000 ms would be 80000, which is clamped to
  // 65535.
  const TFixedMapPeriod quarters{{'I', 0x1004, 2}, 4, TFixedMapField{'R', 14, 2}, 4};
  const struct {
    const TFixedMapPeriod* Period;
    uint32_t Ms;
    uint32_t Value;
  } cases[] = {
      {&u16, 70000000, 65535},  // the low 16 bits would be 4464
      {&u32, 70000000, 70000}, {&u16, 2500, 2},         {&u16, 3500, 4},
      {&u16, 1499, 1},         {&quarters, 60000, 240}, {&quarters, 20000000, 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedMapPeriodValue(*c.Period, c.Ms), c.Value) << c.Ms;
}

TEST(FixedMapPeriod, QuarterSecondsAreReadBackAndTheCommandFollowsTheWrite) {
  TInstrumentScope scope;
  auto emulator = StartEmulator(KavexUDPLink(), {"--set", "I:1004=1E00"});  // 30 quarters
  auto terminal = TerminalFor(KavexUDPLink(), *emulator);
  const TFixedMapPeriod quarters{{'I', 0x1004, 2}, 4, TFixedMapField{'R', 14, 2}, 4};
  uint32_t ms = 1;
  ASSERT_TRUE(ReadFixedMapPeriod(*terminal, quarters, ms));
  EXPECT_EQ(ms, 8000u);  // 7.5 s rounds to 8
  // 10 s is 40 quarters, 0x28, logged as the bytes 28 00.
  ASSERT_TRUE(WriteFixedMapPeriod(*terminal, quarters, 10000));
  const auto lines = emulator->LogLines();
  // The read, the period and the command, in that order. The command must come last, once the new
  // period is in its field.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "write I 0x1004 2 2800");
  EXPECT_EQ(lines[2], "write R 0x000E 2 0400");
}

class TStatusDevice : public TTestKavexInstrument {};

TEST(FixedMapStatus, SetBitsAppendTheirTextsInTableOrder) {
  TStatusDevice device;
  const std::array<TStatusBit, 3> bits = {
      {{10, &SLSEGeneratorFailure}, {1, &SConfigurationMissing}, {40, &SSDCardMissing}}};
  // Bit numbers run through the bytes from the lowest bit: 0x02 in byte 0 is bit 1, 0x04 in byte 1
  // is bit 10. Bit 40 lies beyond the four bytes and must be ignored, not read past the end.
  const std::array<uint8_t, 4> field = {0x02, 0x04, 0, 0};
  AppendStatusErrors(device, field, bits);
  EXPECT_EQ(device.ErrorString(), "LSE-генератор неисправен! + Отсутствует конфигурация!");
  // The subspan holds only the entry for bit 1, so a one-byte field is enough.
  AppendStatusWarnings(device, std::array<uint8_t, 1>{0x02}, std::span(bits).subspan(1, 1));
  EXPECT_EQ(device.WarningString(), "Отсутствует конфигурация!");
}

TEST(ParameterClasses, TablesInBothLanguages) {
  struct TLook {
    void (*Get)(uint32_t, std::string&);
    uint32_t Index;
    const char* Russian;
    const char* English;
  } looks[] = {
      {GetParameterClassName, 1, "Температура", "Temperature"},
      {GetParameterClassName, 32, "", ""},
      {GetParameterClassSymbol, 32, "", ""},
      {GetParameterClassName, 48, "???", "???"},
      {GetParameterClassSymbol, 48, "?", "?"},
      {GetParameterClassSymbol, 37, "B", "V"},
      {GetParameterClassSymbol, 13, "P", "P"},
      {GetParameterClassSymbol, 31, "Питание", "Power supply"},
      {GetParameterClassName, 47, "ТНС 2", "TL2"},
      {GetParameterUnits, 31, "", ""},
      {GetParameterUnits, 43, "?", "?"},
      {GetParameterUnits, 15, "ед.", "units"},
      {GetParameterUnits, 16, "ед.", "units"},
      {GetParameterUnits, 17, "ед.", "units"},
      {GetParameterUnits, 42, "г", "g"},
      {GetParameterUnits, 4294967295u, "?", "?"},
  };
  TLanguageManager& languages = TLanguageManager::GetInstance();
  for (const TLook& look : looks) {
    // The old text proves that an empty result is really assigned and not just left alone.
    std::string text = "old";
    languages.SetRussianLanguage();
    look.Get(look.Index, text);
    EXPECT_EQ(text, look.Russian) << look.Index;
    languages.SetEnglishLanguage();
    look.Get(look.Index, text);
    EXPECT_EQ(text, look.English) << look.Index;
  }
  // The language manager is one shared object, and the status test above expects Russian texts
  // without choosing the language itself.
  languages.SetRussianLanguage();
}

}  // namespace
}  // namespace km::test
