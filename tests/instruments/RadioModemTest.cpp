// The radio modem: its record layouts by firmware, the texts of client records, its polls against
// kavex-emu's TOVK-3-L profile (both buffers, acknowledgement, clock correction, status faults,
// bounded counts), and the internal terminal of its clients (cache, KeepOnlyLastData, a source
// deleted or stopped).
#include "InstrumentTestValues.h"
#include "TestInstrument.h"

#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DevicesUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/Clock.h"
#include "platform/StopRequest.h"
#include "tests/model/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace km::test {
namespace {

using TBytes = std::vector<uint8_t>;

// Stores the low byte first, so 0x1234 becomes 34 12. The record must already reach past aOffset +
// 1, because operator[] neither grows the vector nor checks the range.
void PutAt16(TBytes& aRecord, size_t aOffset, uint16_t aValue) {
  aRecord[aOffset] = static_cast<uint8_t>(aValue);
  aRecord[aOffset + 1] = static_cast<uint8_t>(aValue >> 8);
}
// The low half goes first, which keeps all four bytes little-endian: 60 is stored as 3C 00 00 00.
void PutAt32(TBytes& aRecord, size_t aOffset, uint32_t aValue) {
  PutAt16(aRecord, aOffset, static_cast<uint16_t>(aValue));
  PutAt16(aRecord, aOffset + 2, static_cast<uint16_t>(aValue >> 16));
}

// A 16-byte record of firmware 1 and 2.
TBytes V1Record(uint32_t aTime2000, int16_t aTenths, int16_t aHumidity, uint16_t aPressure, uint8_t aStatus,
                uint8_t aAddress, uint8_t aLevel) {
  // Starts from 16 zero bytes. The battery byte is fixed at 87 and the word at offset 4 at 0x1234,
  // so the tests can expect these without passing them. Signed values go in as two's complement:
  // -52 tenths is stored as 0xFFCC and must come back as -5.2.
  TBytes r(16);
  PutAt32(r, 0, aTime2000);
  PutAt16(r, 4, 0x1234);
  PutAt16(r, 6, static_cast<uint16_t>(aTenths));
  PutAt16(r, 8, static_cast<uint16_t>(aHumidity));
  PutAt16(r, 10, aPressure);
  r[12] = 87;
  r[13] = aStatus;
  r[14] = aAddress;
  r[15] = aLevel;
  return r;
}

// A 32-byte record of firmware 3.
TBytes V3Record(uint32_t aTime, uint8_t aKind, uint16_t aConfigs, uint16_t aErrors, int16_t aTenths, int16_t aHumidity,
                uint16_t aPressure, std::vector<uint16_t> aGases = {}) {
  // The 32 bytes start at zero, so a gas slot that is not passed reads 0. Signal -85, battery 60
  // and address 7 are fixed here, which is why the firmware 3 cases below all expect them.
  TBytes r(32);
  PutAt32(r, 0, aTime);
  PutAt16(r, 4, static_cast<uint16_t>(-85));
  PutAt16(r, 6, aConfigs);
  PutAt16(r, 8, aErrors);
  r[10] = 60;
  PutAt16(r, 12, static_cast<uint16_t>(aTenths));
  PutAt16(r, 14, static_cast<uint16_t>(aHumidity));
  PutAt16(r, 16, aPressure);
  // Slots start at offset 18, two bytes apart, so six fit before the address at offset 30. A
  // seventh value would be overwritten by the address and kind bytes set next, so callers pass six
  // at most.
  for (size_t i = 0; i < aGases.size(); ++i) PutAt16(r, 18 + 2 * i, aGases[i]);
  r[30] = 7;
  r[31] = aKind;
  return r;
}

// Equal, counting NaN as NaN and -inf as -inf.
::testing::AssertionResult SameValue(float aActual, float aExpected) {
  // NaN is unequal even to itself, so a plain comparison would fail on an expected fault. Other
  // values must match exactly, without tolerance: for -52 tenths the decoder has to produce the
  // very float written as -5.2f.
  if (std::isnan(aExpected) ? std::isnan(aActual) : aActual == aExpected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << aActual << " instead of " << aExpected;
}

// Runs one table through the decoder for the three firmware versions. Expected NAN means a value
// the instrument reported as faulty, Absent one it did not transmit; the two must not be mixed up.
TEST(TOVK3LRecords, FirmwareLayoutsDecode) {
  // Record times are wall-clock seconds, so the resulting timestamp depends on the time zone. UTC0
  // makes the constants below hold: 60 seconds after the start of 2000 is 946684800000 + 60000 =
  // 946684860000 ms.
  TZoneScope zone("UTC0");
  struct TCase {
    const char* Name;
    int32_t Version;
    TBytes Record;
    const char* Class;  // CommonName
    int64_t Timestamp;
    int32_t Address, Battery, Signal;
    float T, H, P;
  };
  // Firmware 1 and 2 give the signal as a level: 0, 1, 2 and 3 are expected as -120, -100, -80 and
  // -60, that is -120 + 20 * level. Firmware 3 sends the figure itself. In status 0x93 the two
  // lowest bits mark the faults of T and H, while 0xA4 has bit 2 set for the pressure fault.
  const TCase cases[] = {
      {"v1 DOLM-3 M 4 with pressure", 1, V1Record(60, 215, 45, 750, 0x90, 5, 3), "ДОЛМ-3 М 4", 946684860000, 5, 87, -60,
       21.5f, 45, 750},
      {"v2 status 0x40: no humidity, no pressure", 2, V1Record(0, -52, 45, 750, 0x40, 9, 0), "ДОЛМ-3 М 4-1",
       946684800000, 9, 87, -120, -5.2f, Absent, Absent},
      {"v1 faults of T and H, pressure kept", 1, V1Record(0, 215, 45, 750, 0x93, 1, 1), "ДОЛМ-3 М 4", 946684800000, 1,
       87, -100, NAN, NAN, 750},
      {"v1 model bits 2 are M 4-1, pressure fault", 1, V1Record(0, 215, 45, 750, 0xA4, 1, 2), "ДОЛМ-3 М 4-1",
       946684800000, 1, 87, -80, 21.5f, 45, NAN},
      {"v3 DOLM-3 M 4 with pressure", 3, V3Record(1796126400, 1, 0, 0x0080, 215, 45, 748), "ДОЛМ-3 М 4", 1796126400000,
       7, 60, -85, 21.5f, 45, 748},
      {"v3 DOLM-3 M 4-1 humidity not transmitted", 3, V3Record(1796126400, 0, 0, 0x0040, 215, 45, 748), "ДОЛМ-3 М 4-1",
       1796126400000, 7, 60, -85, 21.5f, Absent, Absent},
      {"v3 RALK-9", 3, V3Record(1796126400, 2, 0x0805, 0x0002, 234, 40, 750, {250, 800}), "РАЛК-9", 1796126400000, 7,
       60, -85, NAN, 40, 750},
      {"v3 unknown kind decodes no values", 3, V3Record(1796126400, 9, 0, 0, 234, 40, 750), "Неизвестный прибор",
       1796126400000, 7, 60, -85, Absent, Absent, Absent},
  };
  for (const TCase& c : cases) {
    // The reference has to outlive the checks, since tovk below points into the record it owns.
    TClientDataRef data = DecodeTOVK3LClientData(c.Version, c.Record.data());
    // The measured values belong to the modem's own record class, so the cast must succeed for a
    // kind the decoder does not know as well; such a record still carries its time, address,
    // battery and signal.
    auto* tovk = dynamic_cast<TTOVK3LClientData*>(data.get());
    ASSERT_NE(tovk, nullptr) << c.Name;
    EXPECT_EQ(data->CommonName(), c.Class) << c.Name;
    EXPECT_EQ(data->Timestamp, c.Timestamp) << c.Name;
    EXPECT_EQ(data->Address, c.Address) << c.Name;
    EXPECT_EQ(data->Battery, c.Battery) << c.Name;
    EXPECT_EQ(data->Signal, c.Signal) << c.Name;
    EXPECT_TRUE(SameValue(tovk->Temperature, c.T)) << c.Name;
    EXPECT_TRUE(SameValue(tovk->Humidity, c.H)) << c.Name;
    EXPECT_TRUE(SameValue(tovk->Pressure, c.P)) << c.Name;
  }
  // The reader steps through the modem's buffers by this size, so it must agree with the lengths
  // that V1Record and V3Record build.
  EXPECT_EQ(TOVK3LRecordSize(1), 16u);
  EXPECT_EQ(TOVK3LRecordSize(2), 16u);
  EXPECT_EQ(TOVK3LRecordSize(3), 32u);
}

// Covers what the table above leaves out: raw fields kept from the record, the device class named
// for a client, and the way gas values are packed into slots.
TEST(TOVK3LRecords, KeptFieldsClassesAndGasSlots) {
  const TBytes v1 = V1Record(0, 215, 45, 750, 0x10, 5, 3);
  // Kept for the test's length: the decoded record is owned by what the decoder hands back.
  const TClientDataRef firstData = DecodeTOVK3LClientData(1, v1.data());
  auto* first = dynamic_cast<TTOVK3LV1V2ClientDataDOLM3M4*>(firstData.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->KillTimer, 0x1234);
  // The whole status byte is kept, model bits included, and not just its fault bits.
  EXPECT_EQ(first->Errors, 0x10);
  EXPECT_EQ(first->DeviceClass(), "TDeviceDOLM3M4");

  // CH4 and CO2: the first slot divided by 100, the second as it is; their faults are Errors
  // bits 4 and 5.
  const TBytes gases = V3Record(0, 2, 0x0005, 0, 234, 40, 0, {250, 800, 999});
  // Configs 0x0005 has bits 0 and 2 set, yet the values come from the first two slots: slots are
  // filled in the order of the transmitted gases, not one per bit. The third slot holds 999, which
  // no bit claims, so it must not turn up as a value.
  TClientDataRef decoded = DecodeTOVK3LClientData(3, gases.data());
  auto* ralk = dynamic_cast<TTOVK3LV3ClientDataRALK9*>(decoded.get());
  ASSERT_NE(ralk, nullptr);
  EXPECT_FLOAT_EQ(ralk->CH4, 2.5f);
  EXPECT_FLOAT_EQ(ralk->CO2, 800.0f);
  EXPECT_TRUE(SameValue(ralk->O2, Absent));
  EXPECT_TRUE(SameValue(ralk->Pressure, Absent));  // Configs bit 11 clear
  EXPECT_EQ(ralk->DeviceClass(), "TDeviceRALK9");
  EXPECT_FALSE(ralk->IsTestPacket());
  // Bit 15 of Configs marks a test packet and leaves the gas bits 0 and 2 as they were. Errors
  // 0x0030 has bits 4 and 5 set, so both gases must read NaN although their slots still hold 250
  // and 800.
  const TBytes faulty = V3Record(0, 2, 0x8005, 0x0030, 234, 40, 0, {250, 800});
  decoded = DecodeTOVK3LClientData(3, faulty.data());
  // Assigning to decoded let go of the previous record, so ralk has to be taken again from the new
  // one.
  ralk = dynamic_cast<TTOVK3LV3ClientDataRALK9*>(decoded.get());
  EXPECT_TRUE(std::isnan(ralk->CH4));
  EXPECT_TRUE(std::isnan(ralk->CO2));
  EXPECT_TRUE(ralk->IsTestPacket());

  // All eight gases: only six slots exist, so NO2 and SO2 stay not transmitted.
  const TBytes eight = V3Record(0, 2, 0x00FF, 0, 0, 0, 0, {100, 2090, 400, 50, 60, 70});
  decoded = DecodeTOVK3LClientData(3, eight.data());
  ralk = dynamic_cast<TTOVK3LV3ClientDataRALK9*>(decoded.get());
  // H2S takes the sixth and last slot: 70 / 100 = 0.7.
  EXPECT_FLOAT_EQ(ralk->H2S, 0.7f);
  // The bits of these two gases are set, but there is no slot left for them. Reading on past the
  // sixth would take the address and kind bytes for a gas value.
  EXPECT_TRUE(SameValue(ralk->NO2, Absent));
  EXPECT_TRUE(SameValue(ralk->SO2, Absent));

  const TBytes unknown = V3Record(0, 200, 0, 0, 0, 0, 0);
  // A kind without a known instrument gives an empty class name, not an error, so callers have to
  // be ready for an empty string.
  EXPECT_EQ(DecodeTOVK3LClientData(3, unknown.data())->DeviceClass(), "");
}

// Sets the process-wide decimal separator for one scope and puts the old one back on exit, also
// when a failed assertion leaves the test early.
class TSeparatorScope {
 public:
  // FOld is initialised before the constructor's body runs, so it holds the separator from before
  // the change.
  explicit TSeparatorScope(char aSeparator) : FOld(DecimalSeparator()) { SetDecimalSeparator(aSeparator); }
  ~TSeparatorScope() { SetDecimalSeparator(FOld); }

 private:
  char FOld;
};

// In these texts a value that was not transmitted is left out altogether, while a faulty one keeps
// its place and unit and shows dashes.
TEST(ClientData, Texts) {
  TSeparatorScope separator(',');
  TTOVK3LV3ClientDataDOLM3M4 dolm;
  EXPECT_EQ(dolm.FormatMeasures(), "");  // nothing transmitted
  dolm.Temperature = 21.5f;
  dolm.Humidity = NAN;
  EXPECT_EQ(dolm.FormatMeasures(), "21,5 [T, °C], --- [H, %]");
  dolm.Humidity = 45.4f;
  dolm.Pressure = 750.2f;
  // Temperature keeps one decimal; humidity and pressure are rounded to whole numbers, so 45.4
  // gives 45 and 750.2 gives 750.
  EXPECT_EQ(dolm.FormatMeasures(), "21,5 [T, °C], 45 [H, %], 750 [P, мм.рт.ст.]");

  TTOVK3LV3ClientDataRALK9 ralk;
  ralk.Temperature = 23.4f;
  ralk.Humidity = 40;
  ralk.CH4 = 2.5f;
  ralk.CO2 = 800;
  ralk.SO2 = NAN;
  // Pressure and the gases left unset disappear without a stray comma. The number of decimals
  // depends on the gas: 2.5 is written 2,50 for CH₄, but 800 stays whole for CO₂.
  EXPECT_EQ(ralk.FormatMeasures(), "23,4 [T, °C], 40 [H, %], 2,50 [CH₄, %], 800 [CO₂, ppm], --- [SO₂, мг/м³]");

  ralk.Battery = 60;
  ralk.Signal = -85;
  EXPECT_EQ(ralk.FormatBattery(), "60 %");
  EXPECT_EQ(ralk.FormatSignal(), "-85 дБм");
}

// The date grows with the distance from now: nothing on the same day, the day within the same
// month, day and month within the same year, and otherwise the full date.
TEST(ClientData, DateTimeShowsTheDayWhenNotToday) {
  TZoneScope zone("UTC0");
  const int64_t now = DateTimeToUnixMs(EncodeDateTime({2026, 12, 14, 10, 0, 0, 0}));
  // Fixes the time of day at 09:30:05.400, so the cases differ in their date alone. The 400 ms
  // must not appear in the text.
  auto at = [](int aYear, int aMonth, int aDay) {
    return DateTimeToUnixMs(EncodeDateTime({aYear, aMonth, aDay, 9, 30, 5, 400}));
  };
  EXPECT_EQ(FormatClientDataDateTime(at(2026, 12, 14), now), "09:30:05");
  EXPECT_EQ(FormatClientDataDateTime(at(2026, 12, 13), now), "09:30:05 (13)");
  EXPECT_EQ(FormatClientDataDateTime(at(2026, 12, 1), now), "09:30:05 (01)");
  // The day number is the same as in the 13 December case; the month is added because a bare (13)
  // would read as this month's.
  EXPECT_EQ(FormatClientDataDateTime(at(2026, 11, 13), now), "09:30:05 (13.11)");
  // Day and month equal today's and just the year differs, so comparing day and month alone would
  // wrongly show no date here.
  EXPECT_EQ(FormatClientDataDateTime(at(2025, 12, 14), now), "09:30:05 (14.12.2025)");
}

// ---------------------------------------------------------------------------------------------
// The modem against kavex-emu

// The emulator's log lines that start with aPrefix.
std::vector<std::string> LinesStarting(const TEmulatorProcess& aEmulator, const std::string& aPrefix) {
  // Searching backwards from position 0 can match only at the very start of a line, so this is a
  // prefix test that does not scan the rest of the line.
  std::vector<std::string> result;
  for (const std::string& line : aEmulator.LogLines())
    if (line.rfind(aPrefix, 0) == 0) result.push_back(line);
  return result;
}

// Returns the number of lines when nothing matches, so "index < size" means found, and a missing
// line sorts after those that are there.
size_t IndexOf(const std::vector<std::string>& aLines, const std::string& aPrefix) {
  for (size_t i = 0; i < aLines.size(); ++i)
    if (aLines[i].rfind(aPrefix, 0) == 0) return i;
  return aLines.size();
}

// Polls a real modem object against an emulator process over UDP. Tests call Start first, since
// FModem is empty until then; what the modem read or wrote is judged from the emulator's log.
class RadioModem : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> aOptions = {}) {
    // The profile goes to the front, so the register values a test sets follow it on the command
    // line.
    aOptions.insert(aOptions.begin(), {"--profile", "tovk3-l"});
    FEmulator = StartEmulator(KavexUDPLink(), aOptions);
    // A second Start in one test replaces the modem as well as the emulator, so neither buffered
    // records nor settings such as the buffer mode carry over.
    FModem = MakeDeviceRef(std::make_unique<TDeviceTOVK3L>());
    FModem->SetName("Модем");
    FModem->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *FEmulator));
  }
  TDeviceTOVK3L& Modem() { return static_cast<TDeviceTOVK3L&>(*FModem); }

  // Members are destroyed in reverse order: the modem goes first, then the emulator it talks to,
  // and the scope last.
  TInstrumentScope FScope;
  std::unique_ptr<TEmulatorProcess> FEmulator;
  TDeviceRef FModem;
};

