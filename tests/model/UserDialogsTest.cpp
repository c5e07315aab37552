// The operator dialogs without an operator (the service, a headless run) and the one way a
// failed command is shown.
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

// Keeps the messages shown, and nothing else: what it does not answer stays headless.
class TMessageRecorder : public IUserDialogs {
 public:
  void ShowMessage(const std::string& aText) override { Messages.push_back(aText); }
  std::vector<std::string> Messages;
};

class UserDialogsScope : public ::testing::Test {
 protected:
  void TearDown() override { SetUserDialogs(nullptr); }
};

// Nobody answers: every question is No, every input is cancelled with its value untouched.
TEST_F(UserDialogsScope, HeadlessQuestionsAreAnsweredNoAndLeaveTheirValues) {
  SetUserDialogs(nullptr);
  IUserDialogs& dialogs = UserDialogs();
  std::string text = "Окно 1";
  int64_t time = 90000;
  int row = 1;
  EXPECT_FALSE(dialogs.AskYesNo("Удалить?"));
  EXPECT_FALSE(dialogs.DeletePrompt("Удалить прибор \"Склад\"?"));
  EXPECT_FALSE(dialogs.InputQuery("Новое окно", "Название", text));
  EXPECT_FALSE(dialogs.InputTime("Период записи", "Период", time, 60000));
  EXPECT_FALSE(dialogs.SelectStringGridRow("Диск", {"Путь"}, {{"/media/sd"}, {"/media/usb"}}, row));
  EXPECT_EQ(text, "Окно 1");
  EXPECT_EQ(time, 90000);
  EXPECT_EQ(row, 1);
}

// What would be shown is not lost: it goes to the error stream, a memo with its caption first.
TEST_F(UserDialogsScope, HeadlessMessagesGoToTheErrorStream) {
  SetUserDialogs(nullptr);
  ::testing::internal::CaptureStderr();
  UserDialogs().ShowMessage("Конфигурация записана");
  UserDialogs().ShowWarning("Период ограничен");
  UserDialogs().ShowMemo("Данные ручной статистики", "Точка №1 1,50 м/с");
  UserDialogs().ShowException(std::runtime_error("Нет связи!"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Конфигурация записана\nПериод ограничен\nДанные ручной статистики\nТочка №1 1,50 м/с\nНет связи!\n");
}

// Headless progress forms: a bar of the given steps, an indeterminate one as 0 steps; Cancel is
// offered with the flag or a callback, and only then does it cancel.
TEST_F(UserDialogsScope, HeadlessProgressForms) {
  struct TCase {
    const char* Name;
    int MaxProgress;
    bool Cancellable;
    bool Callback;
    int ShownMaximum;
    bool CancelTakes;
  };
  const TCase cases[] = {
      {"bar with Cancel", 100, true, false, 100, true},
      {"bar without Cancel", 100, false, false, 100, false},
      {"indeterminate", -1, false, false, 0, false},
      {"indeterminate with a callback", -1, false, true, 0, true},
  };
  for (const TCase& c : cases) {
    std::function<void()> callback;
    if (c.Callback) callback = [] {};
    std::shared_ptr<IProgressForm> form =
        CreateProgressForm("Загрузка", "Шаг 1", c.MaxProgress, c.Cancellable, callback);
    auto* headless = dynamic_cast<THeadlessProgressForm*>(form.get());
    ASSERT_NE(headless, nullptr) << c.Name;
    EXPECT_EQ(headless->MaxProgress(), c.ShownMaximum) << c.Name;
    EXPECT_EQ(headless->Label(), "Шаг 1") << c.Name;
    headless->Cancel();
    EXPECT_EQ(form->Cancelled(), c.CancelTakes) << c.Name;
  }
}

// The application's exception handler: a failure shows its message (through ShowMessage unless a
// dialog set shows errors its own way), the operator's own cancel shows nothing, and an exception
// carried out of a worker thread is shown the same way.
TEST_F(UserDialogsScope, ExceptionsShowTheirMessageAndAnAbortNothing) {
  auto recorder = std::make_shared<TMessageRecorder>();
  SetUserDialogs(recorder);
  UserDialogs().ShowException(std::runtime_error("Нет связи!"));
  UserDialogs().ShowException(EAbort("Прервано"));
  UserDialogs().ShowException(std::exception_ptr());
  std::exception_ptr fromWorker, abortFromWorker;
  std::thread([&] {
    try {
      throw std::runtime_error("Ошибка чтения");
    } catch (...) {
      fromWorker = std::current_exception();
    }
    try {
      throw EAbort("Прервано");
    } catch (...) {
      abortFromWorker = std::current_exception();
    }
  }).join();
  UserDialogs().ShowException(fromWorker);
  UserDialogs().ShowException(abortFromWorker);
  EXPECT_EQ(recorder->Messages, (std::vector<std::string>{"Нет связи!", "Ошибка чтения"}));
}

TEST_F(UserDialogsScope, GuardedCommandsShowWhatTheyRaiseAndRunOn) {
  auto recorder = std::make_shared<TMessageRecorder>();
  SetUserDialogs(recorder);
  int ran = 0;
  RunGuarded([&] { ++ran; });
  RunGuarded([] { throw std::runtime_error("Некорректный интерфейс связи!"); });
  RunGuarded([] { throw EAbort("Отменено"); });
  // Not a failure of the system's kind: it goes on to the caller.
  EXPECT_THROW(RunGuarded([] { throw 42; }), int);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(recorder->Messages, std::vector<std::string>{"Некорректный интерфейс связи!"});
}

}  // namespace
}  // namespace km
