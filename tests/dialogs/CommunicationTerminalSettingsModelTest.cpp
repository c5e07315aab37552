/*
 * Checks the rules behind the terminal settings dialogs without widgets: listing and naming ports,
 * reading ID strings, moving values between terminals and controls, and marking values that other
 * devices hold. Values in use come from a TFixedTerminalValuesInUse that a test fills itself. The
 * terminal being edited is subtracted from them once, so its own value is not reported, while a
 * second device with the same value still is. The port tests build links in a temporary folder and
 * use /dev/null as a character device, so they need a POSIX system.
 */
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "instruments/KavexVersionUnit.h"

#include "TerminalFramesTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using test::TFixedTerminalValuesInUse;

TEST(COMPortNames, SortNaturallyWithNamesWithoutDigitsFirst) {
  // COM2 stands before COM02 on purpose: the two compare equal, so their order in the result shows
  // that the sort is stable.
  std::vector<std::string> names = {"COM10", "COM2", "COM1", "ttyUSB0", "PORT", "ABC", "COM02"};
  SortCOMPortNames(names);
  // By the trailing number only; COM2 and COM02 compare equal and keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "PORT", "ttyUSB0", "COM1", "COM2", "COM02", "COM10"}));
  EXPECT_EQ(CompareCOMPortNames("COM2", "COM02"), 0);
  // Neither name has digits, so the text decides.
  EXPECT_LT(CompareCOMPortNames("a", "b"), 0);
  // A run of digits too long for a number counts as 0.
  EXPECT_EQ(CompareCOMPortNames("X99999999999999999999999", "Y0"), 0);
}

TEST(COMPortNames, LinuxListTakesSerialLinksNotIntoTheLegacyDriver) {
  test::TTempFolder root;
  namespace fs = std::filesystem;
  const fs::path tty = root.File("tty"), pi5 = root.File("pi5");
  fs::create_directories(tty);
  fs::create_directories(pi5);
  // create_symlink takes the target first; the helper turns the arguments round so the calls read
  // as link, then target. The relative targets are not created in the temporary folder, so the
  // listing has to judge by the link itself.
  const auto link = [](const fs::path& aLink, const std::string& aTarget) { fs::create_symlink(aTarget, aLink); };
  // ttyS0 and ttyS4 differ only in where they lead. The path through serial8250 is the legacy
  // driver and is left out, while the one through pnp0 is listed.
  link(tty / "ttyS0", "../../devices/platform/serial8250/tty/ttyS0");
  link(tty / "ttyS4", "../../devices/pnp0/00:04/tty/ttyS4");
  link(tty / "ttyUSB1", "../../devices/pci0000:00/usb1/1-1/ttyUSB1");
  link(tty / "ttyACM0", "../../devices/pci0000:00/usb1/1-2/ttyACM0");
  link(tty / "tty1", "../../devices/virtual/tty/tty1");  // not a serial port
  fs::create_directories(tty / "ttyUSB9");               // not a link
  // A link in the second folder is listed under its own name, "Ttl", and not as the ttyAMA0 it
  // points to.
  link(pi5 / "Ttl", "/dev/ttyAMA0");
  std::ofstream(pi5 / "notes");  // not a link
  // Both folders end up in one list. It is in plain text order, not by trailing number: ttyS4
  // comes before ttyUSB1, and the capital T puts Ttl first.
  EXPECT_EQ(ListLinuxCOMPorts(tty.string(), pi5.string()),
            (std::vector<std::string>{"Ttl", "ttyACM0", "ttyS4", "ttyUSB1"}));
  // Folders that do not exist give an empty list and no exception.
  EXPECT_TRUE(ListLinuxCOMPorts(root.File("none"), root.File("none either")).empty());
}