TEST_F(RadioModem, AccumulatedBufferIsReadBufferedAndAcknowledged) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Modem().ReadDevice()) << Modem().ErrorString();
  // The version read from the modem selects the record layout; 3 means the 32-byte records whose
  // addresses are checked below.
  EXPECT_EQ(Modem().MajorVersion(), 3);
  EXPECT_EQ(Modem().ClientDataCount(5), 1);
  EXPECT_EQ(Modem().ClientDataCount(7), 1);
  // The acknowledgement writes back the number of records taken, low byte first: two records give
  // 0200.
  EXPECT_EQ(LinesStarting(*FEmulator, "write R 0x000E"), std::vector<std::string>{"write R 0x000E 2 0200"});
  // Records lie 32 bytes apart, so the second one is at 0x1010 + 0x20 = 0x1030. One read of each
  // shows that neither was fetched twice.
  EXPECT_EQ(LinesStarting(*FEmulator, "read R 0x1010").size(), 1u);
  EXPECT_EQ(LinesStarting(*FEmulator, "read R 0x1030").size(), 1u);

  TClientDataRef peeked;
  ASSERT_TRUE(Modem().PeekClientData(7, peeked));
  EXPECT_FLOAT_EQ(dynamic_cast<TTOVK3LClientData&>(*peeked).Pressure, 748.0f);
  EXPECT_EQ(Modem().ClientDataCount(7), 1);  // a peek leaves it
  std::vector<TClientDataRef> five = Modem().ExtractClientData(5);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0]->Timestamp, WallClockSecondsToUnixMs(1796126400));
  EXPECT_FLOAT_EQ(dynamic_cast<TTOVK3LClientData&>(*five[0]).Temperature, 21.5f);
  EXPECT_EQ(Modem().ClientDataCount(5), 0);
  // Extracting removes the records, so asking again gives an empty list and not the same record
  // twice.
  EXPECT_TRUE(Modem().ExtractClientData(5).empty());
  EXPECT_EQ(Modem().ClientDataCount(7), 1);  // another address's records stay

  // The acknowledgement emptied the modem's buffer: the next poll adds nothing and writes nothing.
  ASSERT_TRUE(Modem().ReadDevice());
  EXPECT_EQ(Modem().ClientDataCount(5), 0);
  // Still the single write of the first poll; a poll that found nothing must not acknowledge
  // anything.
  EXPECT_EQ(LinesStarting(*FEmulator, "write R 0x000E").size(), 1u);
}

