// The searches of the terminal frames against real peers: kavex-emu on its pseudo-terminal for
// the serial search and over UDP for the broadcast, the fake HID and Bluetooth LE backends.
#include "comm/ExchangeUDPUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"

#include "TerminalFramesTestSupport.h"
#include "tests/comm/FakeBLEBackend.h"
#include "tests/comm/FakeHIDBackend.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ExchangeScopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace km {
namespace {

using test::TEmulatorProcess;
using test::TMainThreadScope;

// Every protocol pause of the serial search lasts until the emulator has handled the request
// before it (answered or not), so a reply is always there when the search reads; the pauses are
// recorded. aBeforePause runs first with the pause's number (from 1).
class TEmulatorPaced {
 public:
  // The hook keeps a reference to the emulator, which therefore has to be declared before this
  // object and outlive it.
  TEmulatorPaced(const TEmulatorProcess& aEmulator, std::function<void(size_t)> aBeforePause = {})
      : FHook([this, &aEmulator, before = std::move(aBeforePause)](uint32_t aMs) {
          size_t number;
          {
            // The lock covers only the recording. The callback and the long wait run without it,
            // so Pauses can be read meanwhile.
            std::lock_guard guard(FLock);
            FPauses.push_back(aMs);
            number = FPauses.size();
          }
          if (before) before(number);
          (void)test::WaitUntil(
              [&] {
                // Each request handled leaves one "end" line, so pause number n waits for n such
                // lines. The emulator writes them only with --log-ends; without it each pause
                // would last the full 20 seconds.
                const auto lines = aEmulator.LogLines();
                return static_cast<size_t>(std::count(lines.begin(), lines.end(), "end")) >= number;
              },
              "request " + std::to_string(number) + " handled", std::chrono::seconds(20));
        }) {}
  std::vector<uint32_t> Pauses() const {
    std::lock_guard guard(FLock);
    return FPauses;
  }