TEST(COMPortNames, OnlyCharacterDevicesAreAcceptedAndLinksCompareAsTheirDevice) {
  test::TTempFolder root;
  std::ofstream(root.File("file")) << "x";
  // /dev/null is a character device that needs no serial hardware, and the link imitates the by-id
  // names given to USB adapters.
  std::filesystem::create_symlink("/dev/null", root.File("by-id-link"));
  EXPECT_TRUE(IsCharacterDevicePath("/dev/null"));
  EXPECT_TRUE(IsCharacterDevicePath(root.File("by-id-link")));
  EXPECT_FALSE(IsCharacterDevicePath(root.File("file")));
  // Existing is not enough: a folder and a regular file are refused just like a missing path.
  EXPECT_FALSE(IsCharacterDevicePath(root.Path()));
  EXPECT_FALSE(IsCharacterDevicePath(root.File("missing")));
  EXPECT_FALSE(IsCharacterDevicePath(""));
  // Resolving the link lets two names of one device compare equal. A name that cannot be resolved
  // comes back unchanged, so it can still be compared as text.
  EXPECT_EQ(CanonicalCOMPortName(root.File("by-id-link")), "/dev/null");
  EXPECT_EQ(CanonicalCOMPortName("COM3"), "COM3");
  EXPECT_EQ(CanonicalCOMPortName(root.File("missing")), root.File("missing"));
}

TEST(IDStrings, ParseNameNumberFirmwareVersionsAndCaption) {
  struct TCase {
    std::string ID, Name, TechNumber, Firmware;
    // Both are -1 when the text holds no firmware version.
    int32_t Major, Minor;
    std::string Caption;
  };
  // A technological number followed by more text is cut from the name, even if that is one blank,
  // as in "12345678 ". In the KX-1 case the EAL, PID and VID fields, the "/2" and the "R2.1" leave
  // the name as well, but with its capital R the latter is not reported as firmware.
  const TCase cases[] = {
      {"DOLM-3 M 7 12345678 r1.02", "DOLM-3 M 7", "12345678", "r1.02", 1, 2, "DOLM-3 M 7 (r1.02)"},
      {"ДОЛМ-3 М 7-1 r3.15 12345678", "ДОЛМ-3 М 7-1 12345678", "12345678", "r3.15", 3, 15,
       "ДОЛМ-3 М 7-1 12345678 (r3.15)"},  // a number at the very end keeps its place in the name
      {"DOLM-3 M 4 87654321", "DOLM-3 M 4 87654321", "87654321", "", -1, -1, "DOLM-3 M 4 87654321"},
      {"DOLM-3 M 4", "DOLM-3 M 4", "", "", -1, -1, "DOLM-3 M 4"},
      {"KX-1 EAL=00aF PID=1002 VID=3412 12345678/2 R2.1 x", "KX-1 x", "12345678", "", -1, -1, "KX-1 x"},
      {"12345678 r1.02", "", "12345678", "r1.02", 1, 2, "12345678 r1.02"},  // no name: the whole text
      {"12345678 ", "", "12345678", "", -1, -1, "12345678 "},
      {"", "", "", "", -1, -1, ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DeviceNameFromIDString(c.ID), c.Name) << c.ID;
    EXPECT_EQ(TechNumberFromIDString(c.ID), c.TechNumber) << c.ID;
    EXPECT_EQ(FirmwareVersionFromIDString(c.ID), c.Firmware) << c.ID;
    // The version functions get the firmware text, not the whole ID: "r1.02" gives 1 and 2,
    // "r3.15" gives 3 and 15.
    EXPECT_EQ(MajorVersionFromIDString(FirmwareVersionFromIDString(c.ID)), c.Major) << c.ID;
    EXPECT_EQ(MinorVersionFromIDString(FirmwareVersionFromIDString(c.ID)), c.Minor) << c.ID;
    // The caption is the name with the firmware in brackets, so a number cut from the name is
    // missing here too.
    EXPECT_EQ(DeviceCaptionFromIDString(c.ID), c.Caption) << c.ID;
  }
}

