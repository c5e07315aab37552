/*
 * Exercises the dialog that chooses and edits a device connection by working its widgets and
 * reading back their state, colours and the terminals it produces. A test offers the host a list
 * of terminal classes, fetches the frame that belongs to a class, edits it, and checks validation,
 * warning marks or the OK button. GetSettings carries a terminal's values into the widgets and
 * SetSettings returns a terminal made from them, so the two names read from the host's side. Lists
 * of values already in use come from a helper that must be assigned before the checks, and device
 * access goes through fake BLE and HID backends. The last test renders the dialog, the search
 * progress windows and the device pickers as pictures.
 */
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "base/LanguageManagerUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "dialogs/ui/CommunicationTerminalCOMSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexBLESettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexIPSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexUSBSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ProgressFormUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/comm/FakeBLEBackend.h"
#include "tests/comm/FakeHIDBackend.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::TFixedTerminalValuesInUse;
using test::WhenShown;

// These accessors return references because a class is identified by the address of its class
// object: the tests pass &RTU() to the host and compare the selected class with that same pointer.
const TCommunicationTerminalClass& KavexCOM() { return TCommunicationTerminalKavexCOM::StaticClass(); }
const TCommunicationTerminalClass& RTU() { return TCommunicationTerminalModbusRTU::StaticClass(); }
const TCommunicationTerminalClass& ASCII() { return TCommunicationTerminalModbusASCII::StaticClass(); }
const TCommunicationTerminalClass& TCP() { return TCommunicationTerminalModbusTCP::StaticClass(); }
const TCommunicationTerminalClass& USB() { return TCommunicationTerminalKavexUSB::StaticClass(); }
const TCommunicationTerminalClass& UDP() { return TCommunicationTerminalKavexUDP::StaticClass(); }
const TCommunicationTerminalClass& WiFi() { return TCommunicationTerminalKavexWiFi::StaticClass(); }
const TCommunicationTerminalClass& BLE() { return TCommunicationTerminalKavexBLE::StaticClass(); }

// Yields null both when the host has no frame for the class and when the frame is of another type
// than T. Several tests dereference the result at once, so T must match the class asked for.
template <class T>
T* FrameOf(TCommunicationTerminalSettingsFrame& aHost, const TCommunicationTerminalClass& aClass) {
  return dynamic_cast<T*>(aHost.CommunicationTerminalSettingsFrame(aClass));
}

using test::TextColor;