// In this mode a poll replaces a client's record instead of adding one, and the time comes from
// the computer, not from the packet.
TEST_F(RadioModem, CurrentBufferKeepsTheLatestPerClientStampedWithThePCTime) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Set before the first poll, as otherwise that poll would read and acknowledge the accumulated
  // buffer.
  Modem().SetCurrentBufferMode(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Modem().ReadDevice()) << Modem().ErrorString();
  // Three polls each saw this client, yet one record is left.
  EXPECT_EQ(Modem().ClientDataCount(5), 1);
  EXPECT_EQ(Modem().ClientDataCount(7), 1);
  TClientDataRef latest;
  ASSERT_TRUE(Modem().PeekClientData(5, latest));
  // The record was stamped during the last poll, a little before this line, so the comparison
  // allows five seconds.
  EXPECT_NEAR(static_cast<double>(latest->Timestamp), static_cast<double>(NowUnixMs()), 5000.0);
  // The stamp is cut to whole seconds.
  EXPECT_EQ(latest->Timestamp % 1000, 0);
  // Here the acknowledgement is the fixed value 0xFFFF, written once for each of the three polls,
  // and not a number of records.
  EXPECT_EQ(LinesStarting(*FEmulator, "write R 0x000E"), std::vector<std::string>(3, "write R 0x000E 2 FFFF"));
  EXPECT_TRUE(LinesStarting(*FEmulator, "read R 0x1010").empty());  // the accumulated buffer is left alone

  std::vector<TClientDataRef> onAir;
  // Fills the caller's list and leaves the modem's own buffer as it was, so it does not disturb
  // clients waiting for their records.
  ASSERT_TRUE(Modem().ReadDevicesOnAir(onAir));
  ASSERT_EQ(onAir.size(), 2u);
  EXPECT_EQ(onAir[1]->Timestamp, WallClockSecondsToUnixMs(1796126400 + 60));  // packet times kept
  EXPECT_EQ(Modem().ClientDataCount(5), 1);                                   // the buffer is not touched
}

