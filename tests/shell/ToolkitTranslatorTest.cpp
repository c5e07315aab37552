// Qt's own dialogs and standard buttons follow the interface language: a file chooser, a colour
// chooser and a message box with standard buttons, made after the language is set.
#include "ShellTestSupport.h"

#include "shell/ToolkitTranslatorUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>

namespace km {
namespace {

// Gathers the labels from the dialog's button boxes at any depth, since findChildren searches
// recursively. The '&' that marks a keyboard shortcut is removed, so "&Open" is compared as
// "Open". A button placed outside a QDialogButtonBox is not seen.
QStringList ButtonTexts(QWidget& aDialog) {
  QStringList texts;
  for (auto* box : aDialog.findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons()) texts << button->text().remove('&');
  return texts;
}

struct TCase {
  TLanguageManager::TLanguage Language;
  const char* Open;
  const char* Cancel;
  const char* Yes;
  const char* No;
};

class ToolkitTranslator : public ::testing::TestWithParam<TCase> {
 protected:
  // The interface language outlives a single test, so it is put back to Russian here. TearDown
  // also runs after a failed assertion, so a broken English case does not leak into the next one.
  void TearDown() override { test::SetLanguage(TLanguageManager::TLanguage::Russian); }
};

TEST_P(ToolkitTranslator, StandardDialogsSpeakTheInterfaceLanguage) {
  const TCase& c = GetParam();
  test::SetLanguage(c.Language);

  QFileDialog chooser(nullptr, "title");
  // The platform's own chooser would have no Qt button box to read, so Qt's widget version is
  // asked for before the buttons are collected.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList chooserButtons = ButtonTexts(chooser);
  EXPECT_TRUE(chooserButtons.contains(c.Open)) << chooserButtons.join(", ").toStdString();
  EXPECT_TRUE(chooserButtons.contains(c.Cancel)) << chooserButtons.join(", ").toStdString();

  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  const QStringList colourButtons = ButtonTexts(colours);
  // TCase carries no word for the OK button, so Cancel is the one compared here.
  EXPECT_TRUE(colourButtons.contains(c.Cancel)) << colourButtons.join(", ").toStdString();

  QMessageBox box(QMessageBox::Question, "title", "text", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  const QStringList boxButtons = ButtonTexts(box);
  for (const char* word : {c.Yes, c.No, c.Cancel})
    EXPECT_TRUE(boxButtons.contains(word)) << word << ": " << boxButtons.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolkitTranslator,
                         ::testing::Values(TCase{TLanguageManager::TLanguage::English, "Open", "Cancel", "Yes", "No"},
                                           TCase{TLanguageManager::TLanguage::Russian, "Открыть", "Отмена", "Да",
                                                 "Нет"}));

// Qt's own catalogue is what carries the chooser's other words ("Look in:", "File name:").
TEST(ToolkitTranslatorCatalogue, RussianCatalogueFound) {
  TToolkitTranslator translator;
  // An EXPECT, not an ASSERT: the pictures below are still saved when the catalogue is missing,
  // and show which words stayed untranslated.
  EXPECT_TRUE(translator.QtCatalogueLoaded());
  // A fresh folder gives the chooser an empty listing, so the pictures do not depend on the files
  // of the machine running the test.
  test::TTempFolder folder;
  test::SavePicturesInBothLanguages("toolkit-file-chooser", [&folder](const std::string& aName) {
    QFileDialog dialog(nullptr, "title", QString::fromStdString(folder.Path()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    test::SavePicture(dialog, aName);
  });
}

}  // namespace
}  // namespace km
