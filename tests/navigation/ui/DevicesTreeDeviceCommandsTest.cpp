// The device commands of a devices-tree window: the terminal dialog reached only with the right,
// a deletion that takes the device out of every window with its files, the recalculation behind
// its progress window, and the pictures of their questions.
#include "navigation/ui/DevicesTreeDeviceCommandsUnit.h"

#include "DevicesTreeViewTestSupport.h"
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "navigation/DeviceCommandsModelUnit.h"
#include "platform/Clock.h"
#include "shell/CommonFormsUnit.h"
#include "tests/navigation/DeviceCommandsTestSupport.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/Sqlite3.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::DevicesTreeView;

// The recalculation's progress window as the operator leaves it: cancelled before the first row.
class TCancellingDialogs : public test::TRecordingDialogs {
 public:
  // The form is handed back already cancelled, so the recalculation finds the cancellation the
  // first time it asks and no timing is involved. The callback argument is left unused.
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string&, const std::string& aLabel, int aMaxProgress,
                                                    bool aCancellable, std::function<void()>) override {
    auto form = std::make_shared<THeadlessProgressForm>(aLabel, aMaxProgress, aCancellable);
    form->Cancel();
    return form;
  }
};

class DeviceCommands : public DevicesTreeView {
 protected:
  // Threads started by a command can still hold a device or its database when the test body ends,
  // so they are waited for before the base fixture is taken down. The wait is an EXPECT, not an
  // ASSERT: after a timeout the base TearDown still runs.
  void TearDown() override {
    EXPECT_TRUE(WaitForAnonymousThreads(10s));
    DevicesTreeView::TearDown();
  }

  // Runs the main thread until aDone or ten seconds.
  ::testing::AssertionResult PumpUntil(const std::function<bool()>& aDone, const char* aWhat) {
    return test::WaitUntil(
        [&] {
          // Events are processed before the condition is looked at, because the results awaited
          // here arrive through the main thread; a plain sleep would block the thread that has to
          // deliver them.
          QApplication::processEvents();
          return aDone();
        },
        aWhat, 10s);
  }

  test::TJournalCapture FJournal;
};

// The same click is made twice by different users. The first lacks the exchange right and must be
// stopped before the dialog opens, which the counter shows; the second has it and goes through to
// the device.
TEST_F(DeviceCommands, TheTerminalDialogOpensOnlyForAUserWithTheRight) {
  TDeviceRef device = AddDevice("Котельная");
  device->SetPollPeriod(5000);
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true);
  document->Attach(device.get());
  TDevicesTreeFrameView view(document);
  int opened = 0;
  // Stands in for the dialog: it hands a new terminal back through the reference and returns true,
  // as if the operator had accepted. The terminal carries a number of its own, which leads to the
  // question about the device's number.
  DevicesTreeWizards().CommunicationTerminalSettingsForm = [&](ICommunicationTerminalRef& aTerminal,
                                                               const std::vector<const TCommunicationTerminalClass*>&) {
    ++opened;
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("55555555");
    aTerminal = terminal;
    return true;
  };

  // The common-settings right alone must not be enough. RunGuarded turns the refusal into a
  // recorded message, so the test reads its text instead of catching an exception.
  test::LogInWith({TUserPermission::upEditDevicesCommonSettings});
  RunGuarded([&] { CommunicationTerminalMenuItemClick(view, *device); });
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("отсутствует в списке прав текущего пользователя"), std::string::npos)
      << FDialogs->Messages[0];

  test::LogInWith({TUserPermission::upEditDevicesExchangeSettings, TUserPermission::upEditDevicesCommonSettings});
  // A Yes to the number question lets the device take the terminal's number, hence "55555555"
  // below.
  FDialogs->Yes = true;
  RunGuarded([&] { CommunicationTerminalMenuItemClick(view, *device); });
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(FDialogs->Asked.size(), 1u);
  EXPECT_EQ(FDialogs->Asked[0].Text, LoadResString(STechNumberQuestion));
  EXPECT_EQ(device->TechNumber(), "55555555");
  EXPECT_NE(dynamic_cast<TCommunicationTerminalKavexUSB*>(device->CommunicationTerminal().get()), nullptr);
  EXPECT_EQ(FJournal.CountContaining("Изменены настройки интерфейса связи прибора"), 1u);
}

