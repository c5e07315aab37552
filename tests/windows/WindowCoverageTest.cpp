// Every window and dialog of WindowFactories, built in each language: an English window shows
// no Russian text that has an English twin (only the texts the system leaves without one), a
// Russian window no English text that has a Russian twin, and every control a user acts on is
// named for screen readers by its visible text or caption.
#include "WindowFactories.h"
#include "WindowWalk.h"

#include "ShellTestSupport.h"

#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"

#include <gtest/gtest.h>

#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>

namespace km {
namespace {

using TLanguage = TLanguageManager::TLanguage;

class WindowCoverage : public ::testing::TestWithParam<TLanguage> {
 protected:
  // The texts of every library whose windows are listed.
  static void SetUpTestSuite() {
    RegisterStatisticsUiClasses();
    RegisterNavigationUiClasses();
  }
  void SetUp() override {
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
    test::SetLanguage(GetParam());
  }
  void TearDown() override {
    test::SetLanguage(TLanguage::Russian);
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }
  // Each window of the list, built in the test's language and shown, then freed.
  template <class TCheck>
  void ForEachWindow(TCheck aCheck) {
    for (const test::TWindowFactory& factory : test::WindowFactories()) {
      SCOPED_TRACE(factory.Name);
      std::unique_ptr<QWidget> window = factory.Make();
      window->show();
      QApplication::processEvents();
      aCheck(factory.Name, *window);
      window.reset();
      FDispatcher->ProcessPending();
    }
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
};

TEST_P(WindowCoverage, EveryTextIsInTheInterfaceLanguage) {
  ForEachWindow([](const std::string& aName, QWidget& aWindow) {
    for (const std::string& fault : test::UntranslatedTexts(aWindow)) ADD_FAILURE() << aName << ": " << fault;
  });
}

TEST_P(WindowCoverage, EveryControlIsNamedByItsText) {
  ForEachWindow([](const std::string& aName, QWidget& aWindow) {
    for (const std::string& fault : test::InaccessibleControls(aWindow)) ADD_FAILURE() << aName << ": " << fault;
  });
}

TEST_P(WindowCoverage, NoTextIsCut) {
  ForEachWindow([](const std::string& aName, QWidget& aWindow) {
    for (const std::string& fault : test::ClippedTexts(aWindow)) ADD_FAILURE() << aName << ": " << fault;
  });
}

TEST_P(WindowCoverage, EveryDisabledControlSaysWhatEnablesIt) {
  ForEachWindow([](const std::string& aName, QWidget& aWindow) {
    for (const std::string& fault : test::UnexplainedDisabledControls(aWindow)) ADD_FAILURE() << aName << ": " << fault;
  });
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowCoverage, ::testing::Values(TLanguage::Russian, TLanguage::English),
                         [](const ::testing::TestParamInfo<TLanguage>& aInfo) {
                           return aInfo.param == TLanguage::Russian ? std::string("Russian") : std::string("English");
                         });

// The checks themselves: a window with a Russian text that has a twin, an English one that has
// a twin, a text the system leaves without a twin, an unnamed button and a caption naming another control.
KM_RESOURCESTRING(STwinned, "Сохранить");

TEST(WindowChecks, FindWhatTheyAreMeantToFind) {
  static std::once_flag once;
  std::call_once(once, [] { AddEnglishResourceStrings({{&STwinned, "Save the file"}}); });
  QWidget window;
  auto* russian = new QLabel(QString::fromStdString(STwinned.Text), &window);
  russian->setObjectName("RussianLabel");
  auto* english = new QLabel("Save the file", &window);
  english->setObjectName("EnglishLabel");
  // A text the interface shows alike in both languages.
  new QLabel("Дата/время", &window);
  auto* button = new QPushButton("&Go", &window);
  button->setObjectName("GoButton");
  // A word no window registers as an English text (the broker frame's "Host" is one).
  auto* caption = new QLabel("Peer", &window);
  auto* edit = new QLineEdit(&window);
  edit->setObjectName("HostEdit");
  caption->setBuddy(edit);
  edit->setAccessibleName("Port");

  test::SetLanguage(TLanguage::English);
  EXPECT_EQ(test::UntranslatedTexts(window), std::vector<std::string>{"QLabel RussianLabel: \"Сохранить\""});
  test::SetLanguage(TLanguage::Russian);
  EXPECT_EQ(test::UntranslatedTexts(window), std::vector<std::string>{"QLabel EnglishLabel: \"Save the file\""});
  EXPECT_EQ(test::InaccessibleControls(window),
            (std::vector<std::string>{"QPushButton GoButton \"\" instead of \"Go\"",
                                      "QLineEdit HostEdit \"Port\" instead of \"Peer\""}));
  button->setAccessibleName("Go");
  edit->setAccessibleName("Peer");
  EXPECT_EQ(test::InaccessibleControls(window), std::vector<std::string>{});

  // A sign is named by its hint; a menu item without words has no name.
  auto* sign = new QToolButton(&window);
  sign->setObjectName("SignButton");
  sign->setText("+");
  sign->setToolTip("Add");
  sign->setAccessibleName("+");
  auto* menu = new QMenu(&window);
  menu->setObjectName("Menu");
  menu->addAction("Open");
  menu->addAction(QIcon(), QString());
  EXPECT_EQ(test::InaccessibleControls(window),
            (std::vector<std::string>{"QToolButton SignButton \"+\" instead of \"Add\"", "QMenu Menu /  \"\""}));
  sign->setAccessibleName("Add");
  delete menu;
  EXPECT_EQ(test::InaccessibleControls(window), std::vector<std::string>{});
}

}  // namespace
}  // namespace km
