// The progress window, the small dialogs, the about window, the menus rendered from their
// descriptions and the Qt main-thread dispatcher; each window is also saved as a picture in
// both languages.
#include "ShellTestSupport.h"

#include "base/VersionUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AboutFormUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MenuRenderUnit.h"
#include "shell/PeriodImportShellsUnit.h"
#include "tests/model/TimeZoneScope.h"
#include "shell/ProgressFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/SplashFormUnit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QDateEdit>
#include <QTimeEdit>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace km {
namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
};

// Label and indicator without Cancel: 80 high; a bar with Cancel: 120; it cannot be closed, and
// the other windows are disabled while it lives.
TEST_F(Dialogs, ProgressWindowRowsCancelAndDisabledWindows) {
  QWidget other;
  other.show();
  {
    TProgressForm form(nullptr, "Резервное копирование", "Подготовка...", -1, false);
    EXPECT_EQ(form.height(), 80);
    EXPECT_EQ(form.width(), 320);
    EXPECT_FALSE(other.isEnabled());
    form.close();
    EXPECT_TRUE(form.isVisible()) << "the operator closed the progress window";
    form.ReinitializeIndicator("Копирование файлов", 10);
    EXPECT_EQ(form.height(), 80);
    form.IncrementProgress(3);
    EXPECT_EQ(form.ProgressBar->value(), 3);
  }
  EXPECT_TRUE(other.isEnabled());
  int calls = 0;
  TProgressForm form(nullptr, "Загрузка", "Загрузка статистики", 100, false, [&] { ++calls; });
  EXPECT_EQ(form.height(), 120);
  // A bar with a maximum shows nought at once and counts every step from there.
  EXPECT_EQ(form.ProgressBar->text().toStdString(), "0%");
  form.IncrementProgress(1);
  EXPECT_EQ(form.ProgressBar->value(), 1);
  form.UpdateProgress("Загрузка статистики: 40 %", 40);
  EXPECT_EQ(form.TextLabel->text().toStdString(), "Загрузка статистики: 40 %");
  form.CancelButton->click();
  form.CancelButton->click();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(form.Cancelled());
}

// The factory the core asks: a worker drops the last reference on its own thread, and the
// window still goes on the main thread.
TEST_F(Dialogs, ProgressFormsFromTheCoreAreWindowsFreedOnTheMainThread) {
  std::shared_ptr<IProgressForm> form = CreateProgressForm("Копирование", "Шаг 1", -1, true);
  auto* window = dynamic_cast<TProgressForm*>(form.get());
  ASSERT_NE(window, nullptr);
  QPointer<TProgressForm> alive(window);
  std::thread([held = std::move(form)]() mutable { held.reset(); }).join();
  EXPECT_TRUE(alive) << "freed off the main thread";
  FDispatcher->ProcessPending();
  EXPECT_FALSE(alive);
}