 private:
  mutable std::mutex FLock;
  std::vector<uint32_t> FPauses;
  // Declared last on purpose: the lock and the list exist before the hook can be called, and the
  // hook is gone before they are.
  test::TPauseHook FHook;
};

std::vector<uint32_t> Repeat(uint32_t aMs, size_t aCount) { return std::vector<uint32_t>(aCount, aMs); }
// Lines up the expected pauses in order: Join({{250}, Repeat(100, 7), {250}}) is one pause of 250,
// seven of 100 and one more of 250.
std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> aParts) {
  std::vector<uint32_t> all;
  for (const auto& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class COMDeviceSearch : public ::testing::Test {
 protected:
  TMainThreadScope FMain;
  test::TPrivateLockFolder FLocks;
  TDeviceSearchRun FRun;
  // Speed, address, name and number of each pick, in this order.
  std::vector<std::tuple<int32_t, int32_t, std::string, std::string>> FPicked;

  // Runs a whole search, picker included. The ASSERT leaves only this method when it fails, so the
  // calling test still goes on to its own checks.
  void Find(const std::string& aPort) {
    FindCOMDevices(FRun, aPort,
                   [this](const TCOMDevice& aDevice, const std::string& aName, const std::string& aNumber) {
                     FPicked.emplace_back(aDevice.Speed, aDevice.Address, aName, aNumber);
                   });
    ASSERT_TRUE(FMain.PumpUntil([&] { return !FRun.Running(); }, "the search's end"));
  }
};

TEST_F(COMDeviceSearch, AnInstrumentAt9600AndAddress5IsOfferedAndPicked) {
  TEmulatorProcess emulator(
      {"--link", "serial", "--bus-address", "5", "--baud", "9600", "--log-ends", "--id", "DOLM-3 M 7 12345678 r1.02"});
  TEmulatorPaced paced(emulator);
  // Set before the search, because the picker opens and is answered while Find is still pumping.
  FMain.Dialogs->Picks = {0};
  Find(emulator.Endpoint());

  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  const auto& picker = FMain.Dialogs->Pickers[0];
  EXPECT_EQ(picker.Caption, "Обнаруженные приборы");
  EXPECT_EQ(picker.Headers, (std::vector<std::string>{"Название", "Тех. номер", "Скорость", "Адрес"}));
  // The revision moves from the end of the identification into brackets after the name, and the
  // number gets its own column.
  EXPECT_EQ(picker.Rows, (std::vector<std::vector<std::string>>{{"DOLM-3 M 7 (r1.02)", "12345678", "9600", "5"}}));
  ASSERT_EQ(FPicked.size(), 1u);
  EXPECT_EQ(FPicked[0], std::make_tuple(9600, 5, std::string("DOLM-3 M 7 (r1.02)"), std::string("12345678")));
  // One identification per speed (the transport tries a silent one three times); at 9600 the
  // addresses up to the instrument, and no further once the broadcast brought an identity.
  EXPECT_EQ(paced.Pauses(), Join({Repeat(250, 3 * 3 + 1), Repeat(100, 4 * 3 + 1), Repeat(250, 4 * 3)}));
  EXPECT_EQ(FMain.Dialogs->ProgressCaption, "Поиск приборов");
  EXPECT_EQ(FMain.Dialogs->ProgressMax, 1024);
  EXPECT_FALSE(FMain.Dialogs->ProgressAliveAtPicker) << "the window goes before the picker";
}

TEST_F(COMDeviceSearch, APortWithoutInstrumentsCostsOneRequestPerSpeed) {
  // The emulator listens at a speed the search does not try, so it stays silent at all eight.
  TEmulatorProcess emulator({"--link", "serial", "--baud", "4000000", "--log-ends"});
  TEmulatorPaced paced(emulator);
  Find(emulator.Endpoint());
  // One identification per speed (with the transport's three tries), no address asked.
  EXPECT_EQ(paced.Pauses(), Repeat(250, 8 * 3));
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_TRUE(FMain.Dialogs->Pickers[0].Rows.empty()) << "an empty table is still offered";
  EXPECT_TRUE(FPicked.empty());
}

TEST_F(COMDeviceSearch, ACancelInTheMiddleOffersWhatWasFoundSoFar) {
  // An instrument answering at every speed: found at 1200 and address 3 (addresses 1 and 2 stay
  // silent through three tries each); Cancel is pressed while the broadcast of 2400 is under way.
  TEmulatorProcess emulator({"--link", "serial", "--bus-address", "3", "--log-ends", "--id", "EMU-1 87654321"});
  TEmulatorPaced paced(emulator, [&](size_t aNumber) {
    // Pause 1 is the broadcast at 1200, pauses 2 to 7 are the silent addresses 1 and 2, and pause
    // 8 is address 3. The sum gives 9, the first pause at 2400.
    if (aNumber == 1 + 2 * 3 + 1 + 1) FMain.Dialogs->Progress.lock()->Cancel();
  });
  FMain.Dialogs->Picks = {0};
  Find(emulator.Endpoint());
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Rows,
            (std::vector<std::vector<std::string>>{{"EMU-1 87654321", "87654321", "1200", "3"}}));
  // Nine pauses in all: none may follow the one in which Cancel was pressed, and the instrument
  // must not be listed again for 2400.
  EXPECT_EQ(paced.Pauses(), Join({{250}, Repeat(100, 2 * 3 + 1), {250}}));
  ASSERT_EQ(FPicked.size(), 1u);
  EXPECT_EQ(std::get<0>(FPicked[0]), 1200);
  EXPECT_EQ(std::get<1>(FPicked[0]), 3);
}

TEST_F(COMDeviceSearch, AnEmptyPortStartsNothing) {
  // The search never starts, so the wait inside Find is over at its first look.
  Find("");
  EXPECT_TRUE(FMain.Dialogs->ProgressCaption.empty()) << "no window";
  EXPECT_TRUE(FMain.Dialogs->Pickers.empty());
}

TEST(UDPDeviceSearch, TheBroadcastOffersTheInstrumentAndThePickGivesItsAddress) {
  TMainThreadScope main;
  // Fixes how long the search listens for answers, which is also roughly how long this test takes.
  test::TTimeoutsScope timeouts({.UDPSearchListenMs = 1500});
  TEmulatorProcess emulator({"--link", "udp", "--id", "ДОЛМ-3 М 7 r3.15 12345678"});
  TDeviceSearchRun run;
  main.Dialogs->Picks = {0};
  std::vector<std::string> picked;
  FindUDPDevices(
      run,
      [&] {
        // The loopback address and mask keep the broadcast on this machine, and the port is the
        // one the emulator was given.
        return SearchUDPDevices({{"127.0.0.1", "255.0.0.0"}}, emulator.Port());
      },
      [&](const std::string& aAddress, const std::string& aName, const std::string& aNumber) {
        picked = {aAddress, aName, aNumber};
      });
  // Checked before the first pumping, so the window must already be there when FindUDPDevices
  // returns.
  EXPECT_EQ(main.Dialogs->ProgressMax, -1) << "a window without bar";
  ASSERT_TRUE(main.PumpUntil([&] { return !run.Running(); }, "the broadcast's end"));
  ASSERT_EQ(main.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(main.Dialogs->Pickers[0].Headers, (std::vector<std::string>{"Название", "Тех. номер", "IP-адрес"}));
  EXPECT_EQ(main.Dialogs->Pickers[0].Rows,
            (std::vector<std::vector<std::string>>{{"ДОЛМ-3 М 7 12345678 (r3.15)", "12345678", "127.0.0.1"}}));
  EXPECT_EQ(picked, (std::vector<std::string>{"127.0.0.1", "ДОЛМ-3 М 7 12345678 (r3.15)", "12345678"}));
}

TEST(UDPDeviceSearch, AFailedSearchIsShownAndAnEmptyTableStillOffered) {
  TMainThreadScope main;
  TDeviceSearchRun run;
  // The search throws in place of returning a list. The pick callback is empty, which is fine here
  // because an empty table offers no row to pick.
  FindUDPDevices(
      run, []() -> std::vector<std::pair<std::string, std::string>> { throw std::runtime_error("no network"); }, {});
  ASSERT_TRUE(main.PumpUntil([&] { return !run.Running(); }, "the broadcast's end"));
  // The error is shown as a message of its own and does not replace the picker that follows.
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{"no network"});
  ASSERT_EQ(main.Dialogs->Pickers.size(), 1u);
  EXPECT_TRUE(main.Dialogs->Pickers[0].Rows.empty());
}

TEST(USBDeviceListing, ListsTheAttachedInstrumentsAndReportsThePick) {
  TMainThreadScope main;
  test::TPrivateLockFolder locks;
  test::TPauseRecorder pauses;
  test::TFakeHIDScope hid;
  const auto instrument = [](const std::string& aID) {
    auto fake = std::make_shared<test::TFakeHIDInstrument>();
    fake->Memory.SetIdentification(aID);
    return fake;
  };
  hid.Backend->Plug("/dev/hidraw0", instrument("EMU-1 r1.00 22222222"));
  hid.Backend->Plug("/dev/hidraw1", instrument("EMU-2 11111111"));
  // Row 1 of the table, not the second device plugged in: the lower number is listed first, so
  // this row is EMU-1 from hidraw0.
  main.Dialogs->Picks = {1};
  std::vector<std::string> picked;
  // Takes no search run and needs no pumping: the table has been shown and answered when the call
  // returns.
  FindUSBDevices([&](const std::string& aName, const std::string& aNumber) { picked = {aName, aNumber}; });
  ASSERT_EQ(main.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(
      main.Dialogs->Pickers[0].Rows,
      (std::vector<std::vector<std::string>>{{"EMU-2 11111111", "11111111"}, {"EMU-1 22222222 (r1.00)", "22222222"}}));
  EXPECT_EQ(picked, (std::vector<std::string>{"EMU-1 22222222 (r1.00)", "22222222"}));
}

class BLEDiscovery : public ::testing::Test {
 protected:
  // One paired and three advertised devices test the name filter. The lower-case name and the one
  // with seven digits must be left out, while 999 has the right form and is listed as an unknown
  // instrument.
  BLEDiscovery() {
    FBLE.Backend->Pair("KAVEX-013-12345678", "aabbccddeeff", std::make_shared<test::TFakeBLEInstrument>());
    FBLE.Backend->Advertise("kavex-006-11111111", "010203040506");
    FBLE.Backend->Advertise("KAVEX-006-1111111", "010203040507");
    FBLE.Backend->Advertise("KAVEX-999-87654321", "010203040508");
  }
  void Discover() {
    FMain.Dialogs->Picks = {0};
    FindBLEDevices(FRun, [&](const std::string& aName, const std::string& aNumber) { FPicked = {aName, aNumber}; });
    ASSERT_TRUE(FMain.PumpUntil(
        [&] {
          // The window is held weakly and may be gone before the run ends, hence the null check.
          // Cancel is pressed from the pumping condition, as a user would do it while the search
          // runs.
          auto progress = FMain.Dialogs->Progress.lock();
          if (FCancelAt >= 0 && progress && progress->Labels().size() > static_cast<size_t>(FCancelAt))
            progress->Cancel();
          return !FRun.Running();
        },
        "the discovery's end"));
  }
  TMainThreadScope FMain;
  test::TFakeBLEScope FBLE;
  TDeviceSearchRun FRun;
  std::vector<std::string> FPicked;
  // A negative value never cancels. Otherwise Cancel comes once the window has shown more labels
  // than this number.
  int FCancelAt = -1;
};

TEST_F(BLEDiscovery, ListsOnlyTheMakersNamesAndCountsThemInTheWindow) {
  Discover();
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Headers,
            (std::vector<std::string>{"Тип", "Технологический номер", "Bluetooth-адрес"}));
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Rows,
            (std::vector<std::vector<std::string>>{{"ДОЛМ-3 М 7-1", "12345678", "aabbccddeeff"},
                                                   {"Неизвестный прибор", "87654321", "010203040508"}}));
  // The pick passes on the type and the number; the Bluetooth address is only shown in the table.
  EXPECT_EQ(FPicked, (std::vector<std::string>{"ДОЛМ-3 М 7-1", "12345678"}));
}

