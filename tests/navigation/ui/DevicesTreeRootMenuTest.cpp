/*
 * Drives the devices tree's root menu as a user would, checking item texts, the path of a group
 * action, refusals for lacking rights and pictures of the windows it opens. The fixture fills one
 * frame with a stopped and a polled device, since the pickers must refuse the polled one. A modal
 * window blocks the call that opens it, so its answer is queued with OnNextModal beforehand.
 * Results are read from recorded messages, a replaced wizard form and the captured journal; the
 * picture test switches to real Qt dialogs.
 */
#include "navigation/ui/DevicesTreeRootMenuUnit.h"

#include "DevicesTreeViewTestSupport.h"
#include "DialogTestSupport.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "navigation/DevicesTreeClipboardUnit.h"
#include "navigation/ui/DevicesTreeClipboardKeysUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "platform/RemovableDrive.h"
#include "shell/CommonFormsUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/TempFolder.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using test::DevicesTreeView;
using TAction = TDevicesTreeGroupAction;

// Runs aAnswer on the next modal window, then closes it when it is still open.
void OnNextModal(std::function<void(QWidget&)> aAnswer) {
  // The zero timer fires when an event loop next runs, here the modal window's own, so call this
  // before the code that opens the window. Whatever the answer captures by reference has to live
  // until then.
  QTimer::singleShot(0, [aAnswer = std::move(aAnswer)] {
    QWidget* modal = QApplication::activeModalWidget();
    // A timer that fires with no modal window up becomes a test failure instead of a null
    // dereference; ADD_FAILURE itself does not return.
    if (!modal) {
      ADD_FAILURE() << "no modal window";
      return;
    }
    aAnswer(*modal);
    // An answer that clicked OK has already hidden the dialog, and its accepted result must not be
    // overwritten. After an answer that did nothing, or left early on a failed ASSERT, the dialog
    // is rejected here, otherwise the opening call would keep waiting.
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
  });
}

// One window, "Workshop", with "Boiler" (stopped, a calculated parameter added) and "Pump" (polled).
class DevicesTreeRootMenu : public DevicesTreeView {
 protected:
  void SetUp() override {
    DevicesTreeView::SetUp();
    TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
    frame->SetCaption("Workshop");
    Boiler = AddDevice("Boiler");
    Pump = AddDevice("Pump");
    TChannel* channel = Boiler->Channels().begin()->get();
    // The channel owns the parameter from here on; Calculated is a plain pointer that lasts as
    // long as the channel keeps it.
    Calculated = channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
    Calculated->InitializeParameter("Power", "P", "");
    // Pump gets the base fixture's token in place of a polling thread, which is enough to count as
    // polled. Base TearDown takes it away before the devices are cleared.
    SetExchangeUp(*Pump, true);
    // The caller's names in Latin letters: every Cyrillic text of an English picture is the system's.
    for (const TDeviceRef& device : {Boiler, Pump})
      for (const auto& c : device->Channels()) {
        c->SetName("Line " + std::to_string(c->Index() + 1));
        for (const auto& p : c->Parameters())
          if (p.get() != Calculated) p->SetName(p->IndexInChannel() == 0 ? "Temperature" : "Counter");
      }
    frame->Attach(Boiler.get());
    frame->Attach(Pump.get());
    View = std::make_unique<TDevicesTreeFrameView>(frame);
  }
  void TearDown() override {
    // The view is destroyed before the base TearDown frees the frames and devices it shows.
    View.reset();
    // Named with km:: because the clipboard tests, built in the same batch, call their fixture so.
    km::DevicesTreeClipboard() = {};
    DevicesTreeView::TearDown();
  }
  // Looks in the first channel without checking the index, so aIndex must be below its parameter
  // count. In this fixture 0 is the temperature and 1 the counter.
  static TParameter* Parameter(TDevice& aDevice, size_t aIndex) {
    auto it = aDevice.Channels().begin()->get()->Parameters().begin();
    std::advance(it, static_cast<long>(aIndex));
    return it->get();
  }

