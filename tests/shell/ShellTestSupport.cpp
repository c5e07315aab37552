#include "ShellTestSupport.h"

#include "platform/ConfigurationFolder.h"
#include "shell/MainFormUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/ToolkitTranslatorUnit.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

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

namespace {

// The pictures saved so far by the running test: the window shown, the language, the hash of the
// picture's bytes and the name it was saved under. A window gone since is forgotten, so that a
// new window at the same address is not taken for it.
struct TSavedPicture {
  QPointer<const QWidget> Window;
  TLanguageManager::TLanguage Language;
  QByteArray Hash;
  std::string Name;
};

std::vector<TSavedPicture>& SavedPictures() {
  static std::vector<TSavedPicture> saved;
  static std::string test;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string current = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  if (current != test) {
    saved.clear();
    test = current;
  }
  std::erase_if(saved, [](const TSavedPicture& aPicture) { return aPicture.Window.isNull(); });
  return saved;
}

// Whether the picture shows anything: a picture of one colour is blank.
bool OneColour(const QImage& aPicture) {
  const QImage picture = aPicture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixel(x, y) != picture.pixel(0, 0)) return false;
  return true;
}

}  // namespace

std::string SavePicture(QWidget& aWidget, const std::string& aName) {
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/shell";
  std::filesystem::create_directories(folder);
  aWidget.show();
  QApplication::processEvents();
  const std::string path = folder + "/" + aName + ".png";
  const QImage picture = aWidget.grab().toImage();
  EXPECT_FALSE(aWidget.size().isEmpty()) << aName << ": the window has no size";
  EXPECT_EQ(picture.size(), aWidget.size() * aWidget.devicePixelRatio()) << aName;
  EXPECT_FALSE(picture.isNull() || OneColour(picture)) << aName << ": the picture is of one colour";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "PNG")) << aName;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), picture.size()) << path << " was not saved";
  // Two pictures of one window in one language under different names show two states (two pages,
  // before and after a command): the same bytes mean the test did not reach the state the second
  // name says. Windows made anew for another context may well look the same.
  const QWidget* window = aWidget.window();
  const auto language = TLanguageManager::GetInstance().Language();
  const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
  auto& pictures = SavedPictures();
  for (const TSavedPicture& saved : pictures)
    if (saved.Window == window && saved.Language == language && saved.Hash == hash && saved.Name != aName)
      ADD_FAILURE() << aName << ": the picture is byte-identical to " << saved.Name << " of the same window ("
                    << window->metaObject()->className() << " " << window->objectName().toStdString() << ")";
  pictures.push_back({window, language, hash, aName});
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