TEST_F(DeviceCommands, DeletingADataSourceAsksWithNoProposedThenTakesItOutOfEveryWindowWithItsFiles) {
  // The setters are called while the test still owns the object; MakeDeviceRef then takes it over
  // and the unique_ptr is empty.
  auto made = std::make_unique<test::TTestDataSource>();
  made->SetName("Радиомодем");
  made->SetTechNumber("77");
  TDeviceRef source = MakeDeviceRef(std::unique_ptr<TDevice>(std::move(made)));
  Devices().Add(source);
  TDeviceRef client = AddDevice("Датчик");
  // The client reaches its instrument through the source, named by GUID. This link is what makes
  // the source a data source in use and brings up the second question.
  auto internal = std::make_shared<TCommunicationTerminalXMVInternal>();
  internal->SetDataSource(source->GUID());
  client->SetCommunicationTerminal(internal);
  // Puts the database and the settings file on disk; without them the checks that the files are
  // gone would prove nothing.
  source->InitializeDatabase();
  SaveDevice(*source);
  // The paths and the GUID are copied now because the device no longer exists when they are
  // compared at the end.
  const std::string database = DatabaseFile(*source), file = ConfigFile(*source);
  const TGUID guid = source->GUID();
  // The command is given through the first window only. The second one shows that the deletion
  // also reaches windows that had no part in it.
  TDevicesTreeFrameRef document = CreateDevicesTreeFrame(true), other = CreateDevicesTreeFrame(true);
  document->Attach(source.get());
  document->Attach(client.get());
  other->Attach(source.get());
  TDevicesTreeFrameView view(document);
  ASSERT_NE(view.NodeOf(guid), nullptr);

  // The prompt declined asks nothing more; the data-source question declined keeps the device.
  FDialogs->ConfirmDelete = false;
  DeleteDeviceMenuItemClick(view, *source);
  EXPECT_EQ(FDialogs->Prompts, std::vector<std::string>{DeleteDevicePromptText("Радиомодем")});
  EXPECT_TRUE(FDialogs->Asked.empty());
  FDialogs->ConfirmDelete = true;
  FDialogs->Yes = false;
  DeleteDeviceMenuItemClick(view, *source);
  ASSERT_EQ(FDialogs->Asked.size(), 1u);
  EXPECT_EQ(FDialogs->Asked[0].Text, LoadResString(SDataSourceDeletionQuestion));
  // The harmless answer is the proposed one, so Enter pressed out of habit keeps the device.
  EXPECT_FALSE(FDialogs->Asked[0].ProposeYes);
  EXPECT_TRUE(Devices().Contains(source.get()));

  FDialogs->Yes = true;
  // The test gives up its own reference before the call, otherwise the weak pointer could not
  // expire. The plain reference is good for the call alone and must not be used after it.
  std::weak_ptr<TDevice> freed = source;
  TDevice& deleted = *source;
  source.reset();
  DeleteDeviceMenuItemClick(view, deleted);
  EXPECT_EQ(view.NodeOf(guid), nullptr);
  EXPECT_NE(view.NodeOf(client->GUID()), nullptr);
  EXPECT_FALSE(other->HoldsNode(guid));
  EXPECT_EQ(FindDevice(guid), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FJournal.CountContaining("Удалён прибор \"Радиомодем\""), 1u);
  // The settings file is already gone when the command returns, but the device's release and the
  // removal of its database are checked after the background threads have ended.
  ASSERT_TRUE(WaitForAnonymousThreads(10s));
  EXPECT_TRUE(freed.expired());
  EXPECT_FALSE(std::filesystem::exists(database));
  // Reading the second window's file into a fresh frame shows that the deletion was saved, not
  // just made in memory.
  TDevicesTreeFrame reloaded(true);
  reloaded.LoadDevicesTree(other->ConfigFile());
  EXPECT_FALSE(reloaded.HoldsNode(guid));
  EXPECT_TRUE(FDialogs->Messages.empty());
}