TEST_F(RadioModem, CountsAreBoundedAndTheAcknowledgementIsNoPartOfThem) {
  // The acknowledgement register above the count still holds the last 0xFFFF: read as one
  // 32-bit count it would be 4294901762 records.
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "R:000C=0200FFFF"}));
  ASSERT_TRUE(Modem().ReadDevice()) << Modem().ErrorString();
  EXPECT_EQ(Modem().ClientDataCount(5) + Modem().ClientDataCount(7), 2);
  // With a count of two the last record is at 0x1030. A read at 0x1050, which is 0x1010 + 2 * 32,
  // would mean that the count was taken too high.
  EXPECT_TRUE(LinesStarting(*FEmulator, "read R 0x1050").empty());
  EXPECT_EQ(LinesStarting(*FEmulator, "write R 0x000E"), std::vector<std::string>{"write R 0x000E 2 0200"});

  // A damaged count of clients on air reads no more records than the current buffer holds.
  FEmulator.reset();
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "R:0008=FFFFFFFF"}));
  // The new Start made a new modem, so the mode has to be set again.
  Modem().SetCurrentBufferMode(true);
  ASSERT_TRUE(Modem().ReadDevice()) << Modem().ErrorString();
  size_t recordReads = 0;
  // A log line of a read ends with its length, so " 32" picks out the record reads from the
  // shorter reads of status and counts.
  for (const std::string& line : LinesStarting(*FEmulator, "read R 0x"))
    if (line.ends_with(" 32")) ++recordReads;
  EXPECT_EQ(recordReads, TDeviceTOVK3L::MaxClientsOnAir);
}