TEST(COMSettingsRestrictions, MarkOtherDevicesAddressesPerPortButNotTheEditedOne) {
  test::TTempFolder root;
  const std::string byId = root.File("usb-Kavex_Bridge-if00");
  std::filesystem::create_symlink("/dev/null", byId);
  TFixedTerminalValuesInUse helper;
  // Address 5 is listed twice on COM3, for two devices. The last entry names its port by a link to
  // /dev/null.
  helper.KavexCOM = {{"COM3", {5, 7}}, {"COM4", {9}}, {"COM3", {5}}, {byId, {3}}};
  helper.ModbusCOM = {{"COM3", {11}}};

  TCOMSettingsRestrictions restrictions(TCommunicationTerminalKavexCOM::StaticClass());
  TCommunicationTerminalKavexCOM edited;
  edited.SetPort("COM3");
  edited.SetAddress(5);
  // Passing the terminal itself removes one use of its port and address. COM3 holds 5, 7 and 5, so
  // 7 and one 5 remain taken.
  restrictions.ApplyRestrictions(edited, &helper);
  struct TCase {
    std::string Port, Address;
    bool Taken;
  };
  const TCase cases[] = {
      {"COM3", "5", true},  // the second device on COM3 with address 5; the edited one is not counted
      {"COM3", "7", true},      {"COM4", "5", false}, {"COM3", "11", false},  // a Modbus id
      {"COM3", "x", false},     {"", "5", false},     {"COM3", "", false},
      {"/dev/null", "3", true},  // the by-id link names the same device
  };
  // An address counts only on its own port and within its own protocol. An empty port, an empty
  // address or one that is not a number is reported as free.
  for (const TCase& c : cases) EXPECT_EQ(restrictions.AddressTaken(c.Port, c.Address), c.Taken) << c.Port << c.Address;

  // One device alone on the port is not marked while it is edited.
  helper.KavexCOM = {{"COM3", {5}}};
  restrictions.ApplyRestrictions(edited, &helper);
  EXPECT_FALSE(restrictions.AddressTaken("COM3", "5"));
  // Passing the class instead of a terminal means nothing is being edited, so nothing is
  // subtracted and the single 5 counts as taken.
  restrictions.ApplyRestrictions(TCommunicationTerminalKavexCOM::StaticClass(), &helper);
  EXPECT_TRUE(restrictions.AddressTaken("COM3", "5")) << "a new device";
  // Each call replaces the earlier result; the 5 marked just before is gone.
  restrictions.ApplyRestrictions(TCommunicationTerminalKavexCOM::StaticClass(), nullptr);
  EXPECT_FALSE(restrictions.AddressTaken("COM3", "5")) << "no helper: nothing is taken";

  TCOMSettingsRestrictions modbus(TCommunicationTerminalModbusCOM::StaticClass());
  // For a Modbus class the Modbus list is used, so the answers for 11 and 5 are the reverse of the
  // Kavex ones.
  modbus.ApplyRestrictions(TCommunicationTerminalModbusRTU::StaticClass(), &helper);
  EXPECT_TRUE(modbus.AddressTaken("COM3", "11"));
  EXPECT_FALSE(modbus.AddressTaken("COM3", "5"));
}

TEST(COMSettingsValues, TravelBetweenTerminalsAndControls) {
  using T = TCommunicationTerminalModbusCOM;
  // ASCII and RTU are different classes, so the values have to pass through the neutral struct to
  // get from one to the other.
  TCommunicationTerminalModbusASCII ascii;
  ascii.SetPort("/dev/ttyUSB0");
  ascii.SetSpeed(9600);
  ascii.SetSlaveID(17);
  ascii.SetParity(T::TParity::Odd);
  ascii.SetDataBits(T::TDataBits::Seven);
  ascii.SetStopBits(T::TStopBits::Two);
  TCOMSettingsValues values;
  ASSERT_TRUE(GetCOMSettings(ascii, values));
  EXPECT_EQ(values.Port, "/dev/ttyUSB0");
  EXPECT_EQ(values.Speed, 9600);
  EXPECT_EQ(values.Address, 17);
  // Parity travels as a number, with Odd as 2, while data and stop bits travel as the counts
  // themselves.
  EXPECT_EQ(values.Parity, 2);
  EXPECT_EQ(values.DataBits, 7);
  EXPECT_EQ(values.StopBits, 2);
  TCommunicationTerminalModbusRTU rtu;
  ASSERT_TRUE(SetCOMSettings(values, rtu));
  EXPECT_EQ(rtu.Port(), ascii.Port());
  EXPECT_EQ(rtu.Speed(), ascii.Speed());
  EXPECT_EQ(rtu.SlaveID(), ascii.SlaveID());
  EXPECT_EQ(rtu.Parity(), ascii.Parity());
  EXPECT_EQ(rtu.DataBits(), ascii.DataBits());
  EXPECT_EQ(rtu.StopBits(), ascii.StopBits());
  // A path as typed, lower case kept.
  values.Port = "/dev/serial/by-id/usb-kavex";
  TCommunicationTerminalKavexCOM kavex;
  ASSERT_TRUE(SetCOMSettings(values, kavex));
  EXPECT_EQ(kavex.Port(), "/dev/serial/by-id/usb-kavex");
  // The struct has one Address field for both protocols: the Modbus slave ID 17 arrives as the
  // Kavex address.
  EXPECT_EQ(kavex.Address(), 17);
  TCommunicationTerminalKavexUSB usb;
  // A USB terminal has no COM settings. Both directions answer false, and callers have to check
  // that before using the values.
  EXPECT_FALSE(GetCOMSettings(usb, values));
  EXPECT_FALSE(SetCOMSettings(values, usb));

  // A port naming a character device and one of the speeds; what enables OK otherwise, the port
  // first.
  const std::string port = "Укажите существующий последовательный порт", speed = "Выберите скорость связи";
  struct TCase {
    std::string Port;
    int32_t Speed;
    std::string Reason;  // empty: accepted
  };
  // 9601 is positive but not one of the offered speeds, so it is refused like 0. In the last case
  // both values are wrong, and the port is the reason given.
  const TCase cases[] = {{"/dev/null", 9600, ""},       {"/dev/null", 0, speed}, {"/dev/null", 9601, speed},
                         {"/etc/hostname", 9600, port}, {"", 9600, port},        {"/dev/km-no-port", 0, port}};
  for (const TCase& c : cases) {
    values.Port = c.Port;
    values.Speed = c.Speed;
    EXPECT_EQ(COMSettingsState(values), (TControlState{c.Reason.empty(), c.Reason})) << c.Port << " " << c.Speed;
  }
}