// Each test starts from two stored rows without a calculated value, runs or refuses the command,
// and then reads the column straight from the database file, past the program's own reading code.
class Recalculation : public DeviceCommands {
 protected:
  // A device of one channel whose calculated parameter doubles t, with rows at one and two
  // o'clock today holding t and no calculated value.
  void SetUp() override {
    DeviceCommands::SetUp();
    FDevice = AddDevice("Котельная", 1);
    TChannel* channel = FDevice->Channels().begin()->get();
    FT = FirstParameter(*FDevice);
    auto calculated = std::make_unique<TCalculatedDoubleParameter>(channel);
    // FT is the one input and is called X0 in the expression, so the result is twice t.
    calculated->InitializeParameter({FT}, "X0 * 2");
    FDoubled = channel->AddParameter(std::move(calculated));
    // With the parameter in error its column is written as NULL, which leaves the recalculation
    // something to fill in.
    FDoubled->SetError("не вычислялось");
    FDevice->InitializeDatabase();
    FPeriod = TodayPeriod(NowUnixMs());
    // Hour 1 stores 10.5 at 3600000 ms after the start of the period, hour 2 stores 21.0 at
    // 7200000 ms; doubled, they must come out as 21.0 and 42.0.
    for (int hour : {1, 2}) {
      static_cast<test::TTestDoubleParameter*>(FT)->SetValue(10.5 * hour);
      FDevice->SetDatabaseTimestamp(FPeriod.first + hour * 3600000);
      WriteToDatabaseRealTime(*FDevice);
    }
    FDocument = CreateDevicesTreeFrame(true);
    FDocument->Attach(FDevice.get());
  }

  // The command with the period input answered with the period it proposes, run to its end:
  // what aDialogs were told.
  std::vector<std::string> RunToTheEnd(test::TRecordingDialogs& aDialogs) {
    TDevicesTreeFrameView view(FDocument);
    // Set up before the command, since the command itself opens the form and the handler has to be
    // waiting for it.
    test::WhenShown<TInputDateTimePeriodForm>([this](TInputDateTimePeriodForm& aForm) {
      EXPECT_EQ(aForm.windowTitle().toStdString(), "Временной период");
      EXPECT_EQ(aForm.TextLabel->text().toStdString(), LoadResString(SRecalculationPeriodText));
      EXPECT_EQ(aForm.Start(), FPeriod.first);
      EXPECT_EQ(aForm.End(), FPeriod.second);
      aForm.OKButton->click();
    });
    RecalculateCalculatedParametersMenuItemClick(view, *FDevice);
    // The first message marks the end. The threads and the pending calls are then run out as well,
    // so a second message arriving late would be in the returned list and fail the comparison with
    // a list of one.
    EXPECT_TRUE(PumpUntil([&] { return !aDialogs.Messages.empty(); }, "the end of the recalculation"));
    EXPECT_TRUE(WaitForAnonymousThreads(10s));
    FDispatcher->ProcessPending();
    return aDialogs.Messages;
  }

  // One line per row in time order. NULL is spelled out as "null", so a row without a value can be
  // told from an empty string.
  std::string Stored() {
    return test::Sqlite3(DatabaseFile(*FDevice), "SELECT ifnull([" + FDoubled->MeasureFieldName() +
                                                     "], 'null') FROM STATISTIC ORDER BY DataDateTime");
  }

  TDeviceRef FDevice;
  // Both pointers are borrowed: the parameters belong to the device's channel and live as long as
  // FDevice.
  TParameter* FT = nullptr;
  TParameter* FDoubled = nullptr;
  std::pair<int64_t, int64_t> FPeriod;
  TDevicesTreeFrameRef FDocument;
};

TEST_F(Recalculation, FinishingWritesTheValuesAndSaysSoOnce) {
  // Checked first so that the values found afterwards can only come from the recalculation.
  ASSERT_EQ(Stored(), "null\nnull");
  EXPECT_EQ(RunToTheEnd(*FDialogs), std::vector<std::string>{LoadResString(SRecalculationCompleted)});
  EXPECT_EQ(Stored(), "21.0\n42.0");
}

TEST_F(Recalculation, CancellingSaysSoOnceAndLeavesTheValues) {
  auto dialogs = std::make_shared<TCancellingDialogs>();
  // From here on messages go to the new object and not to FDialogs, which is why RunToTheEnd takes
  // the dialogs to watch as an argument.
  SetUserDialogs(dialogs);
  EXPECT_EQ(RunToTheEnd(*dialogs), std::vector<std::string>{LoadResString(SRecalculationInterrupted)});
  EXPECT_EQ(Stored(), "null\nnull");
}

TEST_F(Recalculation, NeedsThePollingRightAndStopsOnCancel) {
  TDevicesTreeFrameView view(FDocument);
  test::WhenShown<TInputDateTimePeriodForm>([](TInputDateTimePeriodForm& aForm) { aForm.CancelButton->click(); });
  RecalculateCalculatedParametersMenuItemClick(view, *FDevice);
  test::LogInWith({TUserPermission::upEditDevicesCommonSettings});
  // Called without RunGuarded so that the exception itself reaches the test. No handler waits for
  // the period form here: the right is checked before the form is shown.
  EXPECT_THROW(RecalculateCalculatedParametersMenuItemClick(view, *FDevice), EUserAccessDenied);
  // Lets anything started by mistake finish, so that it would show up as a message or as a stored
  // value.
  ASSERT_TRUE(WaitForAnonymousThreads(10s));
  FDispatcher->ProcessPending();
  EXPECT_TRUE(FDialogs->Messages.empty());
  EXPECT_EQ(Stored(), "null\nnull");
}