  std::unique_ptr<TDevicesTreeFrameView> View;
  TDeviceRef Boiler, Pump;
  TParameter* Calculated = nullptr;
};

// Items are looked up by object name, since the visible text is not unique: "Задать общие
// настройки" belongs to both the device and the parameter settings.
TEST_F(DevicesTreeRootMenu, ItemsOfTheRootMenu) {
  struct TCase {
    const char* Name;
    const char* Text;
  };
  for (const TCase& c : {TCase{"DevicesSettingsMenuItem", "Групповая настройка приборов"},
                         TCase{"DevicesCommonSettingsMenuItem", "Задать общие настройки"},
                         TCase{"DevicesNotificationsMenuItem", "Задать оповещения"},
                         TCase{"DevicesDataExportMenuItem", "Задать экспорт данных"},
                         TCase{"ParametersSettingsMenuItem", "Групповая настройка параметров"},
                         TCase{"ParametersCommonSettingsMenuItem", "Задать общие настройки"},
                         TCase{"ParametersThresholdsSettingsMenuItem", "Задать пороговые значения"},
                         TCase{"ParametersCalculationSettingsMenuItem", "Задать настройки вычисления"},
                         TCase{"ReadStatisticFromSDCardMenuItem", "Прочитать статистику прибора с SD-карты"}}) {
    QAction* action = FindDevicesTreeRootMenuItem(*View, c.Name);
    ASSERT_NE(action, nullptr) << c.Name;
    EXPECT_EQ(action->text().toStdString(), c.Text);
  }
  // A window opened in English.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  // The held reference carries the frame over to a second view, because the first was built while
  // the language was Russian. Base TearDown sets Russian again.
  TDevicesTreeFrameRef document = View->Document();
  View.reset();
  View = std::make_unique<TDevicesTreeFrameView>(document);
  EXPECT_EQ(FindDevicesTreeRootMenuItem(*View, "ParametersSettingsMenuItem")->text().toStdString(),
            "Parameters settings");
  EXPECT_EQ(FindDevicesTreeRootMenuItem(*View, "ReadStatisticFromSDCardMenuItem")->text().toStdString(),
            "Download device statistics from a SD card");
}

// The thresholds picker greys the polled device's parameters, refuses a double with an integer,
// and the group dialog's OK saves the device once and journals each parameter.
TEST_F(DevicesTreeRootMenu, ThresholdsGroupActionFromPickerToJournal) {
  test::TJournalCapture journal;
  std::vector<TParameter*> edited;
  // The replaced form records the parameters it is handed and answers as if OK was pressed. Base
  // TearDown resets the wizards, which drops this reference to a local.
  DevicesTreeWizards().ParametersThresholdsSettingsForm = [&](const std::vector<TParameter*>& aParameters) {
    edited = aParameters;
    return true;
  };
  TParameter* temperature = Parameter(*Boiler, 0);
  TParameter* counter = Parameter(*Boiler, 1);
  OnNextModal([&](QWidget& aModal) {
    auto* form = dynamic_cast<TSelectDeviceTreeElementForm*>(&aModal);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle().toStdString(), "Выберите параметры");
    EXPECT_EQ(form->DevicesTreesComboBox->count(), 1);
    EXPECT_FALSE(form->NodeAcceptable(form->NodeOf(Parameter(*Pump, 0))));
    EXPECT_TRUE(form->NodeAcceptable(form->NodeOf(temperature)));
    // The first check settles the kind of parameter: after the double temperature the integer
    // counter springs back to unchecked, while the calculated double below is accepted.
    form->NodeOf(temperature)->setCheckState(0, Qt::Checked);
    form->NodeOf(counter)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(form->NodeOf(counter)->checkState(0), Qt::Unchecked);
    form->NodeOf(Calculated)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(form->OKButton->isEnabled());
    form->OKButton->click();
  });
  FindDevicesTreeRootMenuItem(*View, "ParametersThresholdsSettingsMenuItem")->trigger();
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  // The form receives the two doubles in this order, and the journal gets one text for each.
  EXPECT_EQ(edited, (std::vector<TParameter*>{temperature, Calculated}));
  EXPECT_EQ(journal.Texts().size(), 2u);

  // Cancel in the picker: no dialog.
  edited.clear();
  // An empty answer leaves the window to OnNextModal, which rejects it. The list was emptied just
  // before, so a call of the form would show.
  OnNextModal([](QWidget&) {});
  FindDevicesTreeRootMenuItem(*View, "ParametersThresholdsSettingsMenuItem")->trigger();
  EXPECT_TRUE(edited.empty());
  EXPECT_EQ(journal.Texts().size(), 2u);
}