TEST(COMSettingsClasses, FramingRowsForModbusAndSearchForTheMakersTerminalOnly) {
  struct TCase {
    const TCommunicationTerminalClass* Class;
    bool Framing, Search;
  };
  // Framing and search exclude each other in these classes: the Modbus ones show the framing rows,
  // the Kavex one offers the search.
  const TCase cases[] = {{&TCommunicationTerminalKavexCOM::StaticClass(), false, true},
                         {&TCommunicationTerminalModbusRTU::StaticClass(), true, false},
                         {&TCommunicationTerminalModbusASCII::StaticClass(), true, false},
                         {&TCommunicationTerminalModbusCOM::StaticClass(), true, false}};
  for (const TCase& c : cases) {
    EXPECT_EQ(COMFramingRowsVisible(*c.Class), c.Framing) << c.Class->ClassName();
    EXPECT_EQ(COMFindDevicesProcedurePresent(*c.Class), c.Search) << c.Class->ClassName();
  }
}

TEST(TechNumberMarks, FollowLengthAndOtherDevicesNumbers) {
  // The seven-digit entry is there to show which rule wins when a number is both taken and too
  // short.
  const std::vector<std::string> taken = {"12345678", "1234567"};
  struct TCase {
    std::string Number;
    TValueMark Mark;
    bool Valid;
  };
  // Mark and validity are separate answers. 12345678 is marked as taken and still valid, because
  // validity looks at the form of the number alone.
  const TCase cases[] = {{"1234567", {MarkDarkGoldenrod, true}, false},  // taken wins over the length
                         {"7654321", {MarkRed, false}, false},
                         {"", {MarkRed, false}, false},
                         {"87654321", {MarkBlack, false}, true},
                         {"12345678", {MarkDarkGoldenrod, true}, true}};
  for (const TCase& c : cases) {
    EXPECT_EQ(TechNumberMark(c.Number, taken), c.Mark) << c.Number;
    EXPECT_EQ(ValidTechNumber(c.Number), c.Valid) << c.Number;
  }
  // Other characters are dropped first and the rest is cut to eight digits: "12a3-45678 9" becomes
  // 123456789 and then 12345678.
  EXPECT_EQ(TechNumberInput("12a3-45678 9"), "12345678");
}