// The proposed button is the one Enter presses; Escape answers No (Cancel).
TEST_F(DeviceCommands, AQuestionIsAnsweredYesOnlyByYesOrOK) {
  // Four combinations. Return gives back proposeYes, for example false for Yes/No with No
  // proposed, while Escape gives false in all four.
  for (auto buttons : {TUserQuestion::TButtons::YesNo, TUserQuestion::TButtons::OKCancel})
    for (bool proposeYes : {true, false}) {
      const TUserQuestion question{"Продолжить?", TUserQuestion::TKind::Warning, buttons, proposeYes};
      test::WhenShown<QMessageBox>([](QMessageBox& aBox) { QTest::keyClick(&aBox, Qt::Key_Return); });
      EXPECT_EQ(AskQuestion(question), proposeYes);
      test::WhenShown<QMessageBox>([](QMessageBox& aBox) { QTest::keyClick(&aBox, Qt::Key_Escape); });
      EXPECT_FALSE(AskQuestion(question));
    }
}

TEST_F(DeviceCommands, PicturesOfTheQuestionsAndTheDeletionPrompt) {
  struct TPicture {
    const char* Name;
    // A pointer to the resource and not its text: the text is loaded inside the callback below,
    // once the language of the picture is set.
    const TResourceString* Text;
    TUserQuestion::TKind Kind;
    TUserQuestion::TButtons Buttons;
    bool ProposeYes;
  };
  using K = TUserQuestion::TKind;
  using B = TUserQuestion::TButtons;
  const TPicture pictures[] = {
      {"DeviceCommandsTechNumberQuestion", &STechNumberQuestion, K::Confirmation, B::YesNo, true},
      {"DeviceCommandsPollPeriodWarning", &SPollPeriodWarning, K::Warning, B::OKCancel, true},
      {"DeviceCommandsEveryMeasurementWarning", &SEveryMeasurementWarning, K::Warning, B::OKCancel, true},
      {"DeviceCommandsOPCServerQuestion", &SOPCServerQuestion, K::Warning, B::YesNo, true},
      {"DeviceCommandsDataSourceQuestion", &SDataSourceDeletionQuestion, K::Confirmation, B::YesNo, false},
  };
  for (const TPicture& picture : pictures) {
    test::SavePicturesInBothLanguages(picture.Name, [&](const std::string& aName) {
      std::unique_ptr<QMessageBox> box =
          CreateQuestionBox({LoadResString(*picture.Text), picture.Kind, picture.Buttons, picture.ProposeYes});
      test::SavePicture(*box, aName);
      EXPECT_EQ(test::UnnamedControls(*box), std::vector<std::string>{}) << aName;
      const bool english = aName.ends_with("-en");
      const bool yesNo = picture.Buttons == B::YesNo;
      // "OK" reads the same in both languages, while Yes and No differ. The last branch knows only
      // "No", so a row that proposes No must be a Yes/No question.
      const QString proposed =
          picture.ProposeYes ? (yesNo ? (english ? "Yes" : "Да") : "OK") : (english ? "No" : "Нет");
      // Inside the lambda a failed ASSERT leaves just this picture; the remaining ones are still
      // made.
      ASSERT_NE(box->defaultButton(), nullptr);
      EXPECT_EQ(box->defaultButton()->text(), proposed) << aName;
    });
  }
  test::SavePicturesInBothLanguages("DeviceCommandsDeletePrompt", [&](const std::string& aName) {
    // Set up anew for each language, because the prompt is opened once per picture. The picture is
    // taken while the form is open, and Cancel then makes DeletePrompt return false.
    test::WhenShown<TDeletePromptForm>([&](TDeletePromptForm& aForm) {
      test::SavePicture(aForm, aName);
      EXPECT_EQ(test::UnnamedControls(aForm), std::vector<std::string>{}) << aName;
      aForm.CancelButton->click();
    });
    EXPECT_FALSE(DeletePrompt(DeleteDevicePromptText("Котельная")));
  });
}

}  // namespace
}  // namespace km