// A period import frees its progress window before its closing message: the window leaves the
// screen then and gives the other windows back, though the import's thread may still hold it.
TEST_F(Dialogs, AFreedImportProgressWindowLeavesBeforeTheMessage) {
  QWidget other;
  other.show();
  const TPeriodImportShell shell = QtPeriodImportShell();
  std::shared_ptr<IProgressForm> form = shell.CreateProgressForm("Котельная", "Загрузка архивных данных...", 100);
  auto* window = dynamic_cast<TProgressForm*>(form.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  ASSERT_FALSE(other.isEnabled());
  std::vector<std::string> seen;
  FDialogs->OnMessage = [&](const std::string& aText) {
    seen.push_back(aText + (window->isVisible() ? " over the progress window" : "") +
                   (other.isEnabled() ? "" : " with the program disabled"));
  };
  shell.FreeProgressForm(form);
  shell.ShowMessage("Загрузка архивных данных успешно завершёна");
  EXPECT_EQ(seen, std::vector<std::string>{"Загрузка архивных данных успешно завершёна"});
  form.reset();
  EXPECT_TRUE(other.isEnabled());
}

TEST_F(Dialogs, PicturesOfTheProgressWindow) {
  test::SavePicturesInBothLanguages("ProgressForm", [](const std::string& aName) {
    TProgressForm form(nullptr, test::InLanguage("Загрузка статистики", "Statistics download"),
                       test::InLanguage("Загрузка статистики прибора \"Склад №2\"...",
                                        "Downloading the statistics of the device \"Склад №2\"..."),
                       100, true);
    form.UpdateProgress(test::InLanguage("Загрузка статистики прибора \"Склад №2\": 40 %",
                                         "Downloading the statistics of the device \"Склад №2\": 40 %"),
                        40);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("ProgressFormIndeterminate", [](const std::string& aName) {
    TProgressForm form(nullptr, test::InLanguage("Поиск приборов", "Device search"),
                       test::InLanguage("Поиск приборов на COM-портах...", "Searching for devices on COM ports..."), -1,
                       false);
    test::SavePicture(form, aName);
  });
}

TEST_F(Dialogs, DeletePromptEnablesOKOnlyWhileConfirmed) {
  TDeletePromptForm form("Внимание", DeleteDevicePromptText("Склад"), "Действие подтверждаю");
  EXPECT_FALSE(form.OKButton->isEnabled());
  form.ConfirmationCheckBox->setChecked(true);
  EXPECT_TRUE(form.OKButton->isEnabled());
  form.ConfirmationCheckBox->setChecked(false);
  EXPECT_FALSE(form.OKButton->isEnabled());
  test::SavePicturesInBothLanguages("DeletePromptForm", [](const std::string& aName) {
    TDeletePromptForm prompt(test::InLanguage("Внимание", "Attention"),
                             DeleteAttachableFramePromptText("Список устройств #1"),
                             test::InLanguage("Действие подтверждаю", "Confirm the action"));
    test::SavePicture(prompt, aName);
  });
}

TEST_F(Dialogs, TablePickers) {
  const std::vector<std::string> headers{"Порт", "Описание"};
  const TStringRows rows{{"/dev/ttyS0", "Встроенный порт"}, {"/dev/ttyUSB0", "Преобразователь USB"}};
  {
    TStringGridSelectionForm form("Выбор порта", headers, rows, false);
    EXPECT_TRUE(form.CheckControlToolBar->isHidden());
    form.SelectRow(5);  // beyond the last row: nothing chosen
    EXPECT_EQ(form.SelectedRow(), -1);
    EXPECT_FALSE(form.OKButton->isEnabled());
    form.SelectRow(1);
    EXPECT_EQ(form.SelectedRow(), 1);
    EXPECT_TRUE(form.OKButton->isEnabled());
  }
  {
    TStringGridSelectionForm form("Выбор портов", headers, rows, true);
    EXPECT_EQ(form.Checked(), (std::vector<bool>{false, false}));
    form.CheckAllSpeedButton->click();
    EXPECT_EQ(form.Checked(), (std::vector<bool>{true, true}));
    form.SetChecked({false, true});
    EXPECT_EQ(form.Checked(), (std::vector<bool>{false, true}));
    form.UncheckAllSpeedButton->click();
    EXPECT_EQ(form.Checked(), (std::vector<bool>{false, false}));
  }
  test::SavePicturesInBothLanguages("StringGridSelectionForm", [&](const std::string& aName) {
    // The headers and descriptions a caller hands over in the interface's language.
    TStringGridSelectionForm form(test::InLanguage("Выбор портов", "Choose ports"),
                                  {test::InLanguage("Порт", "Port"), test::InLanguage("Описание", "Description")},
                                  {{"/dev/ttyS0", test::InLanguage("Встроенный порт", "Built-in port")},
                                   {"/dev/ttyUSB0", test::InLanguage("Преобразователь USB", "USB adapter")}},
                                  true);
    form.SetChecked({true, false});
    form.SelectRow(0);
    test::SavePicture(form, aName);
  });
}

// Unchanged edits give back the values rounded to whole seconds (a half to even).
TEST_F(Dialogs, PeriodInputRoundsToWholeSeconds) {
  const int64_t start = 1700000000500, end = 1700003600499;
  TInputDateTimePeriodForm form("Временной период", "Укажите период", start, end);
  EXPECT_EQ(form.Start(), 1700000000000);
  EXPECT_EQ(form.End(), 1700003600000);
  EXPECT_EQ(form.StartTimeEdit->displayFormat().toStdString(), "HH:mm:ss");
  test::SavePicturesInBothLanguages("InputDateTimePeriodForm", [&](const std::string& aName) {
    TInputDateTimePeriodForm picture(
        TimePeriodCaption(), test::InLanguage("Период выгрузки статистики", "Period of the statistics to download"),
        start, end);
    test::SavePicture(picture, aName);
  });
}

// The period imports propose today as instants: in a zone that is not UTC the dialog shows the
// local day from 00:00:00 to 23:59:59 and gives back the same instants.
TEST_F(Dialogs, ThePeriodImportsProposeTodaysLocalDay) {
  test::TZoneScope zone("Europe/Moscow");
  int64_t start = 0, end = 0;
  TodayLocalPeriod(start, end);
  TInputDateTimePeriodForm form(TimePeriodCaption(), "Укажите период времени, за который необходимо загрузить данные",
                                start, end);
  EXPECT_EQ(form.StartTimeEdit->time().toString("HH:mm:ss").toStdString(), "00:00:00");
  EXPECT_EQ(form.EndTimeEdit->time().toString("HH:mm:ss").toStdString(), "23:59:59");
  EXPECT_EQ(form.StartDateEdit->date(), form.EndDateEdit->date());
  EXPECT_EQ(form.Start(), start);
  EXPECT_EQ(form.End(), end);
}

TEST_F(Dialogs, MemoCallsItsCloseHandler) {
  TMemoForm form("Принятые данные", "строка 1\nстрока 2", false);
  EXPECT_TRUE(form.Memo->isReadOnly());
  int closed = 0;
  form.OnClose = [&] { ++closed; };
  form.show();
  form.OKButton->click();
  EXPECT_EQ(closed, 1);
  test::SavePicturesInBothLanguages("MemoForm", [](const std::string& aName) {
    TMemoForm picture("Принятые данные",
                      "12:00:01 R[0..15] 00 00 9A 41 00 00 20 42 00 00 00 00 00 00 00 00\n"
                      "12:00:06 R[0..15] 00 00 9B 41 00 00 20 42 00 00 00 00 00 00 00 00",
                      false);
    test::SavePicture(picture, aName);
  });
}

TEST_F(Dialogs, AboutWindowInBothLanguages) {
  test::SetLanguage(TLanguageManager::TLanguage::English);
  {
    TAboutForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "About XMV");
    const std::string text = form.Memo->toPlainText().toStdString();
    EXPECT_EQ(text.rfind("Kavex Merovia " + VersionString() + " (", 0), 0u) << text;
    EXPECT_NE(text.find("Technical support"), std::string::npos);
  }
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
  TAboutForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "О программе");
  test::SavePicturesInBothLanguages("AboutForm", [](const std::string& aName) {
    TAboutForm picture;
    test::SavePicture(picture, aName);
  });
}

TEST_F(Dialogs, PictureOfTheSplash) {
  // One picture: the splash has no words of a language.
  TLoaderSplashForm splash({});
  test::SavePicture(splash, "LoaderSplashForm");
}

// The rendered menu follows its description each time it opens: hidden items, redundant
// separators, sub-menus, disabled items; a click runs the handler and a failure is shown.
TEST_F(Dialogs, MenusRenderedFromTheirDescriptions) {
  TPopupMenu description;
  int clicks = 0;
  AddMenuItem(
      description, "Загрузить статистику", [&] { ++clicks; }, -1);
  AddMenuItem(description, "-", {}, -1);
  AddMenuItem(description, "-", {}, -1);
  TMenuItem* failing = AddMenuItem(
      description, "Синхронизировать время", [] { throw std::runtime_error("Нет связи!"); }, -1);
  TMenuItem* sub = AddMenuItem(description, "Период записи", {}, -1);
  AddMenuItem(*sub, "1 минута", {}, -1);
  AddMenuItem(description, "-", {}, -1);
  description.OnPopup = [&](TPopupMenu&) { failing->Enabled = clicks == 0; };
  std::unique_ptr<QMenu> menu(CreateQMenu(description, nullptr));
  emit menu->aboutToShow();
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);  // item, one separator, item, sub-menu: the doubled and trailing separators hidden
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_NE(actions[3]->menu(), nullptr);
  actions[0]->trigger();
  EXPECT_EQ(clicks, 1);
  actions[2]->trigger();
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{"Нет связи!"});
  emit menu->aboutToShow();
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
}