// The modem stamps its packets itself, so the order matters: its clock is set before the
// accumulated records are read.
TEST_F(RadioModem, ClockIsCorrectedBeforeTheBuffersWhenOffByMoreThanTheLimit) {
  struct TCase {
    int64_t OffsetMs;
    bool Written;
  };
  // The limit lies between 15 and 40 seconds and works in both directions, whether the computer's
  // clock is ahead or behind.
  for (const TCase& c : {TCase{40'000, true}, TCase{-40'000, true}, TCase{15'000, false}}) {
    ASSERT_NO_FATAL_FAILURE(Start());
    {
      // The computer's clock off the modem's (which runs from the host's time) by the offset.
      auto clock = std::make_shared<TFakeClock>(TSystemClock().NowUnixMs() + c.OffsetMs);
      SetClock(clock);
      // The result is kept and checked after the clock is restored: a failing ASSERT returns at
      // once and would leave the fake clock in place.
      const bool read = Modem().ReadDevice();
      SetClock(nullptr);
      ASSERT_TRUE(read) << Modem().ErrorString();
    }
    const std::vector<std::string> lines = FEmulator->LogLines();
    // The written time depends on the moment of the run, so the prefix stops before the value.
    const size_t clockWrite = IndexOf(lines, "write R 0x0004 4 ");
    // IndexOf gives lines.size() when there is no such write, so one comparison covers both the
    // written and the unwritten case.
    EXPECT_EQ(clockWrite < lines.size(), c.Written) << c.OffsetMs;
    if (c.Written) {
      EXPECT_LT(clockWrite, IndexOf(lines, "read R 0x1010")) << c.OffsetMs;
    }
    FEmulator.reset();
  }
}

// Some status bits mean that the modem cannot deliver data and end the poll with an error; others
// are reported as warnings while the buffers are read as usual.
TEST_F(RadioModem, StatusFaultsStopThePollWarningsDoNot) {
  // The status is little-endian, so 02000000 sets bit 1 alone.
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "R:0000=02000000"}));
  EXPECT_FALSE(Modem().ReadDevice());
  EXPECT_TRUE(Modem().Error());
  EXPECT_EQ(Modem().ErrorString(), "Отсутствует конфигурация!");
  EXPECT_TRUE(LinesStarting(*FEmulator, "read R 0x0000 16").empty());  // nothing after the status
  // A poll stopped by the status must not touch the modem: neither its clock nor an
  // acknowledgement is written.
  EXPECT_TRUE(LinesStarting(*FEmulator, "write").empty());

  FEmulator.reset();
  ASSERT_NO_FATAL_FAILURE(Start({"--set", "R:0000=48020000"}));  // bits 3, 6, 9
  EXPECT_TRUE(Modem().ReadDevice());
  // Several warnings are joined by " + " into one text: 48 02 is 0x0248, which is 0x200 + 0x40 +
  // 0x08.
  EXPECT_EQ(Modem().WarningString(), "WiFi-модуль неисправен! + Память переполнена! + GSM-модуль неисправен!");
  EXPECT_EQ(Modem().ClientDataCount(5), 1);
}

