#include "ShellTestSupport.h"

#include "platform/ConfigurationFolder.h"
#include "shell/MainFormUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/ToolkitTranslatorUnit.h"

#include <QApplication>
#include <QLabel>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace km::test {

namespace {
KM_RESOURCESTRING(STestKindWord, "Тестовое окно");
}  // namespace

TTestFrame::TTestFrame(bool aPersistent) : TAttachableFrame(aPersistent, 400, 300) {
  auto* layout = new QVBoxLayout(this);
  FLabel = new QLabel(this);
  FLabel->setAlignment(Qt::AlignCenter);
  layout->addWidget(FLabel);
  RetranslateUi();
}

void TTestFrame::RetranslateUi() {
  FLabel->setText(QString::fromStdString(LoadResString(STestKindWord) + ": " + Caption()));
}

std::string TTestFrame::ConfigDirectory() const { return ConfigurationSubdirectory("testframes"); }

void TDesktopTest::SetUp() {
  SetLanguage(TLanguageManager::TLanguage::Russian);
  FDispatcher = InstallQtServices();
  SetUserDialogs(FDialogs);
}

void TDesktopTest::TearDown() {
  FDispatcher->ProcessPending();
  UninstallQtServices();
  SetLanguage(TLanguageManager::TLanguage::Russian);
}

TTestFrame* AddTestFrame(TMainForm& aForm, const std::string& aCaption) {
  auto* frame = new TTestFrame(true);
  frame->SetCaption(aCaption);
  aForm.WireAttachableFrame(frame);
  aForm.AttachFrame(frame, true);
  frame->SaveAttachableFrameIfPersistent();
  return frame;
}

std::string SavePicture(QWidget& aWidget, const std::string& aName) {
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/shell";
  std::filesystem::create_directories(folder);
  aWidget.show();
  QApplication::processEvents();
  const std::string path = folder + "/" + aName + ".png";
  aWidget.grab().save(QString::fromStdString(path), "PNG");
  return path;
}

void HoldGlowsAtFull(QWidget& aWidget) {
  for (auto* animation : aWidget.findChildren<QVariantAnimation*>())
    if (animation->objectName().endsWith("GlowEffectFloatAnimation") &&
        animation->state() == QAbstractAnimation::Running) {
      animation->pause();
      animation->setCurrentTime(animation->duration() / 2);
    }
}

void SetLanguage(TLanguageManager::TLanguage aLanguage) { TLanguageManager::GetInstance().SetLanguage(aLanguage); }

// The offscreen application for the whole test program, made before the first test.
void RegisterTestClasses() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "test_shell";
  static char* argv[] = {name, nullptr};
  // Never freed: it must outlive every static of the program.
  new QApplication(argc, argv);
  InstallToolkitTranslator();
  AddEnglishResourceStrings({{&STestKindWord, "Test window"}});
  RegisterAttachableFrameKind({"TTestFrame", 0, &STestKindWord, &STestKindWord, -1, "testframes",
                               [](bool aPersistent) -> TAttachableFrame* { return new TTestFrame(aPersistent); }});
}

}  // namespace km::test
