// The devices-on-air dialog against kavex-emu's radio modem hearing two clients (addresses 5 and
// 7): the list read once on opening, adding a client through the common settings dialog (or
// giving up there), the highlighted address, Update and a modem that stopped answering.
#include "dialogs/ui/DataSourceClientsFormUnit.h"
#include "shell/CommonFormsUnit.h"

#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DeviceUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"

#include "DialogTestSupport.h"
#include "HintTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

const QColor kHighlight(0xB8, 0x86, 0x0B);

size_t OnAirCountReads(const test::TEmulatorProcess& aEmulator) {
  size_t reads = 0;
  for (const std::string& line : aEmulator.LogLines())
    if (line.rfind("read R 0x0008", 0) == 0) ++reads;
  return reads;
}

std::vector<std::string> Column(const QTableWidget& aGrid, int aColumn) {
  std::vector<std::string> texts;
  for (int row = 0; row < aGrid.rowCount(); ++row) texts.push_back(aGrid.item(row, aColumn)->text().toStdString());
  return texts;
}

class DataSourceClientsForm : public ::testing::Test {
 protected:
  DataSourceClientsForm() {
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--profile", "tovk3-l"});
    FModem = MakeDeviceRef(std::make_unique<TDeviceTOVK3L>());
    FModem->SetName("Модем");
    FModem->SetTechNumber("10000001");
    FModem->SetCommunicationTerminal(test::TerminalFor(test::KavexUDPLink(), *FEmulator));
    Devices().Add(FModem);
    FWindow = CreateDevicesTreeFrame(true);
    FWindow->SetCaption("Котельная");
    FWindow->Attach(FModem.get());
  }
  ~DataSourceClientsForm() override {
    FreeDevicesTreeFrames();
    Devices().Clear();
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  test::TTimeoutsScope FTimeouts{[] {
    TExchangeTimeouts timeouts;
    timeouts.UDPReceiveMs = 300;
    return timeouts;
  }()};
  test::TMainThreadScope FMain;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  TDeviceRef FModem;
  TDevicesTreeFrameRef FWindow;
  std::function<void(TDataSourceClientsForm&)> Check;
};

TEST_F(DataSourceClientsForm, ListsOnceOnOpeningAndAddsAClientOnlyOnOK) {
  test::TJournalCapture journal;
  bool shown = false;
  // The checks run in the dialog's own loop after what its opening queued, the first refresh.
  test::WhenShown<TDataSourceClientsForm>(
      [&](TDataSourceClientsForm& aShown) { QTimer::singleShot(0, &aShown, [&] { Check(aShown); }); });
  auto check = [&](TDataSourceClientsForm& aForm) {
    shown = true;
    // Closed whatever an assertion ends, so that a failure does not leave the test waiting.
    const auto close = qScopeGuard([&] { aForm.reject(); });
    ASSERT_EQ(aForm.StringGrid->rowCount(), 2) << aForm.RefreshResultLabel->text().toStdString();
    EXPECT_EQ(OnAirCountReads(*FEmulator), 1u);
    EXPECT_EQ(aForm.RefreshResultLabel->text().toStdString(), "Приборов: 2");
    EXPECT_EQ(Column(*aForm.StringGrid, 0), (std::vector<std::string>{"ДОЛМ-3 М 4", "ДОЛМ-3 М 4"}));
    EXPECT_EQ(Column(*aForm.StringGrid, 1), (std::vector<std::string>{"5", "7"}));
    EXPECT_FALSE(aForm.AddOneButton->isEnabled());
    aForm.StringGrid->selectRow(0);
    EXPECT_TRUE(aForm.AddOneButton->isEnabled());

    // Cancel in the common settings: nothing is added, nothing journalled.
    test::WhenShown<TDeviceCommonSettingsForm>([](TDeviceCommonSettingsForm& aSettings) {
      EXPECT_EQ(aSettings.DeviceCommonSettingsFrame->NameEdit->text().toStdString(), "ДОЛМ-3 М 4 <5>");
      aSettings.CancelButton->click();
    });
    aForm.AddOneButton->click();
    EXPECT_EQ(Devices().Count(), 1u);
    EXPECT_EQ(FWindow->AttachedDevices().size(), 1u);
    EXPECT_TRUE(journal.Texts().empty());
    EXPECT_NE(aForm.StringGrid->item(0, 1)->foreground().color(), kHighlight);

    test::WhenShown<TDeviceCommonSettingsForm>([](TDeviceCommonSettingsForm& aSettings) {
      EXPECT_TRUE(aSettings.OKButton->isEnabled());
      aSettings.OKButton->click();
    });
    aForm.AddOneButton->click();
    ASSERT_EQ(FWindow->AttachedDevices().size(), 2u);
    TDeviceRef client = FindDataSourceClient(*FModem, 5);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->Name(), "ДОЛМ-3 М 4 <5>");
    EXPECT_EQ(FWindow->AttachedDevices().back(), client);
    EXPECT_EQ(journal.CountContaining("ДОЛМ-3 М 4 <5>"), 1u);
    EXPECT_EQ(aForm.StringGrid->item(0, 1)->foreground().color(), kHighlight);
    EXPECT_NE(aForm.StringGrid->item(1, 1)->foreground().color(), kHighlight);
    EXPECT_FALSE(aForm.AddOneButton->isEnabled());
    aForm.StringGrid->selectRow(1);
    EXPECT_TRUE(aForm.AddOneButton->isEnabled());

    // Update reads again and keeps the address drawn as taken.
    aForm.RefreshButton->click();
    EXPECT_EQ(OnAirCountReads(*FEmulator), 2u);
    ASSERT_EQ(aForm.StringGrid->rowCount(), 2);
    EXPECT_EQ(aForm.StringGrid->item(0, 1)->foreground().color(), kHighlight);

    // A modem that stopped answering: the error under the buttons and an empty list.
    FEmulator->Stop();
    aForm.RefreshButton->click();
    EXPECT_EQ(aForm.RefreshResultLabel->text().toStdString(), "Ошибка связи!");
    EXPECT_EQ(aForm.StringGrid->rowCount(), 0);
    EXPECT_FALSE(aForm.AddOneButton->isEnabled());
    EXPECT_EQ(test::UnnamedControls(aForm), std::vector<std::string>{});
  };
  Check = check;
  ShowDataSourceClients(*FModem);
  EXPECT_TRUE(shown);
  EXPECT_EQ(FMain.Dialogs->Messages, std::vector<std::string>{});
  EXPECT_EQ(Devices().Count(), 2u);
}