TEST(CommunicationTerminalSettingsFrame, OffersTheClassesAndShowsTheChosenOnesFrame) {
  TCommunicationTerminalSettingsFrame host;
  // The order of this list is the order of the combo box items, which the index checks below
  // depend on.
  host.AdjustAvailableCommunicationTerminals({&RTU(), &ASCII(), &TCP()});
  ASSERT_EQ(host.CommunicationTerminalComboBox->count(), 3);
  EXPECT_EQ(host.CommunicationTerminalComboBox->itemText(0).toStdString(), "COM-порт (Modbus RTU)");
  EXPECT_EQ(host.CommunicationTerminalComboBox->itemText(1).toStdString(), "COM-порт (Modbus ASCII)");
  EXPECT_EQ(host.CommunicationTerminalComboBox->itemText(2).toStdString(), "Ethernet (Modbus TCP)");
  // No index has been set yet, so this also fixes the default: the first offered class is selected
  // and its frame is the visible one.
  EXPECT_EQ(host.SelectedCommunicationTerminalClass(), &RTU());
  EXPECT_EQ(host.VisibleCommunicationTerminalSettingsFrame(), host.CommunicationTerminalSettingsFrame(RTU()));
  // The host is never shown here, and isVisible() is false for children of an unshown parent.
  // isHidden() on a child widget reports whether it was hidden explicitly, which is what the host
  // controls.
  EXPECT_TRUE(host.FindDevicesSpeedButton->isHidden()) << "the Modbus serial frames offer no search";
  auto* rtu = FrameOf<TCommunicationTerminalCOMSettingsFrame>(host, RTU());
  ASSERT_NE(rtu, nullptr);
  EXPECT_FALSE(rtu->ParityComboBox->isHidden());

  host.CommunicationTerminalComboBox->setCurrentIndex(2);
  // The handler is called by hand after the index is set. QComboBox emits activated only for a
  // user's choice, so the check does not depend on which signal the host listens to.
  host.CommunicationTerminalComboBoxChange();
  EXPECT_EQ(host.VisibleCommunicationTerminalSettingsFrame(), host.CommunicationTerminalSettingsFrame(TCP()));
  EXPECT_NE(host.VisibleCommunicationTerminalSettingsFrame(), nullptr) << "Modbus TCP has its frame";

  // A class without a frame (the terminal that stands for no link): offered, nothing shown,
  // never valid.
  host.AdjustAvailableCommunicationTerminals({&RTU(), &TCommunicationTerminal::StaticClass()});
  // A second call replaces the offered list instead of extending it: three classes were offered
  // before, and two remain now.
  ASSERT_EQ(host.CommunicationTerminalComboBox->count(), 2);
  host.CommunicationTerminalComboBox->setCurrentIndex(1);
  host.CommunicationTerminalComboBoxChange();
  EXPECT_EQ(host.VisibleCommunicationTerminalSettingsFrame(), nullptr);
  EXPECT_FALSE(host.ValidateSettings());

  host.AdjustAvailableCommunicationTerminals({&KavexCOM(), &USB()});
  EXPECT_FALSE(host.FindDevicesSpeedButton->isHidden()) << "the maker's serial terminal searches";
  // The same frame type serves the Modbus serial classes and this one; what differs is the parity
  // box, shown for RTU above and hidden here.
  EXPECT_TRUE(FrameOf<TCommunicationTerminalCOMSettingsFrame>(host, KavexCOM())->ParityComboBox->isHidden());
}

TEST(CommunicationTerminalSettingsFrame, ATerminalOfAClassNotOfferedSelectsNothing) {
  TCommunicationTerminalSettingsFrame host;
  host.AdjustAvailableCommunicationTerminals({&KavexCOM(), &USB()});
  TCommunicationTerminalKavexBLE ble;
  // The BLE class is missing from the offered list, so loading this terminal must clear the
  // selection rather than leave the first class chosen with values that belong to another kind of
  // link.
  host.GetSettings(ble);
  EXPECT_EQ(host.SelectedCommunicationTerminalClass(), nullptr);
  EXPECT_EQ(host.VisibleCommunicationTerminalSettingsFrame(), nullptr);
  EXPECT_FALSE(host.ValidateSettings());
  // SetSettings still returns an object when nothing is selected. It is of the base terminal
  // class, so callers can dereference the result but must not expect a usable link from it.
  EXPECT_EQ(&host.SetSettings()->ClassType(), &TCommunicationTerminal::StaticClass());
}

