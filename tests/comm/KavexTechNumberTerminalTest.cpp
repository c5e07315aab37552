// The USB and Bluetooth LE terminals over the fake backends: what a device's poll sees.
#include <gtest/gtest.h>

#include "CommTestSupport.h"
#include "FakeBLEBackend.h"
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"

namespace km {
namespace {

using TBytes = std::vector<uint8_t>;

// Puts a USB and a Bluetooth LE terminal through the same reads, writes and identification by way
// of their common base pointer, each against a fake instrument with its own memory. The test keeps
// a share of both instruments, so the bytes written through a terminal can be checked in that
// memory afterwards. At the end both terminals get a tech number that neither instrument carries,
// and identification must fail.
TEST(KavexTechNumberTerminals, ReadWriteAndIdentifyThroughTheirTransports) {
  test::TPrivateLockFolder locks;
  test::TPauseRecorder pauses;
  test::TFakeHIDScope hid;
  test::TFakeBLEScope ble;
  TBytes pattern;
  // The xor makes each byte depend on its offset: offset 0 holds 0x5A and offset 1 holds 0x5B, so
  // shifted or reordered pieces show up in the comparison.
  for (int i = 0; i < 400; ++i) pattern.push_back(static_cast<uint8_t>(i ^ 0x5A));

  auto usbInstrument = std::make_shared<test::TFakeHIDInstrument>();
  usbInstrument->Memory.SetIdentification("DOLM-3 M 6 r2.10 24681357");
  usbInstrument->Memory.Set('F', 0x10, pattern);
  hid.Backend->Plug("/dev/hidraw2", usbInstrument);
  auto bleInstrument = std::make_shared<test::TFakeBLEInstrument>();
  bleInstrument->Memory.SetIdentification("DOLM-3 M 7 r1.00");
  bleInstrument->Memory.Set('F', 0x10, pattern);
  // The number 13572468 stands only in the paired name, as this identification text has none; the
  // USB instrument carries its number in the identification.
  ble.Backend->Pair("KAVEX-006-13572468", "01:02:03:04:05:06", bleInstrument);

  auto usb = std::make_shared<TCommunicationTerminalKavexUSB>();
  usb->SetTechNumber("24681357");
  auto bluetooth = std::make_shared<TCommunicationTerminalKavexBLE>();
  bluetooth->SetTechNumber("13572468");
  for (const TCommunicationTerminalKavex* terminal :
       std::initializer_list<const TCommunicationTerminalKavex*>{usb.get(), bluetooth.get()}) {
    TBytes buffer(400);
    ASSERT_TRUE(terminal->Read('F', 0x10, 400, buffer.data())) << terminal->Description();
    EXPECT_EQ(buffer, pattern);
    const TBytes written{1, 2, 3, 4};
    ASSERT_TRUE(terminal->Write('P', 0x20, 4, written.data()));
    EXPECT_FALSE(terminal->Write('Z', 0x20, 4, written.data()));
    EXPECT_FALSE(terminal->Read('R', 0, 4, nullptr));
    // The old text proves that IDRead replaces the string instead of leaving or extending it.
    std::string id = "stale";
    ASSERT_TRUE(terminal->IDRead(id));
    EXPECT_EQ(id, terminal == usb.get() ? "DOLM-3 M 6 r2.10 24681357" : "DOLM-3 M 7 r1.00");
  }
  EXPECT_EQ(usbInstrument->Memory.Read('P', 0x20, 4), (TBytes{1, 2, 3, 4}));
  EXPECT_EQ(bleInstrument->Memory.Read('P', 0x20, 4), (TBytes{1, 2, 3, 4}));

  // Another tech number reaches nothing and says so.
  usb->SetTechNumber("11111111");
  bluetooth->SetTechNumber("11111111");
  std::string id = "stale";
  EXPECT_FALSE(usb->IDRead(id));
  EXPECT_EQ(id, "");
  id = "stale";
  EXPECT_FALSE(bluetooth->IDRead(id));
  EXPECT_EQ(id, "");
}

}  // namespace
}  // namespace km
