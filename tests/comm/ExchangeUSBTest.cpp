/*
 * Checks the exchange with instruments over USB HID reports, and the related BLE frames, from
 * single bytes up to whole operations. The framing tests build requests and judge replies as plain
 * byte arrays. The fixture tests plug fake instruments into a backend under device paths and then
 * read and write by tech number, which takes the code through discovery, the cache of found paths,
 * the lock of each link and the repeated attempts. The fakes' request lists and the recorded
 * pauses show what an operation sent and how it waited. The last tests parse report descriptors
 * and call the real backend.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "CommTestSupport.h"
#include "FakeHIDBackend.h"
#include "comm/ExchangeUSBUnit.h"
#include "comm/KavexUSBFramingUnit.h"

namespace km {
namespace {

using TBytes = std::vector<uint8_t>;
using enum TKavexReplyKind;
using test::TFakeHIDInstrument;

// The count must not exceed the size of the report, since the iterators are not checked.
TBytes Head(const TBytes& aReport, size_t aCount) { return TBytes(aReport.begin(), aReport.begin() + aCount); }

// ---- Frames ----

TEST(KavexUSBFraming, RequestReportsCarryTheLayoutAndChecksum) {
  const uint8_t data[] = {0xAA, 0x55};
  struct TCase {
    TKavexRequest Request;
    TBytes Expected;
  } cases[] = {
      {{rkRead, 0, 0x100, 16, nullptr}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 0x10, 0x90}},
      {{rkRead, 3, 0x100, 16, nullptr}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x83, 0x10, 0x93}},
      {{rkRead, 2, 0x12345678, 1, nullptr}, {0x00, 0x78, 0x56, 0x34, 0x12, 0x82, 0x01, 0x96}},
      {{rkWrite, 1, 0x10, 2, data}, {0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0xAA, 0x55, 0x11}},
      {{rkCommand, 0x8F, 0, 0, nullptr}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x8F, 0x00, 0x8E}},
  };
  for (const TCase& c : cases) {
    const TBytes report = USBRequestReport(c.Request, 64);
    // An ASSERT, because Head and the search for padding below both rely on this size.
    ASSERT_EQ(report.size(), 64u);
    EXPECT_EQ(Head(report, c.Expected.size()), c.Expected);
    EXPECT_TRUE(std::all_of(report.begin() + static_cast<long>(c.Expected.size()), report.end(),
                            [](uint8_t b) { return b == 0; }));
  }
  // Has no starting value, so it is compared only after the lookup has returned true; the && keeps
  // that order.
  uint8_t code;
  EXPECT_TRUE(KavexUSBMemoryCode('P', code) && code == 3);
  EXPECT_TRUE(KavexUSBMemoryCode('D', code) && code == 4);
  EXPECT_FALSE(KavexUSBMemoryCode('X', code));
  // A transfer whose reply would not fit the report is refused before anything is sent.
  EXPECT_TRUE(USBRequestReport({rkRead, 0, 0, 56, nullptr}, 64).empty());
  // In a 64-byte report 55 is the largest count accepted; 56 and 0 both give an empty report.
  EXPECT_EQ(USBRequestReport({rkRead, 0, 0, 55, nullptr}, 64).size(), 64u);
  EXPECT_TRUE(USBRequestReport({rkRead, 0, 0, 0, nullptr}, 64).empty());
}

// Byte 1 is the status. A product with a checksum puts one more byte before the data of a read and
// counts it in the sum: 0x07 + 0x11 + 0x22 - 1 = 0x39. Without a checksum the data starts at byte
// 2, and what follows it, such as 0x99, is ignored.
TEST(KavexUSBFraming, RepliesAreJudgedByStatusAndTheProductsChecksum) {
  struct TCase {
    const char* Name;
    TKavexRequest Request;
    bool CheckSum;
    TBytes Reply;
    bool Ok;
    TBytes Data;
  } cases[] = {
      {"read with checksum", {rkRead, 0, 0, 2, nullptr}, true, {0, 0, 0x07, 0x11, 0x22, 0x39}, true, {0x11, 0x22}},
      {"read, checksum wrong", {rkRead, 0, 0, 2, nullptr}, true, {0, 0, 0x07, 0x11, 0x22, 0x3A}, false, {}},
      {"read without checksum", {rkRead, 0, 0, 2, nullptr}, false, {0, 0, 0x11, 0x22, 0x99}, true, {0x11, 0x22}},
      {"read refused", {rkRead, 0, 0, 2, nullptr}, false, {0, 3, 0x11, 0x22}, false, {}},
      {"read too short", {rkRead, 0, 0, 2, nullptr}, true, {0, 0, 0x07, 0x11, 0x22}, false, {}},
      {"write with checksum", {rkWrite, 0, 0, 1, nullptr}, true, {0, 0, 0x04, 0x03}, true, {}},
      {"write, checksum wrong", {rkWrite, 0, 0, 1, nullptr}, true, {0, 0, 0x04, 0x04}, false, {}},
      {"write without checksum", {rkWrite, 0, 0, 1, nullptr}, false, {0, 0, 0x04, 0x77}, true, {}},
      {"write refused", {rkWrite, 0, 0, 1, nullptr}, false, {0, 1}, false, {}},
      {"command", {rkCommand, 0x8F, 0, 0, nullptr}, true, {0, 0, 2, 'A', 'B', 0x84}, true, {'A', 'B'}},
      {"command status 254", {rkCommand, 0x8F, 0, 0, nullptr}, true, {0, 254, 1, 'A', 0x41}, true, {'A'}},
      {"command status 1", {rkCommand, 0x8F, 0, 0, nullptr}, true, {0, 1, 1, 'A', 0x41}, false, {}},
      {"command past the report", {rkCommand, 0x8F, 0, 0, nullptr}, true, {0, 0, 9, 'A', 0x41}, false, {}},
      {"command cut to the report", {rkCommand, 0x8F, 0, 0, nullptr}, false, {0, 0, 9, 'A', 'B'}, true, {'A', 'B'}},
      {"nothing", {rkRead, 0, 0, 1, nullptr}, false, {0}, false, {}},
  };
  // A command reply gives its own length in byte 2, with or without a checksum. A length of 9 in a
  // five-byte reply fails with a checksum, which would lie past the end; without one the data is
  // cut to the two bytes present. Commands accept status 254 as well as 0, and the status is not
  // part of the sum: 1 + 0x41 - 1 = 0x41.
  for (const TCase& c : cases) {
    // The preset byte would show up if an accepted reply were added to old content. After a
    // rejected reply the content is not looked at.
    TBytes data{0xEE};
    EXPECT_EQ(ParseUSBReply(c.Request, c.CheckSum, c.Reply, data), c.Ok) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(data, c.Data) << c.Name;
    }
  }
  EXPECT_FALSE(USBProductHasChecksum(0x0002));
  EXPECT_TRUE(USBProductHasChecksum(0x1002));
}

// The text must hold a run of at least eight digits, and the first eight are taken, so 123456789
// gives 12345678. Two runs of seven are not joined. The result stays text, which keeps leading
// zeros.
TEST(KavexUSBFraming, TechNumbersFromTextAndFromMemory) {
  EXPECT_EQ(TechNumberInText("DOLM r2.1 No 123456789"), "12345678");
  EXPECT_EQ(TechNumberInText("A 1234567 B 7654321"), "");
  EXPECT_EQ(TechNumberInText("x00000042"), "00000042");

  // The place and the layout depend on the product. For 0x1003 both UTF-16 and single-byte digits
  // give the number. For 0x1015 the text ends at the first zero and may be shorter than eight
  // digits, so 4, 2, 0, 9 gives 42. The ASSERTs come before the places are dereferenced, since a
  // product without one gives an empty result.
  const TBytes utf16 = {'1', 0, '2', 0, '3', 0, '4', 0, '5', 0, '6', 0, '7', 0, '8', 0};
  const TBytes ansi = {'8', '7', '6', '5', '4', '3', '2', '1', '0', 0, 0, 0, 0, 0, 0, 0};
  const auto place2 = USBTechNumberPlace(0x0002);
  ASSERT_TRUE(place2);
  EXPECT_EQ(place2->Address, 0x190Cu);
  EXPECT_EQ(TechNumberFromMemory(*place2, utf16), "12345678");
  const auto place3 = USBTechNumberPlace(0x1003);
  ASSERT_TRUE(place3);
  EXPECT_EQ(TechNumberFromMemory(*place3, utf16), "12345678");
  EXPECT_EQ(TechNumberFromMemory(*place3, ansi), "87654321");
  const auto place1 = USBTechNumberPlace(0x1015);
  ASSERT_TRUE(place1);
  EXPECT_EQ(place1->Address, 0u);
  EXPECT_EQ(TechNumberFromMemory(*place1, TBytes{'4', '2', 0, '9'}), "42");
  EXPECT_FALSE(USBTechNumberPlace(0x1009));
  EXPECT_FALSE(USBTechNumberPlace(4));
}

// The hash starts at 0, so a single character gives its own code. For ab, 0x61 rotated by 5 is
// 0xC20, and 0xC20 ^ 0x62 = 0xC42, printed in decimal. The names of the link locks are built from
// this text, so one path must give the same hash on each call.
TEST(KavexUSBFraming, PathHashRotatesAndXorsTheUTF16Units) {
  EXPECT_EQ(USBPathHash(""), "0");
  EXPECT_EQ(USBPathHash("ab"), "3138");  // ((0x61 rol 5) ^ 0x62)
  // Enough characters push bits through the sign: the hash is read as signed.
  EXPECT_EQ(USBPathHash("/dev/hidraw0")[0], '-');
  EXPECT_EQ(USBPathHash("/dev/hidraw0"), USBPathHash("/dev/hidraw0"));
  EXPECT_NE(USBPathHash("/dev/hidraw0"), USBPathHash("/dev/hidraw1"));
  // One UTF-16 unit per Cyrillic letter, not one per UTF-8 byte.
  EXPECT_EQ(USBPathHash("Я"), std::to_string(0x042F));
}

TEST(KavexBLEFraming, FramesAndReplyRules) {
  // The frame starts with 0x21 and its whole length, 9 without data and 0x0B with two bytes,
  // followed by the same fields as in a USB report. These two leading bytes are left out of the
  // checksum: 0x80 + 0x08 - 1 = 0x87.
  EXPECT_EQ(BLERequestFrame({rkRead, 0, 0, 8, nullptr}), (TBytes{0x21, 0x09, 0, 0, 0, 0, 0x80, 0x08, 0x87}));
  const uint8_t data[] = {1, 2};
  EXPECT_EQ(BLERequestFrame({rkWrite, 4, 0x0102, 2, data}),
            (TBytes{0x21, 0x0B, 0x02, 0x01, 0, 0, 0x04, 0x02, 1, 2, 0x0B}));
  EXPECT_EQ(BLERequestFrame({rkCommand, 0x8F, 0, 0, nullptr}), (TBytes{0x21, 0x09, 0, 0, 0, 0, 0x8F, 0, 0x8E}));
  // A read of 240 bytes is refused with an empty frame.
  EXPECT_TRUE(BLERequestFrame({rkRead, 0, 0, 240, nullptr}).empty());

  // A read reply must be exactly four bytes longer than the count asked for. The first byte is not
  // judged: it is 0x99 in an accepted read and 0 in an accepted write. A command reply is not
  // measured by its third byte, which is 0 here; its data is what lies between that byte and the
  // checksum, 6 - 4 = 2 bytes.
  struct TCase {
    const char* Name;
    TKavexRequest Request;
    TBytes Reply;
    bool Ok;
    TBytes Data;
  } cases[] = {
      {"read n + 4", {rkRead, 0, 0, 2, nullptr}, {0x99, 0, 0x07, 0x11, 0x22, 0x39}, true, {0x11, 0x22}},
      {"read one longer", {rkRead, 0, 0, 2, nullptr}, {0x99, 0, 0x07, 0x11, 0x22, 0x39, 0}, false, {}},
      {"read one shorter", {rkRead, 0, 0, 2, nullptr}, {0x99, 0, 0x07, 0x11, 0x39}, false, {}},
      {"read refused", {rkRead, 0, 0, 2, nullptr}, {0x99, 2, 0x07, 0x11, 0x22, 0x39}, false, {}},
      {"read checksum", {rkRead, 0, 0, 2, nullptr}, {0x99, 0, 0x07, 0x11, 0x22, 0x3A}, false, {}},
      {"write", {rkWrite, 0, 0, 2, nullptr}, {0, 0, 0x10, 0x0F}, true, {}},
      {"write checksum", {rkWrite, 0, 0, 2, nullptr}, {0, 0, 0x10, 0x10}, false, {}},
      {"command r bytes", {rkCommand, 0x8F, 0, 0, nullptr}, {0, 0, 0, 'I', 'D', 0x8C}, true, {'I', 'D'}},
      {"command short", {rkCommand, 0x8F, 0, 0, nullptr}, {0, 0, 0xFF}, false, {}},
      {"command too long", {rkCommand, 0x8F, 0, 0, nullptr}, TBytes(240, 0), false, {}},
  };
  for (const TCase& c : cases) {
    TBytes out{0xEE};
    EXPECT_EQ(ParseBLEReply(c.Request, c.Reply, out), c.Ok) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(out, c.Data) << c.Name;
    }
  }
}

TEST(KavexBLEFraming, AdvertisedNamesGiveTheirTechNumber) {
  EXPECT_EQ(BLENameTechNumber("KAVEX-006-12345678"), "12345678");
  EXPECT_EQ(BLENameTechNumber("kavex-006-12345678"), "12345678");
  EXPECT_EQ(BLENameTypeCode("Kavex-013-12345678"), "013");
  // The whole name must match: KAVEX in either letter case, three digits and eight digits, with
  // hyphens between them and nothing before or after.
  for (const char* name : {"KAVEX-06-12345678", "KAVEX-6-12345678", "KAVEX-006-1234567", "KAVEX-006-123456789",
                           "KAVEX-0a6-12345678", "XKAVEX-006-12345678", "KAVEX-006_12345678", ""})
    EXPECT_EQ(BLENameTechNumber(name), "") << name;
}

// ---- Exchanges through the fake backend ----

class ExchangeUSB : public ::testing::Test {
 protected:
  // The values step by 7 and repeat only after 256 bytes, so neighbouring blocks of 55 differ and
  // a block put in the wrong place shows.
  ExchangeUSB() {
    for (uint32_t i = 0; i < 700; ++i) FPattern.push_back(static_cast<uint8_t>(i * 7 + 3));
  }
  // Builds an instrument with the tech number in its identification and the pattern at R 0x0100.
  // It cannot be reached until the test plugs it into the backend under a path.
  std::shared_ptr<TFakeHIDInstrument> Instrument(const std::string& aTechNumber, uint16_t aPID = 0x1002) {
    auto instrument = std::make_shared<TFakeHIDInstrument>();
    instrument->PID = aPID;
    instrument->Memory.SetIdentification("EMU-1 r1.00 " + aTechNumber);
    instrument->Memory.Set('R', 0x100, FPattern);
    return instrument;
  }
  // Counts the requests whose byte 5 equals the given code: 0x80 is a read of area R and 0x8F an
  // identification. The lock is held because exchanges on another thread may be adding requests.
  size_t Reads(TFakeHIDInstrument& aInstrument, uint8_t aCode) {
    std::lock_guard guard(aInstrument.Lock);
    return std::count_if(aInstrument.Requests.begin(), aInstrument.Requests.end(),
                         [&](const TBytes& r) { return r[5] == aCode; });
  }

  test::TPrivateLockFolder FLocks;
  test::TPauseRecorder FPauses;
  test::TFakeHIDScope FHID;
  TBytes FPattern;
};

TEST_F(ExchangeUSB, MultiBlockReadsAndWritesReachTheMemory) {
  for (uint16_t pid : {0x0002, 0x1002}) {
    // Both rounds use the same tech number and path, but only product 0x1002 has a checksum. An
    // entry left from the first round could bring the wrong rule into the second.
    ClearUSBConnectionCache();
    auto instrument = Instrument("12345678", pid);
    FHID.Backend->Plug("/dev/hidraw3", instrument);
    TBytes buffer(300);
    ASSERT_TRUE(ReadUSB("12345678", 'R', 0x100, buffer.data(), 300)) << pid;
    EXPECT_EQ(buffer, TBytes(FPattern.begin(), FPattern.begin() + 300));
    // 64-byte reports carry 55 bytes: five full blocks and 25.
    EXPECT_EQ(Reads(*instrument, 0x80), 6u);

    // 130 bytes take three blocks, 55 + 55 + 20. They are checked in the fake's memory and again
    // through a read, so matching mistakes in both directions would not cancel out.
    const TBytes written(FPattern.rbegin(), FPattern.rbegin() + 130);
    ASSERT_TRUE(WriteUSB("12345678", 'D', 0x2000, written.data(), 130));
    EXPECT_EQ(instrument->Memory.Read('D', 0x2000, 130), written);
    TBytes back(130);
    ASSERT_TRUE(ReadUSB("12345678", 'D', 0x2000, back.data(), 130));
    EXPECT_EQ(back, written);

    std::string id;
    ASSERT_TRUE(IDReadUSB("12345678", id));
    EXPECT_EQ(id, "EMU-1 r1.00 12345678");
    FHID.Backend->Unplug("/dev/hidraw3");
  }
}

TEST_F(ExchangeUSB, AnAreaOutsideTheTableSendsNothing) {
  auto instrument = Instrument("12345678");
  FHID.Backend->Plug("/dev/hidraw0", instrument);
  TBytes buffer(4);
  EXPECT_FALSE(ReadUSB("12345678", 'X', 0, buffer.data(), 4));
  EXPECT_FALSE(WriteUSB("12345678", 'X', 0, buffer.data(), 4));
  // Not even an identification was sent: the area letter is refused before any device is asked.
  EXPECT_TRUE(instrument->Requests.empty());
}

TEST_F(ExchangeUSB, AttemptsPausesAndRepliesThatRepeatTheRequest) {
  auto instrument = Instrument("12345678");
  FHID.Backend->Plug("/dev/hidraw0", instrument);
  TBytes buffer(8);
  ASSERT_TRUE(ReadUSB("12345678", 'R', 0x100, buffer.data(), 8));  // finds and caches the path
  // The four counters tell the fake how many requests to treat in each way. Requests and Pauses
  // are what one read is then expected to cause, the pauses in milliseconds and in order.
  struct TCase {
    const char* Name;
    int Echoes, Refusals, BadChecksums, Silences;
    bool Ok;
    size_t Requests;
    std::vector<uint32_t> Pauses;
  } cases[] = {
      {"answered at once", 0, 0, 0, 0, true, 1, {}},
      {"repeats do not count", 7, 0, 0, 0, true, 8, {}},
      {"three refusals", 0, 3, 0, 0, true, 4, {25, 50, 75}},
      {"four refusals", 0, 4, 0, 0, false, 4, {25, 50, 75}},
      {"bad checksums", 0, 0, 2, 0, true, 3, {25, 50}},
      {"silence", 0, 0, 0, 4, false, 4, {25, 25, 50, 50, 75, 75, 100}},
  };
  // After failed attempt n comes a pause of 25 * n ms, except after the fourth, which is the last.
  // A silent attempt has one more pause of the same length before that, which gives 25, 25, 50,
  // 50, 75, 75 and then 100 alone. A reply that repeats the request makes the code send again
  // without using up an attempt, so 7 echoes lead to 8 requests and no pause.
  for (const TCase& c : cases) {
    instrument->Requests.clear();
    FPauses.Clear();
    instrument->Echoes = c.Echoes;
    instrument->Refusals = c.Refusals;
    instrument->BadChecksums = c.BadChecksums;
    instrument->Silences = c.Silences;
    EXPECT_EQ(ReadUSB("12345678", 'R', 0x100, buffer.data(), 8), c.Ok) << c.Name;
    EXPECT_EQ(instrument->Requests.size(), c.Requests) << c.Name;
    EXPECT_EQ(FPauses.Pauses(), c.Pauses) << c.Name;
    if (c.Ok) {
      EXPECT_EQ(buffer, TBytes(FPattern.begin(), FPattern.begin() + 8)) << c.Name;
    }
  }
}

TEST_F(ExchangeUSB, AnInstrumentThatNeverAnswersGivesTheLinkBack) {
  auto instrument = Instrument("12345678");
  FHID.Backend->Plug("/dev/hidraw0", instrument);
  TBytes buffer(8);
  ASSERT_TRUE(ReadUSB("12345678", 'R', 0x100, buffer.data(), 8));
  instrument->Requests.clear();
  // A negative count makes the fake echo without end. Echoes use up no attempts, so a limit of its
  // own has to stop the read; without it the call would never return.
  instrument->Echoes = -1;
  EXPECT_FALSE(ReadUSB("12345678", 'R', 0x100, buffer.data(), 8));
  EXPECT_EQ(instrument->Requests.size(), static_cast<size_t>(USBUnansweredLimit));
}

// Every report goes out under the link lock of its path, in discovery as in the operations, and
// discovery holds only the lock of the device it examines.
TEST_F(ExchangeUSB, ReportsGoOutUnderTheLockOfTheirPathOnly) {
  // Builds the lock name from the path as the exchange code does. The prefix and the hash must
  // match that code, or each link would look free.
  auto free = [](const std::string& aPath) { return NamedMutexFree("XMV_USB_" + USBPathHash(aPath)); };
  auto first = Instrument("11111111");
  auto second = Instrument("22222222");
  // Gets an entry for each report that arrives while the lock of its own path is free or that of
  // the other path is taken.
  std::vector<std::string> faults;
  first->OnRequest = [&](const TBytes&) {
    if (free("/dev/hidraw0") || !free("/dev/hidraw1")) faults.push_back("first");
  };
  second->OnRequest = [&](const TBytes&) {
    if (free("/dev/hidraw1") || !free("/dev/hidraw0")) faults.push_back("second");
  };
  FHID.Backend->Plug("/dev/hidraw0", first);
  FHID.Backend->Plug("/dev/hidraw1", second);
  TBytes buffer(100);
  ASSERT_TRUE(ReadUSB("22222222", 'R', 0x100, buffer.data(), 100));
  ASSERT_TRUE(ReadUSB("11111111", 'R', 0x100, buffer.data(), 100));
  // An instrument that was never asked would leave the fault list empty as well, so this shows
  // that the first callback has run.
  EXPECT_FALSE(first->Requests.empty());
  EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(ExchangeUSB, ThreadsSharingAnInstrumentTakeTurns) {
  auto instrument = Instrument("12345678");
  FHID.Backend->Plug("/dev/hidraw0", instrument);
  std::atomic<int> failures{0};
  // Each read of 120 bytes takes three requests, 55 + 55 + 10, so the two threads have many
  // chances to meet between blocks. Failures are counted in an atomic, as both threads run this.
  auto work = [&] {
    TBytes buffer(120);
    for (int i = 0; i < 20; ++i)
      if (!ReadUSB("12345678", 'R', 0x100, buffer.data(), 120) ||
          buffer != TBytes(FPattern.begin(), FPattern.begin() + 120))
        ++failures;
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(ExchangeUSB, ARepluggedInstrumentIsFoundAgainByItsTechNumber) {
  auto first = Instrument("11111111");
  auto second = Instrument("22222222");
  FHID.Backend->Plug("/dev/hidraw0", first);
  FHID.Backend->Plug("/dev/hidraw1", second);
  TBytes buffer(8);
  ASSERT_TRUE(ReadUSB("22222222", 'R', 0x100, buffer.data(), 8));
  TUSBConnInfo cached;
  ASSERT_TRUE(USBConnectionCacheEntry("22222222", cached));
  EXPECT_EQ(cached.Path, "/dev/hidraw1");
  // Product 0x1002 has a checksum, and 55 is the largest transfer in a 64-byte report. Both are
  // kept with the path, so a later read need not work them out again.
  EXPECT_TRUE(cached.CheckSum);
  EXPECT_EQ(cached.BlockLength, 55);

  // The cached path is opened directly: no identification asked of anyone.
  first->Requests.clear();
  second->Requests.clear();
  ASSERT_TRUE(ReadUSB("22222222", 'R', 0x100, buffer.data(), 8));
  EXPECT_EQ(Reads(*first, 0x8F) + Reads(*second, 0x8F), 0u);

  // The cached path now leads nowhere. The next read has to search all devices again and then
  // replace the entry.
  FHID.Backend->Unplug("/dev/hidraw1");
  FHID.Backend->Plug("/dev/hidraw7", second);
  ASSERT_TRUE(ReadUSB("22222222", 'R', 0x100, buffer.data(), 8));
  ASSERT_TRUE(USBConnectionCacheEntry("22222222", cached));
  EXPECT_EQ(cached.Path, "/dev/hidraw7");
}

TEST_F(ExchangeUSB, AReusedPathIsNotTakenForTheInstrumentThatHadIt) {
  auto first = Instrument("11111111");
  auto other = Instrument("22222222");
  // These bytes differ from the start of the pattern, 3, 10, 17, so data taken from the wrong
  // instrument would fail the last comparison of the buffer.
  other->Memory.Set('R', 0x100, TBytes(8, 0xEE));
  FHID.Backend->Plug("/dev/hidraw0", first);
  TBytes buffer(8);
  ASSERT_TRUE(ReadUSB("11111111", 'R', 0x100, buffer.data(), 8));

  // The kernel gives the freed node to the next device plugged in.
  FHID.Backend->Unplug("/dev/hidraw0");
  FHID.Backend->Plug("/dev/hidraw0", other);
  // The path opens, but another instrument is behind it and the wanted one is not plugged in, so
  // the read must fail before any request for memory.
  EXPECT_FALSE(ReadUSB("11111111", 'R', 0x100, buffer.data(), 8));
  EXPECT_EQ(Reads(*other, 0x80), 0u) << "the other instrument's memory was read for the old one";
  TUSBConnInfo cached;
  ASSERT_TRUE(USBConnectionCacheEntry("11111111", cached));
  EXPECT_EQ(cached.Path, "/dev/hidraw0");  // a failure leaves the cache alone

  // The instrument is back under a new path while its old one still belongs to the other. The
  // search has to pass over that one and move the cache entry.
  FHID.Backend->Plug("/dev/hidraw1", first);
  ASSERT_TRUE(ReadUSB("11111111", 'R', 0x100, buffer.data(), 8));
  EXPECT_EQ(buffer, TBytes(FPattern.begin(), FPattern.begin() + 8));
  ASSERT_TRUE(USBConnectionCacheEntry("11111111", cached));
  EXPECT_EQ(cached.Path, "/dev/hidraw1");
}

TEST_F(ExchangeUSB, DiscoveryReadsTheTechNumberFromMemoryWhenTheIdentificationHasNone) {
  auto table = Instrument("none");
  // This text has no run of eight digits, so the number has to come from memory, where the next
  // line stores 55667788 as UTF-16 digits.
  table->Memory.SetIdentification("DOLM r1.2");
  table->Memory.Set('I', 0x190C, {'5', 0, '5', 0, '6', 0, '6', 0, '7', 0, '7', 0, '8', 0, '8', 0});
  auto foreign = Instrument("33333333");
  foreign->VendorID = 0x1234;
  auto plain = Instrument("44444444", 0x0003);
  FHID.Backend->Plug("/dev/hidraw0", foreign);
  FHID.Backend->Plug("/dev/hidraw1", plain);
  FHID.Backend->Plug("/dev/hidraw2", table);

  // A product ID of 0 accepts any product. The 0x1002 in the third call shuts out the plain
  // instrument, whose ID is 0x0003.
  EXPECT_EQ(FindUSBDevice("55667788", 0).Path, "/dev/hidraw2");
  EXPECT_EQ(FindUSBDevice("33333333", 0).Path, "");  // another vendor's device
  EXPECT_EQ(FindUSBDevice("44444444", 0x1002).Path, "");
  // The wildcard gives the first device of the right vendor, hidraw1 here, because hidraw0 belongs
  // to another.
  const TUSBConnInfo any = FindUSBDevice(KavexAnyTechNumber, 0);
  EXPECT_EQ(any.Path, "/dev/hidraw1");
  EXPECT_FALSE(any.CheckSum);
  EXPECT_EQ(any.TechNumber, "");  // the wildcard reads no tech number
  // Unlike the wildcard search, the listing fills in the tech numbers, one from an identification
  // and one from memory.
  const std::vector<TUSBConnInfo> all = EnumerateUSBDevices(0xFFFF);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].TechNumber, "44444444");
  EXPECT_EQ(all[1].TechNumber, "55667788");
}

TEST(ExchangeUSBHidraw, TheReportLengthComesFromTheDescriptorsFeatureItems) {
  // Vendor page; an input report of 64 bytes, then a feature report of 64 bytes.
  const TBytes typical = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                          0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0xB1, 0x02, 0xC0};
  // A field size of 8 bits and a count of 0x40 make 64 bytes, and one more for the report number
  // gives 65. The input item, 0x81, adds nothing.
  EXPECT_EQ(HIDFeatureReportLength(typical), 65u);
  // Two numbered feature reports: the longer one counts; push and pop keep the sizes apart.
  const TBytes numbered = {0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02, 0xA4, 0x95, 0x20,
                           0x85, 0x02, 0xB1, 0x02, 0xB1, 0x02, 0xB4, 0x85, 0x03, 0xB1, 0x02};
  // Report 2 has two feature items of 32 bytes, so 64 + 1 = 65. The pop brings back the count of 8
  // for report 3, which makes it as short as report 1.
  EXPECT_EQ(HIDFeatureReportLength(numbered), 65u);
  EXPECT_EQ(HIDFeatureReportLength(TBytes{0x75, 0x08, 0x95, 0x40, 0x81, 0x02}), 0u);  // no feature report
  // The item 0x97 carries a four-byte count, here 0x7FFFFFFF. Such a size gives 0, the same result
  // as a descriptor without a feature report.
  EXPECT_EQ(HIDFeatureReportLength(TBytes{0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0x7F, 0xB1, 0x02}), 0u);
  EXPECT_EQ(HIDFeatureReportLength(TBytes{0x75, 0x08, 0x95}), 0u);  // cut short
  EXPECT_EQ(HIDFeatureReportLength(TBytes{}), 0u);
}

TEST(ExchangeUSBHidraw, TheRealBackendListsWithoutFailing) {
  test::TPrivateLockFolder locks;
  ClearUSBConnectionCache();
  // From here on the calls go to the real backend, so the result depends on the devices attached
  // to the computer.
  SetHIDBackend(nullptr);
  // This machine has no instrument: nothing is found, nothing fails.
  EXPECT_TRUE(EnumerateUSBDevices(0xFFFF).empty());
  TBytes buffer(4);
  EXPECT_FALSE(ReadUSB("12345678", 'R', 0, buffer.data(), 4));
  // This path exists but is not a hidraw node, and the next does not exist; both give a null
  // pointer.
  EXPECT_EQ(HidrawBackend()->Open("/dev/null"), nullptr);
  EXPECT_EQ(HidrawBackend()->Open("/nonexistent/hidraw0"), nullptr);
}

}  // namespace
}  // namespace km
