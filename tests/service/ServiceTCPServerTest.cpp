// End to end: XMVService polls the emulated instrument and serves it on port 15445 to nc and to
// a line client; the device no tree file holds is served under the lost-and-found window.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/Version.h"
#include "tests/servers/TCPServerTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;
using test::WaitUntil;
using TJSON = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One scenario run from start to end. The device file and the server's settings are written first,
// because the service is a separate process that finds them in its data folder. The test waits
// until rows are stored, since the later data and archive checks need a polled device. Expected
// values come partly from the configured registers, partly from the list reply and partly from
// SQLite queries on the service's own database. One client connection stays open from the list
// request to the stop, so later steps also show that earlier ones left it usable.
TEST(ServiceTCPServer, ServesPingListDataAndArchiveOfAPolledInstrumentOnPort15445) {
  test::TFixedPort port(TTCPServer::DefaultPort);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  // 19.25 as a little-endian single, then 0x1234.
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
  SaveDevice(*device);
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The file test comes first, so SQLite is not asked about a database the service has yet
        // to create. Output that does not start with a number makes atoi return 0, which just
        // keeps the wait going.
        return fs::exists(database) &&
               std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
      },
      "two rows stored"));

  // As an operator would ask it.
  TProcessResult nc =
      RunProcess({"bash", "-c", "printf '{\"request\":\"PiNg\"}\\n' | timeout 10 nc -q1 127.0.0.1 15445"});
  // The oddly cased request name must be accepted. The raw output of nc still holds the CR LF that
  // ends a reply.
  EXPECT_EQ(nc.Output, "{\"success\":true,\"data\":{\"xmvVersion\":\"" + test::DottedVersion() + "\"}}\r\n");

  test::TLineClient client(TTCPServer::DefaultPort);
  client.Send("{\"request\":\"list\"}\n");
  // Exceptions are turned off, so a malformed reply becomes a discarded value and fails the
  // is_object check below instead of throwing.
  TJSON list = TJSON::parse(client.ReadLine(), nullptr, false);
  ASSERT_TRUE(list.is_object()) << list;
  ASSERT_EQ(list["data"].size(), 1u) << list;
  EXPECT_EQ(list["data"][0]["caption"], "Потерянные и найденные приборы");
  EXPECT_EQ(list["data"][0]["devices"][0]["name"], "Склад");
  EXPECT_EQ(list["data"][0]["devices"][0]["techNumber"], "00000001");
  EXPECT_TRUE(list["data"][0]["devices"][0].contains("communicationTerminal"));

  // Each kind of document, the full one naming the window that holds the device.
  client.Send(
      "{\"request\":\"data\",\"device\":\"00000001\"}\n{\"request\":\"data\",\"device\":\"00000001\",\"type\":"
      "\"STRUCTURE\"}\n"
      "{\"request\":\"data\",\"device\":\"00000001\",\"type\":\"values\"}\n");
  // The three requests went out in one write and the replies are told apart only by their order,
  // so these reads must keep the order of sending.
  TJSON full = TJSON::parse(client.ReadLine(), nullptr, false)["data"];
  TJSON structure = TJSON::parse(client.ReadLine(), nullptr, false)["data"];
  TJSON values = TJSON::parse(client.ReadLine(), nullptr, false)["data"];
  EXPECT_EQ(full["devicesTreeName"], "Потерянные и найденные приборы") << full;
  // The numeric id is the first field of the window's GUID: substr(1, 8) skips the brace and takes
  // eight hex digits, so a text starting "{A0000000-" would give 0xA0000000.
  EXPECT_EQ(full["devicesTreeID"].get<uint32_t>(),
            std::stoul(list["data"][0]["guid"].get<std::string>().substr(1, 8), nullptr, 16));
  EXPECT_EQ(full["channels"][0]["parameters"][0]["value"], 19.25) << full;
  // The bytes 34 12 read low byte first are 0x1234, which is 4660.
  EXPECT_EQ(full["channels"][0]["parameters"][1]["value"], 4660) << full;
  EXPECT_EQ(structure["name"], "Склад");
  EXPECT_FALSE(structure["channels"][0]["parameters"][0].contains("value"));
  EXPECT_FALSE(values.contains("name"));
  EXPECT_EQ(values["channels"][0]["parameters"][0]["value"], 19.25) << values;

  // ARCHIVE up to the last stored row: the header's count and as many rows after it.
  const std::string last = Sqlite3(database, "SELECT max(DataDateTime) FROM STATISTIC");
  // The service goes on storing while the test runs. Counting only up to the timestamp in last,
  // and asking the archive for the same end, keeps both numbers equal.
  const int stored =
      std::atoi(Sqlite3(database, "SELECT count(*) FROM STATISTIC WHERE DataDateTime <= " + last).c_str());
  client.Send("{\"request\":\"archive\",\"device\":\"00000001\",\"start\":0,\"end\":" + last + "}\n");
  // One header line comes before the rows, so two stored rows mean three lines.
  const std::vector<std::string> archive = client.ReadLines(static_cast<size_t>(stored) + 1);
  ASSERT_EQ(archive.size(), static_cast<size_t>(stored) + 1);
  EXPECT_EQ(archive[0], "{\"success\":true,\"data\":{\"id\":" + std::to_string(device->GUID().Id()) +
                            ",\"rows\":" + std::to_string(stored) + "}}\r\n");
  TJSON row = TJSON::parse(archive.back(), nullptr, false)["data"];
  EXPECT_EQ(std::to_string(row["timestamp"].get<int64_t>()), last);
  // An archive row gives the value as a string, while the data reply above gives a number.
  EXPECT_EQ(row["parameters"][0]["value"], "19.25") << row;

  // Failures answer on the same connection; a 10 MB line closes only its own.
  client.Send("{\"request\":\"status\"}\n{\"request\"\n");
  EXPECT_EQ(client.ReadLine(), "{\"success\":false,\"error\":\"Неизвестный запрос!\"}");
  EXPECT_EQ(client.ReadLine(), "{\"success\":false,\"error\":\"Некорректный JSON!\"}");
  {
    // The text holds no line end, so the server sees one unfinished line of 10485760 characters.
    test::TLineClient flooder(TTCPServer::DefaultPort);
    flooder.Send(std::string(10 * 1024 * 1024, '{'));
    EXPECT_TRUE(flooder.ClosedByServer());
  }
  client.Send("{\"request\":\"ping\"}\n");
  EXPECT_EQ(client.ReadLine(), "{\"success\":true,\"data\":{\"xmvVersion\":\"" + test::DottedVersion() + "\"}}");

  // The stop does not wait for the open connection.
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  // Signal returns only after the process has ended or been killed, so the close is looked for
  // after the exit code is known.
  EXPECT_TRUE(client.ClosedByServer(5s));
  EXPECT_EQ(Sqlite3(configuration.File("databases/journal.sqlite3"),
                    "SELECT count(*) FROM Events WHERE Text = 'TCP-сервер запущен на порту 15445'"),
            "1");
}

}  // namespace
}  // namespace km
