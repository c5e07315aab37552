// kavex-emu's model profiles on the emulated instrument in-process: what each section makes,
// write hooks with and without a value, the running clock, and the profiles that are refused.
#include "tools/emulator/EmulatorProfile.h"

#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km::test {
namespace {

using emulator::ApplyProfile;
using emulator::TEmulatedInstrument;
using TBytes = TEmulatedInstrument::TBytes;

// value() unwraps what Read returns without a check, so each caller must ask for a range that Read
// answers.
TBytes ReadBytes(const TEmulatedInstrument& aInstrument, char aMemory, uint32_t aAddress, uint32_t aCount) {
  return aInstrument.Read(aMemory, aAddress, aCount).value();
}

TEST(EmulatorProfile, SectionsMakeTheInstrument) {
  TEmulatedInstrument instrument;
  ApplyProfile(instrument,
               "; a model\n[Instrument]\nIdentification=MODEL r2.07 12345678\n"
               "[Memory]\nR:0010=0102\n; comment\nI:0x1802=3C00\nR:0011=FF\n"
               "[Statistic]\nData=AABBCC\nAddress=100\nCapacity=1000\nLengthRegister=R:14\nFullLengthRegister=R:18\n");
  EXPECT_EQ(instrument.WireIdentification(), "MODEL r2.07 12345678");
  // R:0010=0102 first puts 02 at 0x11, then the later line R:0011=FF replaces that byte and leaves
  // 01 at 0x10 alone.
  EXPECT_EQ(ReadBytes(instrument, 'R', 0x10, 2), (TBytes{0x01, 0xFF}));  // in file order
  EXPECT_EQ(ReadBytes(instrument, 'I', 0x1802, 2), (TBytes{0x3C, 0x00}));
  // Address=100 carries no 0x prefix and is still hexadecimal: the data lies at F 0x100, not at
  // 100.
  EXPECT_EQ(ReadBytes(instrument, 'F', 0x100, 3), (TBytes{0xAA, 0xBB, 0xCC}));
  // The length register receives the number of Data bytes, three here, as four bytes with the
  // lowest first.
  EXPECT_EQ(ReadBytes(instrument, 'R', 0x14, 4), (TBytes{3, 0, 0, 0}));
  // Capacity, unlike Address, is decimal: 1000 is 0x3E8, stored as E8 03 00 00.
  EXPECT_EQ(ReadBytes(instrument, 'R', 0x18, 4), (TBytes{0xE8, 0x03, 0, 0}));
}

TEST(EmulatorProfile, WriteHooksFireOnTheirTrigger) {
  TEmulatedInstrument instrument;
  ApplyProfile(instrument,
               "[Memory]\nF:0=11223344\n[WriteHooks]\n"
               "Clear=R:0014=00000000 -> F:0000*4=FF; R:0010=0000\n"
               "Any=I:0020 -> I:0030=01\n");
  // A nonzero word gives the second action of the Clear hook, R:0010=0000, something visible to
  // change.
  instrument.Set('R', 0x10, {0x08, 0x00});
  EXPECT_TRUE(instrument.Write('R', 0x14, {1, 0, 0, 0}));  // not the value: nothing
  EXPECT_EQ(ReadBytes(instrument, 'F', 0, 4), (TBytes{0x11, 0x22, 0x33, 0x44}));
  // Six bytes from 0x12 reach 0x17, so the trigger's four bytes 0x14 to 0x17 are all written as
  // zero although the write starts before them.
  EXPECT_TRUE(instrument.Write('R', 0x12, {0, 0, 0, 0, 0, 0}));  // covers 0x14 with the value
  // The *4 in the action repeats the single byte FF over F:0 to F:3.
  EXPECT_EQ(ReadBytes(instrument, 'F', 0, 4), (TBytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReadBytes(instrument, 'R', 0x10, 2), (TBytes{0, 0}));
  // 0x1F is one byte below the trigger, so this write must leave I:0030 at zero. The hook Any
  // names no value, and the 9 written to 0x20 below is enough to fire it.
  EXPECT_TRUE(instrument.Write('I', 0x1F, {9}));  // beside the trigger
  EXPECT_EQ(ReadBytes(instrument, 'I', 0x30, 1), (TBytes{0}));
  EXPECT_TRUE(instrument.Write('I', 0x20, {9}));
  EXPECT_EQ(ReadBytes(instrument, 'I', 0x30, 1), (TBytes{1}));
}

TEST(EmulatorProfile, ClockRegisterRunsFromItsStartAndIsSetByAWrite) {
  TEmulatedInstrument instrument;
  ApplyProfile(instrument, "[Clock]\nRegister=R:0020\nForm=2000\nStart=2000-01-01 00:01:00\n");
  // Eight bytes from 0x1E take in two bytes of plain memory before the register at 0x20, so
  // start[2] is the lowest byte of the clock. One minute past the 2000 epoch reads 60, and up to
  // 62 leaves room for a slow run.
  const TBytes start = ReadBytes(instrument, 'R', 0x1E, 8);
  EXPECT_EQ(TBytes(start.begin(), start.begin() + 2), (TBytes{0, 0}));  // around the register: memory
  EXPECT_LE(start[2], 62);
  EXPECT_GE(start[2], 60);
  // 10 27 00 00 is 0x2710, or 10000. ClockSeconds counts from 1970, hence the 946684800 seconds up
  // to 2000 in the bounds below.
  EXPECT_TRUE(instrument.Write('R', 0x20, {0x10, 0x27, 0, 0}));  // 10000 s after 2000
  EXPECT_GE(instrument.ClockSeconds(), 946684800 + 10000);
  EXPECT_LE(instrument.ClockSeconds(), 946684800 + 10002);

  TEmulatedInstrument six;
  ApplyProfile(six, "[Clock]\nRegister=R:0040\nForm=six\n");
  // The order is second, minute, hour, day, month, year: 23:59:58 on 31.12.23. Only the date bytes
  // are compared, because the seconds are already running.
  EXPECT_TRUE(six.Write('R', 0x40, {58, 59, 23, 31, 12, 23}));
  EXPECT_EQ(ReadBytes(six, 'R', 0x43, 3), (TBytes{31, 12, 23}));
  const int64_t set = six.ClockSeconds();
  // Hour 24 makes the six bytes invalid. The write itself is still accepted, but the clock must
  // not fall behind the time set before.
  EXPECT_TRUE(six.Write('R', 0x40, {0, 0, 24, 31, 12, 23}));  // no time: the clock keeps running
  EXPECT_GE(six.ClockSeconds(), set);
}

TEST(EmulatorProfile, RefusedProfilesNameWhatIsWrong) {
  const char* refused[] = {
      "[Memory]\nQ:0010=00\n",
      "[Memory]\nR:zz=00\n",
      "[Memory]\nR:10=0\n",
      "[Memory]\nR:10\n",
      "[Statistic]\nPattern=-1\n",
      "[Statistic]\nPattern=99999999\n",
      "[Clock]\nRegister=R:20\nForm=weekly\n",
      "[Clock]\nRegister=R:20\nStart=2023-02-30 00:00:00\n",
      "[Clock]\nForm=unix\n",
      "[WriteHooks]\nA=R:10 F:0=00\n",
      "[WriteHooks]\nA=R:10 -> F:0*2=0102\n",
  };
  for (const char* text : refused) {
    // A new instrument for each text keeps a half-applied profile from affecting the next one.
    TEmulatedInstrument instrument;
    EXPECT_THROW(ApplyProfile(instrument, text), std::invalid_argument) << text;
  }
  TEmulatedInstrument instrument;
  // 2 << 20 is 2097152 characters of one comment line, so the refusal comes from the size and not
  // from a bad entry.
  EXPECT_THROW(ApplyProfile(instrument, std::string(2 << 20, ';')), std::invalid_argument);
}

TEST(EmulatorProfile, FoundByNameOrPath) {
  const std::string named = emulator::ReadProfile("generic-status-block", KM_EMULATOR_PATH);
  EXPECT_NE(named.find("Identification=EMU-STAT r3.15"), std::string::npos);
  TTempFolder folder;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadProfile opens it.
  std::ofstream(folder.File("mine.ini")) << "[Instrument]\nIdentification=MINE r1.0\n";
  EXPECT_EQ(emulator::ReadProfile(folder.File("mine.ini"), KM_EMULATOR_PATH),
            "[Instrument]\nIdentification=MINE r1.0\n");
  EXPECT_THROW(emulator::ReadProfile("no-such-model", KM_EMULATOR_PATH), std::invalid_argument);
  EXPECT_THROW(emulator::ReadProfile("../secret", KM_EMULATOR_PATH), std::invalid_argument);
}

}  // namespace
}  // namespace km::test