TEST(CommunicationTerminalSettingsForm, OKFollowsValidationAndWritesANewTerminal) {
  auto usb = std::make_shared<TCommunicationTerminalKavexUSB>();
  usb->SetTechNumber("12345678");
  ICommunicationTerminalRef terminal = usb;
  // The expectations inside the callback count only if the dialog really opened; this flag proves
  // that the callback ran.
  bool shown = false;
  // The callback has to be registered before the dialog is executed, because that call returns
  // only once the dialog is closed, here by the click on OK at the end of the callback.
  WhenShown<TCommunicationTerminalSettingsForm>([&](TCommunicationTerminalSettingsForm& aForm) {
    shown = true;
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки связи с прибором");
    auto* frame =
        FrameOf<TCommunicationTerminalKavexUSBSettingsFrame>(*aForm.CommunicationTerminalSettingsFrame, USB());
    // A failing ASSERT inside a lambda leaves just the lambda; the test body then carries on from
    // the Execute call.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TechNumberEdit->text().toStdString(), "12345678");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    // Seven digits are one short of a full number, so OK must go off at once. The eight digits set
    // next turn it on again, with no idle tick in between.
    frame->TechNumberEdit->setText("8765432");
    EXPECT_FALSE(aForm.OKButton->isEnabled()) << "checked on the change, not on the next tick";
    frame->TechNumberEdit->setText("87654321");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  // The terminal is passed by reference and is replaced on OK. The caller's pointer then refers to
  // a new object, while the one it started from keeps its old number, as the checks below show.
  ASSERT_TRUE(ExecuteCommunicationTerminalSettingsForm(terminal, {&KavexCOM(), &USB()}, nullptr, false));
  EXPECT_TRUE(shown);
  ASSERT_NE(terminal, usb);
  auto written = std::dynamic_pointer_cast<TCommunicationTerminalKavexUSB>(terminal);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->TechNumber(), "87654321");
  EXPECT_EQ(usb->TechNumber(), "12345678");
}

TEST(CommunicationTerminalSettingsForm, CancelLeavesTheTerminalUntouched) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  // On Linux /dev/null is a character device that is present without any hardware, so the port is
  // accepted and OK starts enabled. The regular file typed later is refused.
  com->SetPort("/dev/null");
  com->SetSpeed(9600);
  ICommunicationTerminalRef terminal = com;
  WhenShown<TCommunicationTerminalSettingsForm>([](TCommunicationTerminalSettingsForm& aForm) {
    auto* frame =
        FrameOf<TCommunicationTerminalCOMSettingsFrame>(*aForm.CommunicationTerminalSettingsFrame, KavexCOM());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->SpeedComboBox->currentText().toStdString(), "9600");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    frame->LinuxPortEdit->setText("/etc/hostname");
    EXPECT_FALSE(aForm.OKButton->isEnabled()) << "not a character device";
    EXPECT_EQ(TextColor(frame->LinuxPortEdit), QColor(255, 0, 0));
    // One more edit for Cancel to discard: the terminal must still report 9600 after the dialog
    // closes.
    frame->SpeedComboBox->setCurrentIndex(0);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ExecuteCommunicationTerminalSettingsForm(terminal, {&KavexCOM()}, nullptr, false));
  // Compares pointers: after Cancel the caller holds the very same object, not an equal copy.
  EXPECT_EQ(terminal, com);
  EXPECT_EQ(com->Port(), "/dev/null");
  EXPECT_EQ(com->Speed(), 9600);
}

// The list of used addresses contains the edited device's own entry, so one occurrence of its
// address is itself and a second one is another device. With address 5, {5} and {5, 7} give no
// mark, while {5, 5} does.
TEST(COMSettingsFrame, MarksAnAddressAnotherDeviceUsesOnThePortButNotTheEditedOne) {
  TFixedTerminalValuesInUse helper;
  TCommunicationTerminalKavexCOM edited;
  edited.SetPort("COM3");
  edited.SetAddress(5);
  struct TCase {
    std::vector<int32_t> InUse;  // addresses on COM3, the edited device's among them
    bool Marked;
  };
  for (const TCase& c : {TCase{{5}, false}, TCase{{5, 5}, true}, TCase{{5, 7}, false}}) {
    helper.KavexCOM = {{"COM3", c.InUse}};
    TCommunicationTerminalSettingsFrame host;
    host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
    host.AdjustAvailableCommunicationTerminals({&KavexCOM()});
    // Both calls receive the edited terminal, which tells the host whose entry to discount. The
    // technical number test below makes neither call, and there a single matching entry is enough
    // for the mark.
    host.ApplyRestrictions(edited);
    host.GetSettings(edited);
    auto* frame = FrameOf<TCommunicationTerminalCOMSettingsFrame>(host, KavexCOM());
    EXPECT_EQ(!frame->AddressExistsHintLabel->isHidden(), c.Marked) << c.InUse.size();
    EXPECT_EQ(TextColor(frame->AddressSpinBox), c.Marked ? QColor(0xB8, 0x86, 0x0B) : QColor(0, 0, 0));
    // Moving to 7 turns the results round: {5, 7} gains the mark because 7 belongs to another
    // device, {5, 5} loses it, and {5} stays unmarked. A 7 can only be the last element in these
    // cases, hence back().
    frame->AddressSpinBox->setValue(7);
    EXPECT_EQ(!frame->AddressExistsHintLabel->isHidden(), c.InUse.back() == 7) << "the mark follows the address";
  }
}