TEST_F(RadioModem, AFailedReadBuffersAndAcknowledgesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Modem().ReadDevice());  // the version and a first poll
  // The modem offers the same two packets again, but stops answering.
  ASSERT_EQ(Modem().ExtractClientData(5).size(), 1u);
  ASSERT_EQ(Modem().ExtractClientData(7).size(), 1u);
  uint8_t two[2] = {2, 0};
  // Puts the record count back to 2, low byte first, as the acknowledgement had cleared it.
  // Without this the last check would hold for an empty buffer too.
  ASSERT_TRUE(Modem().CommunicationTerminalKavex()->Write('R', 0x0C, 2, two));
  FEmulator->Stop();
  // The silence must come back as a failed poll, not as a successful one that found no records.
  EXPECT_FALSE(Modem().ReadDevice());
  EXPECT_EQ(Modem().ClientDataCount(5), 0);
}

TEST_F(RadioModem, FileKeepsTheBufferModeAndTheTypeRecord) {
  TDeviceTOVK3L modem;
  modem.SetCurrentBufferMode(true);
  TMemIniFile ini;
  modem.SaveDevice(ini);
  // This section and key are what saved files contain, so renaming either would lose the setting
  // when an existing file is loaded.
  EXPECT_EQ(ini.ReadString("TOVKL3", "CurrentBufferMode", ""), "1");
  TDeviceTOVK3L loaded;
  loaded.LoadDevice(ini);
  EXPECT_TRUE(loaded.CurrentBufferMode());
  EXPECT_TRUE(loaded.Initialized());
  // Not being pollable means that a started modem is polled once and not periodically; later polls
  // come from its clients' terminals.
  EXPECT_FALSE(loaded.Pollable());
  EXPECT_FALSE(loaded.Statisticable());
  EXPECT_EQ(loaded.DeviceType().Identifier.ToString(), "{6B1A2246-AB78-42D2-A40A-FF48BA3AF187}");
  ASSERT_EQ(loaded.DeviceAliases().size(), 2u);
  EXPECT_EQ(loaded.DeviceAliases()[1].Name, "ТОВК-3-L-G");
  // The type's identifier must also be registered, since this lookup is how a device class is
  // found from a stored identifier.
  EXPECT_NE(FindDeviceClass(loaded.DeviceType().Identifier), nullptr);
}

// The menu a modem would have without its own item.
class TModemWithInheritedMenu : public TDeviceTOVK3L {
 public:
  // The qualified call goes straight to the base class and skips the modem's own version, which
  // leaves just the inherited items to compare with.
  void CreateDeviceControlPopupMenu() override { TKavexDevice::CreateDeviceControlPopupMenu(); }
};

// Who asked for the devices-on-air dialog; throws when told, as a failing dialog would.
class TDevicesOnAirDialogs : public TRecordingDialogs {
 public:
  std::vector<TDevice*> Shown;
  bool Fail = false;
  void ShowDataSourceClients(TDevice& aDevice) override {
    // Recorded before the possible throw, so a failed request is listed as well.
    Shown.push_back(&aDevice);
    if (Fail) throw std::runtime_error("Ошибка связи!");
  }
};

// Reduces a menu to pairs of text and image, since the items of two menus are separate objects and
// cannot be compared by pointer.
std::vector<std::pair<std::string, int>> MenuTexts(const TMenuItem& aMenu) {
  std::vector<std::pair<std::string, int>> texts;
  for (const auto& item : aMenu.Items) texts.emplace_back(item->Text, item->ImageIndex);
  return texts;
}

TEST(RadioModemMenu, DevicesOnAirComesLastAfterTheInheritedItemsAndAsksTheDialogs) {
  TInstrumentScope scope;
  auto dialogs = std::make_shared<TDevicesOnAirDialogs>();
  SetUserDialogs(dialogs);
  TLanguageManager& languages = TLanguageManager::GetInstance();
  for (const auto& [english, text] : {std::pair{false, "Приборы на связи"}, std::pair{true, "Devices on air"}}) {
    SCOPED_TRACE(text);
    if (english)
      languages.SetEnglishLanguage();
    else
      languages.SetRussianLanguage();
    // Both modems are created after the language switch, so their menus are built in the language
    // of this round.
    TDeviceTOVK3L modem;
    TModemWithInheritedMenu plain;
    // The maker's base adds no item of its own to a modem, which offers no statistics.
    auto expected = MenuTexts(plain.DeviceControlPopupMenu());
    // The expected menu is the inherited one plus this item at the end, so a change in the base
    // menu does not break the test.
    expected.emplace_back(text, 4);
    EXPECT_EQ(MenuTexts(modem.DeviceControlPopupMenu()), expected);
    // Checks identity, not just equal text: the accessor has to return the very item that stands
    // in the menu.
    EXPECT_EQ(modem.DeviceControlPopupMenu().Items.back().get(), modem.DevicesOnAirMenuItem());
  }
  // The language manager is one object for the whole process, so the language is put back for the
  // tests that follow.
  languages.SetRussianLanguage();

  TDeviceTOVK3L modem;
  ASSERT_NE(modem.DeviceControlPopupMenu().Items.back()->OnClick, nullptr);
  modem.DeviceControlPopupMenu().Items.back()->OnClick();
  // The dialog must be asked for this very modem, which is why addresses are compared.
  EXPECT_EQ(dialogs->Shown, std::vector<TDevice*>{&modem});
  EXPECT_TRUE(dialogs->Exceptions.empty());
  // A failure of the dialog reaches the application's exception handler, not the menu's caller.
  dialogs->Fail = true;
  EXPECT_NO_THROW(modem.DevicesOnAirMenuItemOnClick());
  EXPECT_EQ(dialogs->Exceptions, std::vector<std::string>{"Ошибка связи!"});
}