TEST_F(BLEDiscovery, ACancelEndsTheDiscoveryAndOffersWhatWasSeen) {
  FBLE.Backend->DiscoveryStopAfter = 3;  // keeps discovering after the third device until stopped
  // Two labels are more than 1, so Cancel comes with the first instrument that counts. The next
  // two devices have names that are filtered out and the fourth is never reached, which leaves one
  // row.
  FCancelAt = 1;                         // the first label, then one per instrument seen
  Discover();
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Rows,
            (std::vector<std::vector<std::string>>{{"ДОЛМ-3 М 7-1", "12345678", "aabbccddeeff"}}));
}

TEST(BLEPairing, OnlyAPairedDeviceWithTheNumberCounts) {
  test::TFakeBLEScope ble;
  ble.Backend->Pair("KAVEX-013-12345678", "aabbccddeeff", std::make_shared<test::TFakeBLEInstrument>());
  // Same type code as the paired device but another number and no pairing, so a check of the
  // name's form alone would accept it wrongly.
  ble.Backend->Advertise("KAVEX-013-87654321", "010203040506");
  EXPECT_TRUE(BLEDevicePaired("12345678"));
  EXPECT_FALSE(BLEDevicePaired("87654321")) << "heard, not paired";
  // The number has to match in full: seven of its eight digits are not enough.
  EXPECT_FALSE(BLEDevicePaired("1234567"));
}

}  // namespace
}  // namespace km