// Two kinds of mark are told apart. Red means the number is incomplete and validation fails; the
// dark yellow with a hint means another device has the number, which warns but still validates.
TEST(TechNumberFrames, MarkShortAndTakenNumbersAndOnlyShortOnesBlockOK) {
  TFixedTerminalValuesInUse helper;
  helper.USB = {"11111111"};
  TCommunicationTerminalSettingsFrame host;
  host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
  host.AdjustAvailableCommunicationTerminals({&USB()});
  auto* frame = FrameOf<TCommunicationTerminalKavexUSBSettingsFrame>(host, USB());
  struct TCase {
    std::string Typed, Shown;
    QColor Color;
    bool Hint, Valid;
  };
  // The typed and the shown text differ in the last two cases. In "12a45678" the letter is
  // dropped, leaving seven digits, so the result is short and red. In "123456789" the ninth digit
  // finds no room and the first eight form a valid number.
  const TCase cases[] = {{"1234567", "1234567", QColor(255, 0, 0), false, false},
                         {"12345678", "12345678", QColor(0, 0, 0), false, true},
                         {"11111111", "11111111", QColor(0xB8, 0x86, 0x0B), true, true},
                         {"12a45678", "1245678", QColor(255, 0, 0), false, false},  // only digits get in
                         {"123456789", "12345678", QColor(0, 0, 0), false, true}};
  for (const TCase& c : cases) {
    // One frame serves all the cases, so the previous number has to go first; otherwise the new
    // characters would be added to it.
    frame->TechNumberEdit->clear();
    // With a validator set, QLineEdit::insert accepts or refuses its argument as a whole. Going
    // character by character loses just the letter and keeps the digits around it.
    for (char typed : c.Typed) frame->TechNumberEdit->insert(QString(QChar(typed)));  // as typed
    EXPECT_EQ(frame->TechNumberEdit->text().toStdString(), c.Shown);
    EXPECT_EQ(TextColor(frame->TechNumberEdit), c.Color) << c.Typed;
    EXPECT_EQ(!frame->TechNumberExistsHintLabel->isHidden(), c.Hint) << c.Typed;
    EXPECT_EQ(host.ValidateSettings(), c.Valid) << c.Typed;
  }
}

TEST(CommunicationTerminalSettingsFrame, TheSearchButtonFillsTheFrameAndReportsThePick) {
  // The scopes and fakes are declared before the host, so they are destroyed after it and stay in
  // place for as long as the host can use them.
  test::TMainThreadScope main;
  test::TPrivateLockFolder locks;
  test::TPauseRecorder pauses;
  test::TFakeHIDScope hid;
  auto instrument = std::make_shared<test::TFakeHIDInstrument>();
  // The search takes this text apart: 22222222 ends up in the number field, and the rest is
  // reported as the name "EMU-1 (r1.00)".
  instrument->Memory.SetIdentification("EMU-1 22222222 r1.00");
  hid.Backend->Plug("/dev/hidraw0", instrument);
  // Answers the found-devices picker in advance with the first row, here the only instrument
  // plugged in. The answer must be ready before the click, which runs the search.
  main.Dialogs->Picks = {0};
  TCommunicationTerminalSettingsFrame host;
  host.AdjustAvailableCommunicationTerminals({&USB()});
  std::vector<std::string> reported;
  // Starts as true, so the later check for false passes only if the callback has seen the host
  // disabled.
  bool enabledDuringSearch = true;
  host.OnFoundDeviceSelected = [&](const std::string& aName, const std::string& aNumber) {
    reported = {aName, aNumber};
    enabledDuringSearch = host.isEnabled();
  };
  ASSERT_FALSE(host.FindDevicesSpeedButton->isHidden());
  // click() calls its slots directly, so the search, the pick and the callback are over when it
  // returns and the results can be checked straight away.
  host.FindDevicesSpeedButton->click();
  EXPECT_EQ(FrameOf<TCommunicationTerminalKavexUSBSettingsFrame>(host, USB())->TechNumberEdit->text().toStdString(),
            "22222222");
  EXPECT_EQ(reported, (std::vector<std::string>{"EMU-1 (r1.00)", "22222222"}));
  EXPECT_FALSE(enabledDuringSearch) << "the host is disabled while its frame searches";
  EXPECT_TRUE(host.isEnabled());
}