// ---------------------------------------------------------------------------------------------
// The internal terminal of the modem's clients

class InternalTerminal : public RadioModem {
 protected:
  // Has to be in place before StartModem starts the polling, which runs on this pool.
  void SetUp() override { SetDevicePollingPool(&FPool); }
  void TearDown() override {
    // The devices leave the list and the pool before the global pointer to FPool is cleared; that
    // pointer must not outlive the fixture. Resetting the clock here also covers a test that ended
    // early.
    Devices().Clear();
    FPool.Clear();
    SetDevicePollingPool(nullptr);
    SetClock(nullptr);
  }
  // The modem in the device list and polled (once, as a device that is not pollable).
  void StartModem(std::vector<std::string> aOptions = {}) {
    Start(std::move(aOptions));
    Devices().Add(FModem);
    FModem->StartPolling();
    // Polling runs on another thread. Without this wait a test could look at the modem's buffer
    // before the first poll had filled it.
    ASSERT_TRUE(WaitUntil([&] { return FModem->LastPoll() != 0; }, "the modem's first poll"));
  }
  std::shared_ptr<TCommunicationTerminalXMVInternal> Client(int32_t aAddress) {
    auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
    // The terminal keeps the modem's GUID, not a pointer, and looks the source up when polled.
    // That lets the tests below delete the source or point to a wrong one.
    terminal->SetDataSource(FModem->GUID());
    terminal->SetClientAddress(aAddress);
    return terminal;
  }
  // The computer's clock standing at the real time now, moved by the test.
  std::shared_ptr<TFakeClock> FakeClock() {
    // Starts at the real time, so the modem's clock is within the limit and gets no correction
    // until a test moves the time.
    auto clock = std::make_shared<TFakeClock>(TSystemClock().NowUnixMs());
    SetClock(clock);
    return clock;
  }

  TDeviceCommunicationThreads FPool;
};

TEST_F(InternalTerminal, RecordsOnceThenTheCachedOneUntilItExpires) {
  ASSERT_NO_FATAL_FAILURE(StartModem());
  auto terminal = Client(5);
  auto clock = FakeClock();
  // The argument is how long, in milliseconds, a record may be handed out again: here two minutes.
  std::vector<TClientDataRef> first = terminal->PollSourceExtractData(120000);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->Address, 5);
  clock->Advance(60000);
  std::vector<TClientDataRef> second = terminal->PollSourceExtractData(120000);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], first[0]);  // the same object, from the cache
  TClientDataRef peeked;
  EXPECT_TRUE(terminal->PollSourcePeekData(120000, peeked));
  EXPECT_EQ(peeked, first[0]);
  // 60 s and 61 s make 121 s since the record was first handed out, just past the 120 s allowed,
  // so both ways of asking must now give nothing.
  clock->Advance(61000);
  EXPECT_TRUE(terminal->PollSourceExtractData(120000).empty());
  EXPECT_FALSE(terminal->PollSourcePeekData(120000, peeked));

  // ClearCache forgets the record at once.
  auto seven = Client(7);
  // Address 7's record was still waiting in the modem; taking the record of address 5 did not
  // consume it.
  ASSERT_EQ(seven->PollSourceExtractData(120000).size(), 1u);
  seven->ClearCache();
  // The clock has not moved since the line before, so the empty result comes from ClearCache and
  // not from expiry.
  EXPECT_TRUE(seven->PollSourceExtractData(120000).empty());
}

TEST_F(InternalTerminal, KeepOnlyLastDataHandsOutTheNewest) {
  // Three packets of address 5 in the accumulated buffer, the newest in the middle.
  const std::string later = "D8B60E6BBAFF000000005700E1002D0000000000000000000000000000000501";
  // The count is raised to 3, and the second and third places, 0x1030 and 0x1050, are filled here.
  // The first place keeps the profile's packet.
  ASSERT_NO_FATAL_FAILURE(StartModem({"--set", "R:000C=0300", "--set", "R:1030=" + later, "--set",
                                      "R:1050=C0B60E6BBAFF000000005700D7002D0000000000000000000000000000000501"}));
  auto terminal = Client(5);
  terminal->SetKeepOnlyLastData(true);
  std::vector<TClientDataRef> records = terminal->PollSourceExtractData(120000);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FLOAT_EQ(dynamic_cast<TTOVK3LClientData&>(*records[0]).Temperature, 22.5f);
  // The record chosen is 24 seconds newer than the profile's packet. It lies in the middle, so
  // taking the first or the last one by position would fail.
  EXPECT_EQ(records[0]->Timestamp, WallClockSecondsToUnixMs(1796126400 + 24));
}

TEST_F(InternalTerminal, AllRecordsOldestFirstWithoutKeepOnlyLastData) {
  const std::string later = "D8B60E6BBAFF000000005700E1002D0000000000000000000000000000000501";
  // The newer packet is put in the first place and the older one in the second, so the order
  // expected below is not simply the order of reading.
  ASSERT_NO_FATAL_FAILURE(StartModem({"--set", "R:000C=0200", "--set", "R:1010=" + later, "--set",
                                      "R:1030=C0B60E6BBAFF000000005700D7002D0000000000000000000000000000000501"}));
  std::vector<TClientDataRef> records = Client(5)->PollSourceExtractData(120000);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_LT(records[0]->Timestamp, records[1]->Timestamp);
}