TEST(TechNumberMarks, TheEditedTerminalsOwnNumberIsNotTaken) {
  TFixedTerminalValuesInUse helper;
  // The edited number is listed twice, so one use is left after the terminal's own is subtracted,
  // and it still counts as taken.
  helper.USB = {"12345678", "12345678", "11111111"};
  helper.BLE = {"22222222"};
  TCommunicationTerminalKavexUSB usb;
  usb.SetTechNumber("12345678");
  const auto& usbClass = TCommunicationTerminalKavexUSB::StaticClass();
  EXPECT_EQ(RestrictedTechNumbers(usbClass, &helper, &usb), (std::vector<std::string>{"12345678", "11111111"}));
  helper.USB = {"12345678"};
  // With a single use, subtracting the terminal's own leaves nothing. Without an edited terminal,
  // as in the next line, the number stays.
  EXPECT_EQ(RestrictedTechNumbers(usbClass, &helper, &usb), std::vector<std::string>{});
  EXPECT_EQ(RestrictedTechNumbers(usbClass, &helper), std::vector<std::string>{"12345678"});
  EXPECT_EQ(RestrictedTechNumbers(usbClass, nullptr), std::vector<std::string>{});
  EXPECT_EQ(RestrictedTechNumbers(TCommunicationTerminalKavexBLE::StaticClass(), &helper, &usb),
            std::vector<std::string>{"22222222"})
      << "a USB terminal is not the Bluetooth frame's own";
  TCommunicationTerminalKavexBLE ble;
  // The class says which kind of terminal the frame edits. A terminal of another kind is refused
  // and the call returns false.
  EXPECT_FALSE(SetTechNumber(usbClass, ble, "33333333"));
  EXPECT_TRUE(SetTechNumber(TCommunicationTerminalKavexBLE::StaticClass(), ble, "33333333"));
  EXPECT_EQ(TechNumberOf(TCommunicationTerminalKavexBLE::StaticClass(), ble), "33333333");
}

TEST(HostMarks, UDPAndWiFiHaveTheirOwnPortsAndTakenLists) {
  TFixedTerminalValuesInUse helper;
  // Entries hold host and port together, so one address can be in use over UDP and still be free
  // for Wi-Fi.
  helper.UDP = {"10.0.0.5:1337", "10.0.0.6:1337"};
  helper.WiFi = {"10.0.0.5:502"};
  const auto& udpClass = TCommunicationTerminalKavexUDP::StaticClass();
  const auto& wifiClass = TCommunicationTerminalKavexWiFi::StaticClass();
  EXPECT_EQ(KavexIPPort(udpClass), 1337);
  EXPECT_EQ(KavexIPPort(wifiClass), 502);
  TCommunicationTerminalKavexUDP edited;
  edited.SetHost("10.0.0.5");
  const auto udpTaken = RestrictedHosts(udpClass, &helper, &edited);
  EXPECT_EQ(udpTaken, std::vector<std::string>{"10.0.0.6:1337"});
  EXPECT_EQ(HostMark("10.0.0.6", "1337", udpTaken), (TValueMark{MarkDarkGoldenrod, true}));
  EXPECT_EQ(HostMark("10.0.0.5", "1337", udpTaken), (TValueMark{MarkBlack, false}));
  // The edited terminal uses UDP, so nothing is subtracted from the Wi-Fi list even though the
  // host is the same.
  EXPECT_EQ(RestrictedHosts(wifiClass, &helper, &edited), std::vector<std::string>{"10.0.0.5:502"});
  TCommunicationTerminalKavexWiFi wifi;
  ASSERT_TRUE(SetHost(wifi, "device.local", 502));
  EXPECT_EQ(HostOf(wifi), std::make_pair(std::string("device.local"), uint16_t{502}));
  TCommunicationTerminalKavexUSB usb;
  // A terminal without a host gives an empty result, so the value must be tested before it is
  // read.
  EXPECT_FALSE(HostOf(usb));
}

TEST(BLEAdvertisedNames, OnlyTheMakersPatternIsListed) {
  struct TCase {
    std::string Name;
    bool Listed;
  };
  // The whole name must match, with case: capital letters, three digits, then eight digits. A
  // leading blank or one digit too many is enough to refuse it.
  const TCase cases[] = {{"KAVEX-013-12345678", true},  {"kavex-013-12345678", false},
                         {"KAVEX-013-1234567", false},  {"KAVEX-013-123456789", false},
                         {"KAVEX-13-12345678", false},  {" KAVEX-013-12345678", false},
                         {"KAVEX-0x3-12345678", false}, {"", false}};
  for (const TCase& c : cases) EXPECT_EQ(ParseBLEAdvertisedName(c.Name).has_value(), c.Listed) << c.Name;
  // Matching the pattern and knowing the kind are separate steps. The lower-case name is dropped,
  // while 999 fits the pattern and is listed as an unknown device. The address is passed on as it
  // came.
  const auto rows =
      BLEDeviceRows({{"KAVEX-013-12345678", "aabbccddeeff"}, {"kavex-006-12345678", "x"}, {"KAVEX-999-87654321", "y"}});
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"ДОЛМ-3 М 7-1", "12345678", "aabbccddeeff"},
                                                         {"Неизвестный прибор", "87654321", "y"}}));
}

}  // namespace
}  // namespace km