TEST(IPSettingsFrame, EachClassHasItsFixedPort) {
  TFixedTerminalValuesInUse helper;
  // Used UDP entries hold host and port together, so the host typed below matches only in
  // combination with the frame's port, 1337.
  helper.UDP = {"10.0.0.9:1337"};
  TCommunicationTerminalSettingsFrame host;
  host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
  host.AdjustAvailableCommunicationTerminals({&UDP(), &WiFi()});
  auto* udp = FrameOf<TCommunicationTerminalKavexIPSettingsFrame>(host, UDP());
  auto* wifi = FrameOf<TCommunicationTerminalKavexIPSettingsFrame>(host, WiFi());
  EXPECT_EQ(udp->PortSpinBox->value(), 1337);
  EXPECT_EQ(wifi->PortSpinBox->value(), 502);
  EXPECT_FALSE(udp->PortSpinBox->isEnabled());
  EXPECT_FALSE(wifi->PortSpinBox->isEnabled());
  // Both frames get the same host, so a difference in their hints can come only from the list each
  // one consults; the helper has an entry for UDP and none for Wi-Fi.
  udp->HostEdit->setText("10.0.0.9");
  wifi->HostEdit->setText("10.0.0.9");
  EXPECT_FALSE(udp->HostExistsHintLabel->isHidden());
  EXPECT_TRUE(wifi->HostExistsHintLabel->isHidden()) << "the Wi-Fi list is its own";
  // The UDP frame is selected as the first offered and carries the in-use hint, yet validation
  // passes: a host already in use warns without blocking.
  EXPECT_TRUE(host.ValidateSettings());
  TCommunicationTerminalKavexWiFi stored;
  stored.SetHost("device.local");
  // Loading a Wi-Fi terminal also moves the selection from UDP to Wi-Fi, so SetSettings below
  // builds a Wi-Fi terminal.
  host.GetSettings(stored);
  auto written = host.SetSettings();
  EXPECT_EQ(written->Description(), "[Wi-Fi (TCP/IP)] device.local:502");
}

TEST(BLESettingsFrame, WarnsWhileTheNumberHasNoPairedDevice) {
  test::TFakeBLEScope ble;
  // The paired device is found by the number that ends its name: "KAVEX-013-12345678" answers for
  // 12345678.
  ble.Backend->Pair("KAVEX-013-12345678", "aabbccddeeff", std::make_shared<test::TFakeBLEInstrument>());
  TCommunicationTerminalSettingsForm form;
  TCommunicationTerminalSettingsFrame& host = *form.CommunicationTerminalSettingsFrame;
  host.AdjustAvailableCommunicationTerminals({&BLE()});
  auto* frame = FrameOf<TCommunicationTerminalKavexBLESettingsFrame>(host, BLE());
  struct TCase {
    std::string Number;
    bool Warning, OK;
  };
  // The warning needs a complete number. 12345678 is paired and accepted, 87654321 is complete but
  // unpaired and so warns and blocks OK, and 1234567 is too short to look up, so it blocks OK
  // without the warning.
  for (const TCase& c :
       {TCase{"12345678", false, true}, TCase{"87654321", true, false}, TCase{"1234567", false, false}}) {
    frame->TechNumberEdit->setText(QString::fromStdString(c.Number));
    // The form is never executed, so its idle step is run by hand. Pairing can change without any
    // edit in the dialog, which is why the state is refreshed there as well.
    form.Idle();
    EXPECT_EQ(!frame->DeviceNotPairedWarningLabel->isHidden(), c.Warning) << c.Number;
    EXPECT_EQ(form.OKButton->isEnabled(), c.OK) << c.Number;
  }
  // Paired meanwhile: the next tick sees it.
  ble.Backend->Pair("KAVEX-013-87654321", "010203040506", std::make_shared<test::TFakeBLEInstrument>());
  // The same number was refused in the loop above; the pairing added since then is the only
  // difference.
  frame->TechNumberEdit->setText("87654321");
  form.Idle();
  EXPECT_TRUE(frame->DeviceNotPairedWarningLabel->isHidden());
  EXPECT_TRUE(form.OKButton->isEnabled());
}

