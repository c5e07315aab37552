// The operator dialogs of the desktop program: what code below the windows asks reaches the
// operator as Qt windows, answered here as the operator would; each new window is also saved as
// a picture in both languages.
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <stdexcept>

namespace km {
namespace {

QString Plain(QString aText) { return aText.remove('&'); }

// A caller's text in the current language, as the caller's resource string would give it.
std::string ByLanguage(const std::string& aRussian, const std::string& aEnglish) {
  return TLanguageManager::GetInstance().Language() == TLanguageManager::TLanguage::Russian ? aRussian : aEnglish;
}

QAbstractButton* ButtonWithText(QWidget& aWindow, const std::string& aText) {
  for (QAbstractButton* button : aWindow.findChildren<QAbstractButton*>())
    if (Plain(button->text()).toStdString() == aText) return button;
  return nullptr;
}

class OperatorDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }

  // Acts on the next modal window once it shows, as the operator would; a window the answer left
  // open is closed with Cancel, so that a wrong turn fails the test instead of hanging it.
  void OnNextModal(std::function<void(QWidget&)> aAnswer) {
    FShown = 0;
    QTimer::singleShot(0, [this, aAnswer = std::move(aAnswer)] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) {
        ADD_FAILURE() << "no modal window";
        return;
      }
      ++FShown;
      aAnswer(*modal);
      if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
    });
  }

  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  int FShown = 0;
};

// The time editor: hh:mm:ss of the time of day, entries below the minimum set back to it.
TEST_F(OperatorDialogs, TimeEditorRaisesEntriesToTheMinimum) {
  struct TCase {
    const char* Name;
    int64_t Value, Minimum;
    QTime Typed;
    int64_t Result;
  };
  const TCase cases[] = {
      {"typed below the minimum", 120000, 60000, QTime(0, 0, 30), 60000},
      {"typed above the minimum", 120000, 60000, QTime(1, 30, 0), 5400000},
      {"no minimum", 120000, -1, QTime(0, 0, 5), 5000},
      {"a day and more: the day's last moment", 86400000 + 3600000, -1, QTime(), 86399999},
  };
  for (const TCase& c : cases) {
    TInputTimeForm form("Период записи", "Введите период записи статистики", c.Value, c.Minimum);
    EXPECT_EQ(form.TimeEdit->displayFormat().toStdString(), "HH:mm:ss") << c.Name;
    if (c.Typed.isValid()) form.TimeEdit->setTime(c.Typed);
    EXPECT_EQ(form.TimeMs(), c.Result) << c.Name;
  }
  TInputTimeForm form("Период записи", "Введите период записи статистики", 0, -1);
  EXPECT_EQ(form.size(), QSize(320, 140));
  EXPECT_EQ(form.TimeEdit->accessibleName().toStdString(), "Введите период записи статистики");
  EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});

  test::SavePicturesInBothLanguages("InputTimeFormRecordPeriod", [](const std::string& aName) {
    TInputTimeForm picture(
        ByLanguage("Период записи автоматической статистики во внутреннюю память",
                   "Automatic statistics recording period"),
        ByLanguage("Укажите период записи измерений автоматической статистики во внутреннюю память прибора",
                   "Enter the period of recording automatic statistics to the device internal memory"),
        600000, 60000);
    test::SavePicture(picture, aName);
  });
}

// Through the registered dialogs: OK gives the edited time, raised to the minimum; Cancel leaves
// the value.
TEST_F(OperatorDialogs, TimeInputThroughTheRegisteredDialogs) {
  int64_t value = 600000;
  OnNextModal([](QWidget& aModal) {
    auto* form = dynamic_cast<TInputTimeForm*>(&aModal);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TimeEdit->time(), QTime(0, 10, 0));
    form->TimeEdit->setTime(QTime(0, 0, 30));
    form->OKButton->click();
  });
  EXPECT_TRUE(UserDialogs().InputTime("Период записи", "Период", value, 60000));
  EXPECT_EQ(FShown, 1);
  EXPECT_EQ(value, 60000);
  OnNextModal([](QWidget& aModal) { ASSERT_NE(dynamic_cast<TInputTimeForm*>(&aModal), nullptr); });
  EXPECT_FALSE(UserDialogs().InputTime("Период записи", "Период", value, 60000));
  EXPECT_EQ(value, 60000);
}