TEST_F(DevicesTreeRootMenu, GroupActionsNeedTheirRights) {
  auto user = std::make_shared<TUser>();
  user->SetName("Operator");
  user->SetAllObjects(true);
  // The user holds the right of a neighbouring group action, so the refusals show that the two
  // items below ask for something else. No answer is queued: a picker opening by mistake would
  // block the test.
  user->SetPermissions({TUserPermission::upEditDevicesCommonSettings});
  user->SetLogged(true);
  Users = std::make_unique<TUsers>();
  Users->Add(user);
  FindDevicesTreeRootMenuItem(*View, "DevicesNotificationsMenuItem")->trigger();
  ASSERT_EQ(FDialogs->Messages.size(), 1u);  // refused before any picker opens
  FindDevicesTreeRootMenuItem(*View, "ReadStatisticFromSDCardMenuItem")->trigger();
  EXPECT_EQ(FDialogs->Messages.size(), 2u);
}

// ---- pictures

// An instrument that writes a card and reads nothing.
class TCardInstrument : public TKavexDevice {
 public:
  bool HasSDCard() const override { return true; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TCardInstrument>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t&) override { return false; }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool SynchronizeDateTime() override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
};

// One card reader holding a card labelled with the instrument's number.
class TFolderDrive : public IRemovableDrives {
 public:
  std::string Root, Image;
  // The label equals the tech number the picture test gives its card instrument.
  std::vector<TRemovableDrive> List() override { return {{Root, "12345678"}}; }
  std::string RawPath(const std::string&) override { return Image; }
};