TEST(CommunicationTerminalSettingsFrame, GroupModeHidesWhatBelongsToOneDevice) {
  TCommunicationTerminalSettingsFrame host;
  host.AdjustAvailableCommunicationTerminals({&KavexCOM(), &USB(), &BLE(), &UDP()});
  // Comes after the classes are offered and before the UDP frame gets its restrictions, so the
  // last check covers a frame already in group mode.
  host.AdjustForMultiple();
  auto* com = FrameOf<TCommunicationTerminalCOMSettingsFrame>(host, KavexCOM());
  EXPECT_TRUE(com->AddressSpinBox->isHidden());
  EXPECT_TRUE(com->AddressLabel->isHidden());
  EXPECT_FALSE(com->SpeedComboBox->isHidden());
  // The list needs one element type, so both frames are cast to the base that holds their number
  // field and label.
  for (const auto* frame :
       {static_cast<TKavexTechNumberSettingsFrame*>(FrameOf<TCommunicationTerminalKavexUSBSettingsFrame>(host, USB())),
        static_cast<TKavexTechNumberSettingsFrame*>(
            FrameOf<TCommunicationTerminalKavexBLESettingsFrame>(host, BLE()))}) {
    EXPECT_TRUE(frame->TechNumberEdit->isHidden());
    EXPECT_TRUE(frame->TechNumberLabel->isHidden());
  }
  auto* udp = FrameOf<TCommunicationTerminalKavexIPSettingsFrame>(host, UDP());
  TFixedTerminalValuesInUse helper;
  helper.UDP = {"10.0.0.9:1337"};
  // The same used entry and the same host produce the hint in the fixed-port test above; here
  // group mode must suppress it.
  udp->ApplyRestrictions(UDP(), &helper);
  udp->HostEdit->setText("10.0.0.9");
  EXPECT_TRUE(udp->HostExistsHintLabel->isHidden()) << "no host mark for a group";
}

