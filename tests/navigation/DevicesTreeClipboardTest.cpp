/*
 * Checks which copy wizard a parameter gets for a target device, and which per-user settings files
 * follow an object to its copy. The first test is a table of sources against targets. The second
 * works on real files and on the global Users, so it sets up its own users before writing and
 * clears them at the end.
 */
#include "navigation/DevicesTreeClipboardUnit.h"

#include "comm/DeviceKavexProtocolUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/UserUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using TWizard = TParameterCopyWizard;

// A calculated parameter goes onto any device; a measured one only onto a device of its protocol.
TEST(DevicesTreeClipboardRules, ParameterCopyWizardByFamilyAndTarget) {
  auto source = test::MakeTestDevice(1);
  TChannel* channel = source->Channels().begin()->get();
  // These parameters refer to the channel without being added to it. Declared after source, they
  // are destroyed before the device that owns the channel.
  TCalculatedDoubleParameter calculated(channel);
  TKavexDoubleParameter maker(channel);
  TModbusDoubleParameter modbus(channel);
  TOPCDoubleParameter opc(channel);
  TDeviceKavexProtocol makerDevice;
  TDeviceModbusProtocol modbusDevice;
  TDeviceOPC opcDevice;
  // The order here is the column order of Wizards below; a new target needs a new column in every
  // row.
  const TDevice* targets[] = {source.get(), &makerDevice, &modbusDevice, &opcDevice};
  struct TCase {
    const TParameter* Source;
    TWizard Wizards[4];  // onto a device of no protocol, the maker's, Modbus, OPC
  };
  // The last row is the test device's own parameter: it gets no wizard even on the device it comes
  // from.
  const TCase cases[] = {
      {&calculated, {TWizard::Calculated, TWizard::Calculated, TWizard::Calculated, TWizard::Calculated}},
      {&maker, {TWizard::None, TWizard::Kavex, TWizard::None, TWizard::None}},
      {&modbus, {TWizard::None, TWizard::None, TWizard::Modbus, TWizard::None}},
      {&opc, {TWizard::None, TWizard::None, TWizard::None, TWizard::OPC}},
      {channel->Parameters().begin()->get(), {TWizard::None, TWizard::None, TWizard::None, TWizard::None}},
  };
  for (const TCase& c : cases)
    for (size_t t = 0; t < std::size(targets); ++t)
      EXPECT_EQ(ParameterCopyWizardFor(*c.Source, *targets[t]), c.Wizards[t]) << typeid(*c.Source).name() << " " << t;
}

// Grid and chart settings of the source are copied for every user; summary settings are not, and a
// file the new object already has is kept.
TEST(DevicesTreeClipboardRules, StatisticWindowFilesOfEveryUser) {
  test::TConfigurationScope configuration;
  Users = std::make_unique<TUsers>();
  const TUserPtr first = Users->Add(), second = Users->Add();
  const TGUID source = TGUID::NewGUID(), copy = TGUID::NewGUID();
  auto file = [](const std::string& aFolder, const TUserPtr& aUser, const TGUID& aObject) {
    return std::filesystem::path(aFolder) / aUser->GUID().ToString() / (aObject.ToString() + ".ini");
  };
  auto write = [](const std::filesystem::path& aPath, const std::string& aText) {
    std::filesystem::create_directories(aPath.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the copy reads it.
    std::ofstream(aPath) << aText;
  };
  auto read = [](const std::filesystem::path& aPath) {
    std::ifstream in(aPath);
    // A missing file reads as an empty string, so a copy that was not made fails the comparison.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  write(file(GridStatisticConfigDirectory(), first, source), "grid 1");
  write(file(ChartStatisticConfigDirectory(), first, source), "chart 1");
  write(file(ChartStatisticConfigDirectory(), second, source), "chart 2");
  write(file(SummaryStatisticConfigDirectory(), second, source), "summary 2");
  // The text differs from the source's "chart 2", so overwriting this file would show.
  write(file(ChartStatisticConfigDirectory(), second, copy), "its own");
  CopyStatisticWindowFiles(source, copy);
  EXPECT_EQ(read(file(GridStatisticConfigDirectory(), first, copy)), "grid 1");
  EXPECT_EQ(read(file(ChartStatisticConfigDirectory(), first, copy)), "chart 1");
  EXPECT_EQ(read(file(ChartStatisticConfigDirectory(), second, copy)), "its own");
  // The second user had no grid file for the source, so none may appear for the copy.
  EXPECT_FALSE(std::filesystem::exists(file(GridStatisticConfigDirectory(), second, copy)));
  EXPECT_FALSE(std::filesystem::exists(file(SummaryStatisticConfigDirectory(), second, copy)));
  // Users is global: left set, these two users would be seen by later tests in the process.
  Users.reset();
}

}  // namespace
}  // namespace km