// A rendered item shows its image of the device-menu list; an item without one shows none.
TEST_F(Dialogs, MenuItemsShowTheirImages) {
  TPopupMenu description;
  AddMenuItem(
      description, "Загрузить статистику", [] {}, 12);
  AddMenuItem(
      description, "Синхронизировать время", [] {}, -1);
  TMenuItem* sub = AddMenuItem(description, "Период записи", {}, 3);
  AddMenuItem(
      *sub, "1 минута", [] {}, 5);
  std::unique_ptr<QMenu> menu(CreateQMenu(description, nullptr));
  emit menu->aboutToShow();
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 3);
  auto image = [](const QIcon& aIcon) { return aIcon.pixmap(16, 16).toImage(); };
  ASSERT_FALSE(DeviceMenuImage(12).isNull());
  EXPECT_EQ(image(actions[0]->icon()), image(DeviceMenuImage(12)));
  EXPECT_TRUE(actions[1]->icon().isNull());
  EXPECT_EQ(image(actions[2]->icon()), image(DeviceMenuImage(3)));
  ASSERT_NE(actions[2]->menu(), nullptr);
  EXPECT_EQ(image(actions[2]->menu()->actions().value(0)->icon()), image(DeviceMenuImage(5)));
}

// Calls queued from other threads wait for the main thread and never make their thread wait;
// Synchronize runs on the main thread; a failing call goes to the error handler.
TEST_F(Dialogs, DispatcherQueuesFromAnyThread) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<int> ran{0};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      MainThread().Queue([&] {
        ranOnMain = MainThread().IsMainThread();
        ++ran;
      });
  });
  worker.join();  // returns although the main thread ran nothing meanwhile
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(FDispatcher->ProcessPending(), 100u);
  EXPECT_EQ(ran.load(), 100);
  EXPECT_TRUE(ranOnMain.load());

  std::atomic<bool> done{false};
  bool synchronizedOnMain = false;
  std::thread waiting([&] {
    MainThread().Synchronize([&] { synchronizedOnMain = MainThread().IsMainThread(); });
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  waiting.join();
  EXPECT_TRUE(synchronizedOnMain);

  MainThread().Queue([] { throw std::runtime_error("Сбой в очереди"); });
  FDispatcher->ProcessPending();
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{"Сбой в очереди"});
}

}  // namespace
}  // namespace km
