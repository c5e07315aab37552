// XMVService receives pushed documents on UDP port 16445 as soon as a device file names a
// pushed-JSON terminal: the instrument (kavex-emu pushing) gets the answer with the clock, what
// is not a document gets none, and the receiver's start and stop are journalled.
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Socket.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <string>

namespace km {
namespace {

TEST(ServicePushedJSON, TheServiceAnswersAnInstrumentsDocumentOnPort16445) {
  test::TConfigurationScope configuration;
  // Until the instrument class of pushing instruments exists, a device that is not polled holds
  // the terminal; the receiver opens for the terminal, not for the device class.
  auto terminal = std::make_shared<TCommunicationTerminalKavexPassiveJSONWiFi>();
  terminal->SetTechNumber("12345678");
  auto device = test::MakeKavexDevice("Цех", terminal, {test::KavexDouble(0)});
  device->SetTechNumber("12345678");
  device->SetPollPeriod(120000);
  SaveDevice(*device);
  const std::string journal = configuration.File("databases/journal.sqlite3");
  auto journalTexts = [&] { return test::Sqlite3Raw(journal, "SELECT Text FROM Events ORDER BY rowid").Output; };
  const std::string started = "UDP-сервер, принимающий данные от приборов, запущен на порту 16445";

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitUntil([&] { return journalTexts().find(started) != std::string::npos; },
                              "the receiver's start in the journal"))
      << journalTexts();

  // Not a document: no answer.
  TSocket sender;
  ASSERT_TRUE(sender.BindUDP("127.0.0.1", 0));
  const std::string garbage = R"({"deviceName":"no number"})";
  ASSERT_TRUE(
      sender.SendTo(std::span(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()), "127.0.0.1", 16445));
  EXPECT_FALSE(WaitForSocket(sender.Handle(), POLLIN, 500));

  test::TEmulatorProcess emulator({"--link", "push", "--push-to", "127.0.0.1:16445", "--push-ms", "2000",
                                   "--push-count", "1", "--id", "DOLM r3.01 12345678"});
  const auto lines = emulator.WaitForLogLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("reply {\"result\":\"ok\",\"timestamp\":", 0), 0u) << lines[1];

  EXPECT_EQ(service.Signal(SIGTERM), 0);
  const std::string texts = journalTexts();
  EXPECT_EQ(texts, "Служба запущена\n" + started +
                       "\nUDP-сервер, принимающий данные от приборов, остановлен\nСлужба остановлена\n");
}

}  // namespace
}  // namespace km