TEST_F(InternalTerminal, ADeletedOrStoppedSourceGivesNothingNeverItsOldRecords) {
  ASSERT_NO_FATAL_FAILURE(StartModem());
  auto terminal = Client(5);
  // Time stands still from here on, so an empty result below cannot be put down to an expired
  // cache.
  auto clock = FakeClock();
  ASSERT_EQ(terminal->PollSourceExtractData(120000).size(), 1u);  // cached now

  // Stopped: the buffer still holds address 7's packet, which must not pass for fresh data, and
  // the cached record is not handed out either.
  FModem->StopPolling();
  auto seven = Client(7);
  EXPECT_TRUE(seven->PollSourceExtractData(120000).empty());
  // The record was refused but not consumed; it is still in the modem's buffer.
  EXPECT_EQ(Modem().ClientDataCount(7), 1);
  EXPECT_TRUE(terminal->PollSourceExtractData(120000).empty());
  TClientDataRef peeked;
  EXPECT_FALSE(seven->PollSourcePeekData(120000, peeked));

  // Deleted: the same, without raising.
  FModem->StartPolling();
  ASSERT_EQ(terminal->PollSourceExtractData(120000).size(), 1u);  // from the cache again
  // FModem still refers to the modem, so the object lives on. It is its absence from the device
  // list that makes the terminal return nothing.
  TDeviceRef removed = Devices().Extract(FModem.get());
  removed->StopPolling();
  EXPECT_TRUE(terminal->PollSourceExtractData(120000).empty());
  EXPECT_FALSE(terminal->PollSourcePeekData(120000, peeked));

  // A source that is no data source at all.
  auto other = MakeDeviceRef(std::make_unique<TTestKavexInstrument>());
  Devices().Add(other);
  // The GUID now finds a listed device of another class; the terminal has to notice this and give
  // nothing, not treat it as a modem.
  terminal->SetDataSource(other->GUID());
  EXPECT_TRUE(terminal->PollSourceExtractData(120000).empty());
}

TEST_F(InternalTerminal, AWaitForAHeldSourceEndsOnAStopRequest) {
  ASSERT_NO_FATAL_FAILURE(StartModem());
  auto terminal = Client(5);
  // Whoever holds the modem's monitor (settings being changed) may be the one stopping this
  // client's turn: the turn's stop flag ends the wait with nothing.
  std::atomic<bool> held{false}, release{false};
  // A separate thread holds the monitor until told to release it, and held tells the test that the
  // lock is really taken before it polls.
  std::thread holder([&] {
    std::lock_guard lock(FModem->Monitor());
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::yield();
  // Already set when the wait begins, so the poll has to give up although the monitor stays locked
  // all the while.
  std::atomic<bool> stop{true};
  SetThreadStopFlag(&stop);
  // EXPECT and not ASSERT: returning here would destroy a thread that was not joined, which ends
  // the whole process.
  EXPECT_TRUE(terminal->PollSourceExtractData(120000).empty());
  // The flag is a local variable, so the thread must stop pointing to it before the test returns.
  SetThreadStopFlag(nullptr);
  release = true;
  holder.join();
  EXPECT_EQ(Modem().ClientDataCount(5), 1);  // nothing was taken
  // With the monitor free and no stop flag the same terminal gets its record, so the interrupted
  // wait left nothing locked.
  EXPECT_EQ(terminal->PollSourceExtractData(120000).size(), 1u);
}

TEST_F(InternalTerminal, FileKeysAndRestrictedAddresses) {
  auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
  const TGUID source = StringToGUID("{6B1A2246-AB78-42D2-A40A-FF48BA3AF187}");
  terminal->SetDataSource(source);
  terminal->SetClientAddress(42);
  terminal->SetKeepOnlyLastData(true);
  TMemIniFile ini;
  terminal->Save(ini, "CommunicationTerminal");
  EXPECT_EQ(ini.ReadString("CommunicationTerminal", "Terminal", ""), "TCommunicationTerminalXMVInternal");
  EXPECT_EQ(ini.ReadString("CommunicationTerminal", "DataSource", ""), source.ToString());
  EXPECT_EQ(ini.ReadString("CommunicationTerminal", "ClientAddress", ""), "42");
  EXPECT_EQ(ini.ReadString("CommunicationTerminal", "KeepOnlyLastData", ""), "1");
  // The loader picks the class from the stored Terminal key, so the cast also checks that this
  // name leads back to the right class.
  auto loaded = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(
      TCommunicationTerminal::LoadCommunicationTerminal(ini, "CommunicationTerminal"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->DataSource(), source);
  EXPECT_EQ(loaded->ClientAddress(), 42);
  EXPECT_TRUE(loaded->KeepOnlyLastData());
  EXPECT_EQ(loaded->CommunicationTerminalName(), "Радиомодем");

  // Two other clients of one modem; the terminal's own device is left out.
  ASSERT_NO_FATAL_FAILURE(Start());
  // The modem is listed but not polled; the restricted addresses come from the devices' terminals,
  // not from received records.
  Devices().Add(FModem);
  std::vector<std::shared_ptr<TCommunicationTerminalXMVInternal>> terminals;
  for (int32_t address : {3, 9, 5}) {
    auto client = MakeDeviceRef(std::make_unique<TTestKavexInstrument>());
    terminals.push_back(Client(address));
    client->SetCommunicationTerminal(terminals.back());
    Devices().Add(client);
  }
  // The third terminal is asked, so its own address 5 is missing and the addresses 3 and 9 of the
  // other two remain.
  EXPECT_EQ(terminals[2]->RestrictedClientAddresses(), (std::vector<int32_t>{3, 9}));
}

}  // namespace
}  // namespace km::test
