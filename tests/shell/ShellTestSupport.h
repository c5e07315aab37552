#pragma once
// What the desktop tests share: the offscreen application, a recording stand-in for the message
// boxes and questions, a document-window kind of the tests' own, and the pictures.
#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/ServiceUtilityUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/ProgressFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace km {
class TMainForm;
}  // namespace km

namespace km::test {

// Answers every question as told and keeps what was asked and shown.
class TRecordingDialogs : public IUserDialogs {
 public:
  void ShowMessage(const std::string& aText) override {
    Messages.push_back(aText);
    if (OnMessage) OnMessage(aText);
  }
  bool AskYesNo(const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    return Yes;
  }
  bool DeletePrompt(const std::string& aPrompt) override {
    Prompts.push_back(aPrompt);
    return ConfirmDelete;
  }
  bool Ask(const TUserQuestion& aQuestion) override {
    Asked.push_back(aQuestion);
    return Yes;
  }
  bool InputQuery(const std::string&, const std::string& aPrompt, std::string& aValue) override {
    Prompts.push_back(aPrompt);
    Proposed.push_back(aValue);
    if (!Typed.empty()) aValue = Typed;
    return InputOK;
  }
  // Long operations show their real window.
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                    int aMaxProgress, bool aCancellable,
                                                    std::function<void()> aCancelCallback) override {
    return CreateQtProgressForm(aCaption, aLabel, aMaxProgress, aCancellable, std::move(aCancelCallback));
  }

  bool Yes = true;
  bool ConfirmDelete = true;
  bool InputOK = true;
  std::string Typed;
  std::vector<std::string> Messages, Questions, Prompts, Proposed;
  std::vector<TUserQuestion> Asked;
  // Called as each message is shown (what else is on the screen then).
  std::function<void(const std::string&)> OnMessage;
};

// Keeps the memos shown besides what the recording dialogs keep.
class TMemoDialogs : public TRecordingDialogs {
 public:
  void ShowMemo(const std::string& aCaption, const std::string& aText) override { Memos.push_back({aCaption, aText}); }
  std::vector<std::pair<std::string, std::string>> Memos;
};

// The service manager as told: installed or not, in the state given.
class TStateServiceManager : public IServiceManager {
 public:
  bool ServiceInstalled(const std::string&) override { return Installed; }
  int ServiceState(const std::string&) override { return State; }
  bool StartService(const std::string&) override { return true; }
  bool StopService(const std::string&) override { return true; }
  bool Installed = false;
  int State = ssStopped;
};

// A plain document window: its kind word is "Тестовое окно" ("Test window").
class TTestFrame : public TAttachableFrame {
 public:
  explicit TTestFrame(bool aPersistent);
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Other; }
  // The devices tree's icon unless told another kind's.
  int GetFrameIconImageIndex() const override { return IconIndex; }
  int IconIndex = 0;
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteDevicesTrees; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditDevicesTrees; }
  std::string ConfigDirectory() const override;
  void OnRename() override { RetranslateUi(); }

 protected:
  void RetranslateUi() override;

 private:
  QLabel* FLabel;
};

// A test over the desktop's windows: the Qt services installed with the recording dialogs, the
// interface Russian before and after.
class TDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<TRecordingDialogs> FDialogs = std::make_shared<TRecordingDialogs>();
};

// A persistent test window with that caption, taken into the main window and docked as the active
// tab; its file is written.
TTestFrame* AddTestFrame(TMainForm& aForm, const std::string& aCaption);

// Lays the widget out, shows it and saves what it shows as <build>/pictures/shell/<name>.png;
// returns the path. Fails the test when the picture is not of the widget's size, is of one
// colour, could not be saved, or has the bytes of another picture of the same window saved by
// the same test under another name.
std::string SavePicture(QWidget& aWidget, const std::string& aName);
// The pictures of one window in each language: aMake builds it after the language is set.
template <class TMake>
void SavePicturesInBothLanguages(const std::string& aName, TMake aMake);

void SetLanguage(TLanguageManager::TLanguage aLanguage);
// The text of the interface's language of the moment: what a caller of a dialog hands it in that
// language (a prompt, a log line, a page the server sends per language).
inline std::string InLanguage(const char* aRussian, const char* aEnglish) {
  return TLanguageManager::GetInstance().Language() == TLanguageManager::TLanguage::English ? aEnglish : aRussian;
}

// Every glow under aWidget that is on held at its fullest (its animation paused at the turn), so
// that a picture shows it at its brightest.
void HoldGlowsAtFull(QWidget& aWidget);

template <class TMake>
void SavePicturesInBothLanguages(const std::string& aName, TMake aMake) {
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    SetLanguage(language);
    aMake(aName + (language == TLanguageManager::TLanguage::Russian ? "-ru" : "-en"));
  }
  SetLanguage(TLanguageManager::TLanguage::Russian);
}

}  // namespace km::test