TEST_F(DevicesTreeRootMenu, Pictures) {
  // Replaces the base fixture's recording dialogs, which show no window to photograph, so it has
  // to run before the first paste.
  RegisterQtUserDialogs();
  // The move question and the channel name prompt of a paste.
  TDevicesTreeFrameRef store = CreateDevicesTreeFrame(true);
  store->SetCaption("Store");
  // With true in the last field the paste asks the move question; the channel below goes in with
  // false and brings the name prompt.
  km::DevicesTreeClipboard() = {&typeid(TDevice), Boiler->GUID(), true};
  TDevicesTreeFrameView storeView(store);
  // The callback runs for each language with its own picture name, and OnNextModal serves one
  // window, so the answer is queued anew inside it.
  test::SavePicturesInBothLanguages("DevicesTreeMoveQuestion", [&](const std::string& aName) {
    OnNextModal([&](QWidget& aModal) {
      EXPECT_NE(dynamic_cast<QMessageBox*>(&aModal), nullptr);
      test::SavePicture(aModal, aName);
      EXPECT_EQ(test::UnnamedControls(aModal), std::vector<std::string>{});
    });
    PasteIntoSelectedNode(storeView);
  });
  EXPECT_TRUE(store->Empty());
  km::DevicesTreeClipboard() = {&typeid(TChannel), Boiler->Channels().begin()->get()->GUID(), false};
  View->TreeView->setCurrentItem(View->NodeOf(Boiler->GUID()));
  test::SavePicturesInBothLanguages("DevicesTreeChannelNamePrompt", [&](const std::string& aName) {
    OnNextModal([&](QWidget& aModal) {
      EXPECT_NE(dynamic_cast<QInputDialog*>(&aModal), nullptr);
      test::SavePicture(aModal, aName);
      EXPECT_EQ(test::UnnamedControls(aModal), std::vector<std::string>{});
    });
    PasteIntoSelectedNode(*View);
  });
  // Two channels came from AddDevice's default, and the rejected prompts must not have added a
  // third.
  EXPECT_EQ(Boiler->Channels().size(), 2u);

  // Each group picker, its refused items greyed (the polled device and what it holds).
  const std::pair<TAction, const char*> pickers[] = {
      {TAction::DevicesCommonSettings, "DevicesCommonSettingsPicker"},
      {TAction::DevicesNotifications, "DevicesNotificationsPicker"},
      {TAction::DevicesDataExport, "DevicesDataExportPicker"},
      {TAction::ParametersCommonSettings, "ParametersCommonSettingsPicker"},
      {TAction::ParametersThresholds, "ParametersThresholdsPicker"},
      {TAction::ParametersCalculation, "ParametersCalculationPicker"},
  };
  // The action is copied into its own capture because a lambda could not capture a structured
  // binding directly before C++20.
  for (const auto& [action, name] : pickers)
    test::SavePicturesInBothLanguages(name, [&, action = action](const std::string& aName) {
      OnNextModal([&](QWidget& aModal) {
        auto* form = dynamic_cast<TSelectDeviceTreeElementForm*>(&aModal);
        ASSERT_NE(form, nullptr);
        form->TreeView->expandAll();
        EXPECT_FALSE(form->NodeAcceptable(form->NodeOf(Pump.get())));
        test::SavePicture(aModal, aName);
        EXPECT_EQ(test::UnnamedControls(aModal), std::vector<std::string>{});
      });
      RunGuarded([&] { RunDevicesTreeGroupAction(*View, action); });
    });

  // The drive and file pickers of the SD-card import.
  test::TTempFolder folder;
  auto drive = std::make_shared<TFolderDrive>();
  drive->Root = folder.Path() + "/card/";
  drive->Image = folder.Path() + "/card.img";
  std::filesystem::create_directories(drive->Root);
  // Streaming a std::string writes its full length, so the file gets 512 zero bytes.
  std::ofstream(drive->Image) << std::string(512, '\0');
  for (const char* file : {"JAN2026.XLS", "FEB2026.XLS"}) std::ofstream(drive->Root + file) << "x";
  SetRemovableDrives(drive);
  auto card = MakeDeviceRef(std::make_unique<TCardInstrument>());
  card->SetName("Logger");
  card->SetTechNumber("12345678");
  Devices().Add(card);
  View->Document()->Attach(card.get());
  test::SavePicturesInBothLanguages("SDCardPickers", [&](const std::string& aName) {
    OnNextModal([&](QWidget& aModal) {
      auto* picker = dynamic_cast<TStringGridSelectionForm*>(&aModal);
      ASSERT_NE(picker, nullptr);
      // The table picker is the shell's: its names are checked with the shell's windows.
      test::SavePicture(aModal, aName + "-drive");
      // Row 0 is the one drive. The file picker's answer is queued before the click, as that
      // window opens once this one has closed with OK.
      picker->SelectRow(0);
      // The file picker follows.
      OnNextModal([aName](QWidget& aFiles) {
        EXPECT_NE(dynamic_cast<TStringGridSelectionForm*>(&aFiles), nullptr);
        test::SavePicture(aFiles, aName + "-file");
      });
      picker->OKButton->click();
    });
    RunGuarded([&] { ReadStatisticFromSDCardMenuItemClick(*View); });
  });
  // The drives are global and point into this test's own folder, so they are taken out before the
  // folder goes.
  SetRemovableDrives(nullptr);
  View->Document()->Deattach(card.get());
}

}  // namespace
}  // namespace km