// The dialog with each frame, the search's progress window and the found-devices picker.
TEST(CommunicationTerminalSettingsForm, Pictures) {
  // No device is paired in this scope, so the number typed in the BLE case is an unpaired one and
  // its picture includes the warning.
  test::TFakeBLEScope ble;
  TFixedTerminalValuesInUse helper;
  // These entries match what the COM and USB cases fill in below: port /dev/null with address 5,
  // and number 12345678.
  helper.KavexCOM = {{"/dev/null", {5}}};
  helper.USB = {"12345678"};
  struct TCase {
    std::string Name;
    const TCommunicationTerminalClass* Class;
    std::function<void(TCommunicationTerminalSettingsFrame&)> Fill;
  };
  const std::vector<const TCommunicationTerminalClass*> all = {&KavexCOM(), &USB(), &UDP(),   &WiFi(),
                                                               &BLE(),      &RTU(), &ASCII(), &TCP()};
  const TCase cases[] = {
      {"COM", &KavexCOM(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         auto* frame = FrameOf<TCommunicationTerminalCOMSettingsFrame>(aHost, KavexCOM());
         frame->LinuxPortEdit->setText("/dev/null");
         frame->AddressSpinBox->setValue(5);
       }},
      {"ModbusRTU", &RTU(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         FrameOf<TCommunicationTerminalCOMSettingsFrame>(aHost, RTU())->LinuxPortEdit->setText("/dev/km-missing");
       }},
      {"USB", &USB(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         FrameOf<TCommunicationTerminalKavexUSBSettingsFrame>(aHost, USB())->TechNumberEdit->setText("12345678");
       }},
      {"UDP", &UDP(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         FrameOf<TCommunicationTerminalKavexIPSettingsFrame>(aHost, UDP())->HostEdit->setText("192.168.0.17");
       }},
      {"WiFi", &WiFi(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         FrameOf<TCommunicationTerminalKavexIPSettingsFrame>(aHost, WiFi())->HostEdit->setText("kavex-17.local");
       }},
      {"BLE", &BLE(),
       [](TCommunicationTerminalSettingsFrame& aHost) {
         FrameOf<TCommunicationTerminalKavexBLESettingsFrame>(aHost, BLE())->TechNumberEdit->setText("87654321");
       }},
  };
  for (const TCase& c : cases)
    test::SavePicturesInBothLanguages("CommunicationTerminalSettingsForm-" + c.Name, [&](const std::string& aName) {
      // A new form is built for each picture, so its texts are loaded in the language then in
      // force and no widget state carries over.
      TCommunicationTerminalSettingsForm form;
      TCommunicationTerminalSettingsFrame& host = *form.CommunicationTerminalSettingsFrame;
      host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
      host.AdjustAvailableCommunicationTerminals(all);
      // A fresh terminal of the class selects that class and loads its initial values. Fill has to
      // follow, or its values would be overwritten, and the idle step comes last so that the
      // picture shows the refreshed marks and buttons.
      host.GetSettings(*c.Class->Create());
      c.Fill(host);
      form.Idle();
      EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{}) << aName;
      test::SavePicture(form, aName);
    });
  test::SavePicturesInBothLanguages("COMDeviceSearchProgress", [](const std::string& aName) {
    TProgressForm form(nullptr, LoadResString(SDeviceSearch), "", 1024, true);
    // The position is 3 * 128 + 4 = 388 against the 1024 given to the constructor, so the picture
    // shows a search under way rather than an empty or full bar.
    form.UpdateProgress(COMSearchAddressLabel("/dev/ttyUSB0", 9600, 5, 1), 3 * 128 + 4);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("BLEDeviceDiscoveryProgress", [](const std::string& aName) {
    // The label goes in through the constructor, so the window is ready for its picture without an
    // UpdateProgress call.
    TProgressForm form(nullptr, LoadResString(SDeviceSearch), BLEDiscoveryLabel(2), -1, true);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("UDPDeviceSearchProgress", [](const std::string& aName) {
    TProgressForm form(nullptr, LoadResString(SDeviceSearch), UDPSearchLabel(), -1, false);
    test::SavePicture(form, aName);
  });
  // Headers and rows are made in each language: texts are loaded when asked.
  struct TPicker {
    std::string Name;
    std::function<std::pair<std::vector<std::string>, TStringRows>()> Make;
  };
  const TPicker pickers[] = {
      {"COMFoundDevices",
       [] {
         // The row is built from speed, address and identification text. In this text the number
         // stands before the revision, while in the UDP example below it follows the revision.
         return std::make_pair(COMDeviceHeaders(), COMDeviceRows({{9600, 5, "ДОЛМ-3 М 7 12345678 r1.02"}}));
       }},
      {"UDPFoundDevices",
       [] {
         return std::make_pair(UDPDeviceHeaders(), UDPDeviceRows({{"192.168.0.17", "ДОЛМ-3 М 7 r3.15 12345678"}}));
       }},
      {"BLEFoundDevices", [] {
         return std::make_pair(BLEDeviceHeaders(), BLEDeviceRows({{"KAVEX-013-12345678", "aabbccddeeff"}}));
       }}};
  for (const TPicker& picker : pickers)
    test::SavePicturesInBothLanguages(picker.Name, [&](const std::string& aName) {
      // Headers and rows are held in locals declared before the form, so they outlive it.
      const auto [headers, rows] = picker.Make();
      TStringGridSelectionForm form(LoadResString(SFoundDevices), headers, rows, false);
      test::SavePicture(form, aName);
    });
}

}  // namespace
}  // namespace km