TEST_F(DataSourceClientsForm, ThePicturesShowATakenAddress) {
  // Address 7 already has its device.
  auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
  terminal->SetDataSource(FModem->GUID());
  terminal->SetClientAddress(7);
  auto client = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  client->SetName("Склад");
  client->SetCommunicationTerminal(terminal);
  Devices().Add(client);
  test::SavePicturesInBothLanguages("DataSourceClientsForm", [&](const std::string& aName) {
    TDataSourceClientsForm form(*FModem);
    form.Refresh();
    ASSERT_EQ(form.StringGrid->rowCount(), 2);
    form.StringGrid->selectRow(0);
    EXPECT_EQ(form.StringGrid->item(1, 1)->foreground().color(), kHighlight);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
    // The count is shown whole in either language ("Devices count: 2", not cut at its edges).
    const QLabel& count = *form.RefreshResultLabel;
    EXPECT_GE(count.contentsRect().width(), count.fontMetrics().horizontalAdvance(count.text())) << aName;
    // The taken address: Add is disabled and its hint says what enables it.
    form.StringGrid->selectRow(1);
    EXPECT_FALSE(form.AddOneButton->isEnabled());
    const bool english = aName.ends_with("-en");
    EXPECT_EQ(test::ShownHint(*form.AddOneButton),
              english ? "Add selected device to device tree form\nSelect a device whose address has no device added yet"
                      : "Добавить выделенный прибор в список\nВыделите прибор с адресом, для которого прибор ещё не "
                        "добавлен");
    test::SavePictureWithHint(form, "dialogs", aName + "-hint");
  });
}

// The desktop's operator dialogs open it for the radio modem's own command.
TEST_F(DataSourceClientsForm, TheDesktopsOperatorDialogsOpenIt) {
  RegisterQtUserDialogs();
  const auto restore = qScopeGuard([&] { SetUserDialogs(FMain.Dialogs); });
  bool shown = false;
  test::WhenShown<TDataSourceClientsForm>([&](TDataSourceClientsForm& aForm) {
    shown = true;
    aForm.OKButton->click();
  });
  UserDialogs().ShowDataSourceClients(*FModem);
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace km