TEST_F(OperatorDialogs, RowPickerGivesTheChosenRow) {
  const std::vector<std::string> headers{"Файл данных"};
  const std::vector<std::vector<std::string>> rows{{"DATA0001.BIN"}, {"DATA0002.BIN"}, {"DATA0003.BIN"}};
  int row = 0;
  OnNextModal([](QWidget& aModal) {
    auto* picker = dynamic_cast<TStringGridSelectionForm*>(&aModal);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->SelectedRow(), 0);
    EXPECT_EQ(picker->StringGrid->item(2, 0)->text().toStdString(), "DATA0003.BIN");
    EXPECT_TRUE(picker->CheckControlToolBar->isHidden());
    // The check tool buttons show a symbol: their hints name them.
    EXPECT_EQ(picker->CheckAllSpeedButton->accessibleName(), picker->CheckAllSpeedButton->toolTip());
    EXPECT_EQ(picker->StringGrid->accessibleName().toStdString(), "Выбор файла статистики");
    EXPECT_EQ(picker->OKButton->accessibleName().toStdString(), "OK");
    picker->SelectRow(2);
    picker->OKButton->click();
  });
  EXPECT_TRUE(UserDialogs().SelectStringGridRow("Выбор файла статистики", headers, rows, row));
  EXPECT_EQ(FShown, 1);
  EXPECT_EQ(row, 2);
  // A row index beyond the rows: nothing chosen, OK disabled; Cancel leaves the index.
  row = 7;
  OnNextModal([](QWidget& aModal) {
    auto* picker = dynamic_cast<TStringGridSelectionForm*>(&aModal);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->SelectedRow(), -1);
    EXPECT_FALSE(picker->OKButton->isEnabled());
  });
  EXPECT_FALSE(UserDialogs().SelectStringGridRow("Выбор файла статистики", headers, rows, row));
  EXPECT_EQ(row, 7);
}

// The memo: read-only, lines never wrapped.
TEST_F(OperatorDialogs, MemoShowsTheTextUnwrapped) {
  OnNextModal([](QWidget& aModal) {
    auto* memo = dynamic_cast<TMemoForm*>(&aModal);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->windowTitle().toStdString(), "Данные ручной статистики");
    EXPECT_EQ(memo->Memo->toPlainText().toStdString(), "Точка №1 1,50 м/с\nТочка №2 1,75 м/с");
    EXPECT_TRUE(memo->Memo->isReadOnly());
    EXPECT_EQ(memo->Memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(test::UnnamedControls(*memo), std::vector<std::string>{});
    memo->OKButton->click();
  });
  UserDialogs().ShowMemo("Данные ручной статистики", "Точка №1 1,50 м/с\nТочка №2 1,75 м/с");
  EXPECT_EQ(FShown, 1);
}

// Message boxes: the icon tells a notice from a warning and from a question; a question's
// default is No; a failed command shows its message and the operator's own cancel nothing.
TEST_F(OperatorDialogs, MessagesWarningsQuestionsAndExceptions) {
  struct TCase {
    const char* Name;
    std::function<void()> Ask;
    QMessageBox::Icon Icon;
    std::string Text;
  };
  bool answer = true;
  const TCase cases[] = {
      {"message", [] { UserDialogs().ShowMessage("Конфигурация записана"); }, QMessageBox::Information,
       "Конфигурация записана"},
      {"warning", [] { UserDialogs().ShowWarning("Период ограничен до 00:01:00"); }, QMessageBox::Warning,
       "Период ограничен до 00:01:00"},
      {"exception", [] { UserDialogs().ShowException(std::runtime_error("Нет связи!")); }, QMessageBox::Information,
       "Нет связи!"},
      {"question", [&] { answer = UserDialogs().AskYesNo("Очистить память прибора?"); }, QMessageBox::Warning,
       "Очистить память прибора?"},
  };
  for (const TCase& c : cases) {
    OnNextModal([&](QWidget& aModal) {
      auto* box = qobject_cast<QMessageBox*>(&aModal);
      ASSERT_NE(box, nullptr) << c.Name;
      EXPECT_EQ(box->icon(), c.Icon) << c.Name;
      EXPECT_EQ(box->text().toStdString(), c.Text) << c.Name;
      EXPECT_EQ(test::UnnamedControls(*box), std::vector<std::string>{});
      // Enter takes the default button.
      box->defaultButton() ? box->defaultButton()->click() : box->button(QMessageBox::Ok)->click();
    });
    c.Ask();
    EXPECT_EQ(FShown, 1) << c.Name;
  }
  EXPECT_FALSE(answer) << "the question's default is Yes";

  OnNextModal([](QWidget& aModal) {
    QAbstractButton* yes = ButtonWithText(aModal, "Да");
    ASSERT_NE(yes, nullptr);
    yes->click();
  });
  EXPECT_TRUE(UserDialogs().AskYesNo("Очистить память прибора?"));

  // Nothing shows for a cancel: no modal window to answer.
  int shown = 0;
  QTimer::singleShot(0, [&] {
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ++shown;
      modal->done(QDialog::Rejected);
    }
  });
  UserDialogs().ShowException(EAbort("Прервано оператором"));
  QApplication::processEvents();
  EXPECT_EQ(shown, 0);
}

