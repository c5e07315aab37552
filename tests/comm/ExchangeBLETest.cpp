/*
 * Reads and writes an instrument's memory over BLE, looking the device up by the tech number in
 * its paired name. The fixture puts a fake backend in place, whose instruments record requests and
 * can be told to misbehave. The last test uses the BlueZ backend instead, pointed through the
 * environment at a private message bus, and must put that environment back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "CommTestSupport.h"
#include "FakeBLEBackend.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "comm/ExchangeBLEUnit.h"

namespace km {
namespace {

using TBytes = std::vector<uint8_t>;
using test::TFakeBLEInstrument;

class ExchangeBLE : public ::testing::Test {
 protected:
  ExchangeBLE() {
    // Longer than the longest read here. Bytes repeat only after 256 positions, so a block of 239
    // put in the wrong place would show.
    for (uint32_t i = 0; i < 600; ++i) FPattern.push_back(static_cast<uint8_t>(i * 5 + 1));
  }
  std::shared_ptr<TFakeBLEInstrument> Pair(const std::string& aName, const std::string& aAddress) {
    auto instrument = std::make_shared<TFakeBLEInstrument>();
    instrument->Memory.Set('R', 0x40, FPattern);
    instrument->Memory.SetIdentification("DOLM-3 M 7 r3.02");
    FBLE.Backend->Pair(aName, aAddress, instrument);
    return instrument;
  }

  test::TPrivateLockFolder FLocks;
  test::TFakeBLEScope FBLE;
  TBytes FPattern;
};

TEST_F(ExchangeBLE, PairedDevicesAreFoundByTheTechNumberInTheirName) {
  Pair("KAVEX-06-11111111", "00:00:00:00:00:01");
  Pair("KAVEX-006-1111111", "00:00:00:00:00:02");
  Pair("kavex-006-12345678", "AA:BB:CC:DD:EE:0F");
  Pair("KAVEX-007-87654321", "bad address");
  Pair("KAVEX-013-87654321", "112233445566");
  // Letter case in the name is ignored, and the address comes back as lower-case hex without
  // colons.
  EXPECT_EQ(FindBLEDeviceAddress("12345678"), "aabbccddee0f");
  // No name carries this number; the result is the first entry whose name and address are both
  // well formed.
  EXPECT_EQ(FindBLEDeviceAddress("99999999"), "aabbccddee0f");
  // Two names carry this number, and the one with the unusable address is passed over.
  EXPECT_EQ(FindBLEDeviceAddress("87654321"), "112233445566");
  EXPECT_EQ(FindBLEDeviceAddress("11111111"), "");
  EXPECT_EQ(FindBLEDeviceAddress("1111111"), "");
}

TEST_F(ExchangeBLE, BlocksOf239BytesReachTheMemory) {
  auto instrument = Pair("KAVEX-006-12345678", "AA:BB:CC:DD:EE:0F");
  TBytes buffer(500);
  ASSERT_TRUE(ReadBLE("12345678", 'R', 0x40, buffer.data(), 500));
  EXPECT_EQ(buffer, TBytes(FPattern.begin(), FPattern.begin() + 500));
  // 500 bytes go as 239 + 239 + 22. Byte 7 of a request is the block length and byte 2 the low
  // address byte: 0x40 + 478 = 0x21E, so 0x1E.
  ASSERT_EQ(instrument->Requests.size(), 3u);
  EXPECT_EQ(instrument->Requests[0][7], 239);
  EXPECT_EQ(instrument->Requests[1][7], 239);
  EXPECT_EQ(instrument->Requests[2][7], 22);
  EXPECT_EQ(instrument->Requests[2][2], static_cast<uint8_t>(0x40 + 478));

  // Reversed so that it differs from what was just read; 300 bytes again need more than one block.
  const TBytes written(FPattern.rbegin(), FPattern.rbegin() + 300);
  ASSERT_TRUE(WriteBLE("12345678", 'P', 0x1000, written.data(), 300));
  EXPECT_EQ(instrument->Memory.Read('P', 0x1000, 300), written);

  // The old text shows that the identification replaces the string rather than being appended.
  std::string id = "old";
  ASSERT_TRUE(IDReadBLE("12345678", id));
  EXPECT_EQ(id, "DOLM-3 M 7 r3.02");
}

TEST_F(ExchangeBLE, FailuresComeBackAsFalse) {
  auto instrument = Pair("KAVEX-006-12345678", "AA:BB:CC:DD:EE:0F");
  TBytes buffer(8);
  struct TCase {
    const char* Name;
    int Refusals, LongReplies, Silences;
  } cases[] = {{"refused", 1, 0, 0}, {"one byte too long", 0, 1, 0}, {"silent", 0, 0, 1}};
  for (const TCase& c : cases) {
    // Each case arms a single fault. If ReadBLE retried by itself, the first call would use the
    // fault up and return true.
    instrument->Refusals = c.Refusals;
    instrument->LongReplies = c.LongReplies;
    instrument->Silences = c.Silences;
    EXPECT_FALSE(ReadBLE("12345678", 'R', 0x40, buffer.data(), 8)) << c.Name;
    // No repetition of a failed block: the next operation succeeds.
    EXPECT_TRUE(ReadBLE("12345678", 'R', 0x40, buffer.data(), 8)) << c.Name;
  }
  // Emptied so that the check below covers just these three calls: an unknown memory letter, a
  // zero length and an unpaired number all fail before a request is sent.
  instrument->Requests.clear();
  EXPECT_FALSE(ReadBLE("12345678", 'X', 0, buffer.data(), 8));
  EXPECT_FALSE(ReadBLE("12345678", 'R', 0, buffer.data(), 0));
  EXPECT_FALSE(ReadBLE("00000000", 'R', 0, buffer.data(), 8));
  EXPECT_TRUE(instrument->Requests.empty());
  instrument->HasService = false;
  EXPECT_FALSE(ReadBLE("12345678", 'R', 0x40, buffer.data(), 8));
}

// The real backend on a bus of its own that has no BlueZ on it (this machine has no Bluetooth
// and may have no system bus): it lists nothing and opens nothing, without raising.
TEST(ExchangeBLEBlueZ, TheRealBackendListsNothingWithoutBlueZ) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon here";
  test::TTempFolder folder;
  const std::string socket = folder.Path() + "/bus";
  const pid_t daemon = fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    const std::string address = "--address=unix:path=" + socket;
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl fails. The child must not return into the test runner, and _exit skips
    // the exit handlers and buffered output inherited from the parent.
    _exit(127);
  }
  // Kept in a variable and checked at the very end: an assertion here would leave the daemon
  // running.
  const bool started =
      static_cast<bool>(test::WaitUntil([&] { return access(socket.c_str(), F_OK) == 0; }, "the private bus's socket"));
  const char* previous = getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied because setenv may invalidate the string getenv returned; previous is afterwards only
  // compared with null.
  const std::string saved = previous != nullptr ? previous : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
  if (started) {
    const auto backend = BlueZBackend();
    EXPECT_TRUE(backend->PairedDevices().empty());
    EXPECT_EQ(backend->Open("001122334455"), nullptr);
  }
  // And where no bus answers at all.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.Path() + "/none").c_str(), 1);
  EXPECT_TRUE(BlueZBackend()->PairedDevices().empty());
  EXPECT_EQ(BlueZBackend()->Open("001122334455"), nullptr);
  // A variable that was not set must be removed again, not left empty.
  if (previous != nullptr)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Works on the forked pid because --nofork keeps the daemon in that process.
  test::StopChildProcess(daemon, SIGTERM);
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace km