// The one-line input: the prompt names the edit; OK gives what was typed, Cancel leaves the value.
TEST_F(OperatorDialogs, InputQueryGivesWhatWasTyped) {
  std::string caption = "Список 1";
  OnNextModal([](QWidget& aModal) {
    auto* dialog = qobject_cast<QInputDialog*>(&aModal);
    ASSERT_NE(dialog, nullptr);
    QLineEdit* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->accessibleName().toStdString(), "Введите название");
    EXPECT_EQ(test::UnnamedControls(*dialog), std::vector<std::string>{});
    edit->setText("Склад");
    QAbstractButton* ok = ButtonWithText(*dialog, "OK");
    ASSERT_NE(ok, nullptr);
    ok->click();
  });
  EXPECT_TRUE(UserDialogs().InputQuery("Новое окно", "Введите название", caption));
  EXPECT_EQ(caption, "Склад");
  OnNextModal([](QWidget& aModal) {
    QAbstractButton* cancel = ButtonWithText(aModal, "Отмена");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
  });
  EXPECT_FALSE(UserDialogs().InputQuery("Новое окно", "Введите название", caption));
  EXPECT_EQ(caption, "Склад");
}

// The progress window of an operation is a window; its Cancel is found by its text.
TEST_F(OperatorDialogs, ProgressThroughTheRegisteredDialogsIsAWindow) {
  int cancels = 0;
  std::shared_ptr<IProgressForm> form =
      UserDialogs().CreateProgressForm("Склад №2", "Чтение SD-карты: 0", -1, false, [&] { ++cancels; });
  auto* window = dynamic_cast<TProgressForm*>(form.get());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->ProgressBar->isHidden());
  EXPECT_EQ(window->CancelButton->accessibleName().toStdString(), "Отмена");
  window->CancelButton->click();
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(form->Cancelled());
}

// A failing callback of a window goes to the application's exception handler; the window goes
// on (Cancel stays pressed, the memo still closes).
TEST_F(OperatorDialogs, FailingCallbacksOfTheWindowsAreShown) {
  auto recorder = std::make_shared<test::TRecordingDialogs>();
  SetUserDialogs(recorder);
  {
    TProgressForm form(nullptr, "Загрузка", "Шаг 1", 100, false, [] { throw std::runtime_error("Отмена не удалась"); });
    form.CancelButton->click();
    EXPECT_TRUE(form.Cancelled());
  }
  TMemoForm memo("Принятые данные", "строка 1", false);
  memo.OnClose = [] { throw std::runtime_error("Источник не остановлен"); };
  memo.show();
  memo.OKButton->click();
  EXPECT_FALSE(memo.isVisible());
  EXPECT_EQ(recorder->Messages, (std::vector<std::string>{"Отмена не удалась", "Источник не остановлен"}));
}

// The message boxes of the operator dialogs as pictures, in both languages.
TEST_F(OperatorDialogs, PicturesOfTheMessageBoxes) {
  const std::function<void()> asks[] = {
      [] {
        UserDialogs().AskYesNo(ByLanguage("Очистить внутреннюю память ручной статистики прибора?",
                                          "Clear the device manually stored statistics internal memory?"));
      },
      [] {
        UserDialogs().ShowWarning(
            ByLanguage("Прибор не принимает период записи длиннее 18:12:15: вместо 24:00:00 будет записан период "
                       "18:12:15",
                       "The device takes no recording period longer than 18:12:15: 24:00:00 is written as 18:12:15"));
      },
      [] {
        std::string value = "Список устройств #2";
        UserDialogs().InputQuery(ByLanguage("Новое окно", "New window"), ByLanguage("Название", "Caption"), value);
      },
  };
  const char* names[] = {"QuestionBox", "WarningBox", "InputQuery"};
  for (size_t i = 0; i < std::size(asks); ++i)
    test::SavePicturesInBothLanguages(names[i], [&](const std::string& aName) {
      OnNextModal([&](QWidget& aModal) { test::SavePicture(aModal, aName); });
      asks[i]();
      EXPECT_EQ(FShown, 1) << aName;
    });
}

}  // namespace
}  // namespace km
