/*
 * Drives the automatic-backup settings dialog both as a plain form and through its modal call.
 * Settings enter the form by GetSettings; the modal call writes them back into the same object
 * after OK. A modal window blocks its caller, so a zero timer is queued before the call and acts
 * from inside the window's own event loop, and a flag proves that it ran. The active flag and the
 * existence of the folder together decide whether OK is enabled.
 */
#include "dialogs/ui/AutobackupSettingsFormUnit.h"
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "model/AutobackupUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(AutobackupSettingsForm, CountZeroOpensAsOneAndOKStoresOne) {
  test::TTempFolder folder;
  TAutobackup autobackup;
  autobackup.Active = true;
  autobackup.SaveFolder = folder.Path();
  // Zero is below what the form offers: it opens as 1, and that 1 is stored on OK although nobody
  // touched the field.
  autobackup.Count = 0;
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = true;
  autobackup.Schedules.push_back(std::move(schedule));
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TAutobackupSettingsForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    shown = true;
    EXPECT_EQ(form->CountSpinBox->value(), 1);
    EXPECT_EQ(form->SaveToFolderButton->text().toStdString(), folder.Path());
    EXPECT_EQ(form->SchedulesSettingsFrame->SchedulesListBox->count(), 1);
    EXPECT_TRUE(form->OKButton->isEnabled());
    form->OKButton->click();
  });
  EXPECT_TRUE(ShowAutobackupSettingsForm(autobackup));
  EXPECT_TRUE(shown);
  EXPECT_EQ(autobackup.Count, 1);
  EXPECT_TRUE(autobackup.Active);
  EXPECT_EQ(autobackup.SaveFolder, folder.Path());
  EXPECT_EQ(autobackup.Schedules.size(), 1u);
}

TEST(AutobackupSettingsForm, MissingFolderIsRedAndKeepsOKDisabledWhileActive) {
  test::TTempFolder folder;
  TAutobackup autobackup;
  autobackup.Active = true;
  // The path lies in the temporary folder but is never created, so it is certain to be missing.
  autobackup.SaveFolder = folder.File("нет такой папки");
  TAutobackupSettingsForm form;
  form.GetSettings(autobackup);
  EXPECT_EQ(form.SaveToFolderButton->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
  EXPECT_FALSE(form.OKButton->isEnabled());
  form.ActiveCheckBox->setChecked(false);
  EXPECT_TRUE(form.OKButton->isEnabled()) << "nothing runs while inactive";
  EXPECT_FALSE(form.SaveToFolderButton->isEnabled());
  EXPECT_FALSE(form.SchedulesSettingsFrame->isEnabled());
  EXPECT_FALSE(form.CountSpinBox->isEnabled());
  // The folder button is disabled while the backup is inactive, so it has to be active again
  // before the click below can open the chooser.
  form.ActiveCheckBox->setChecked(true);

  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(chooser, nullptr);
    shown = true;
    EXPECT_EQ(chooser->windowTitle().toStdString(), "Выберите папку для сохранения резервных копий");
    chooser->selectFile(QString::fromStdString(folder.Path()));
    // QFileDialog declares accept() as protected, while in QDialog it is public. The call through
    // the base class is virtual and still runs the file dialog's own version.
    static_cast<QDialog*>(chooser)->accept();
  });
  form.SaveToFolderButton->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(form.SaveToFolderButton->text().toStdString(), folder.Path());
  EXPECT_EQ(form.SaveToFolderButton->palette().color(QPalette::ButtonText), QColor(0, 0, 0));
  EXPECT_TRUE(form.OKButton->isEnabled());
}

TEST(AutobackupSettingsForm, PicturesInBothLanguagesWithEveryControlNamed) {
  // The settings are built anew for each picture, with a weekly schedule at 22:30 so that the list
  // has a row to show.
  test::SavePicturesInBothLanguages("AutobackupSettingsForm", [](const std::string& aName) {
    TAutobackup autobackup;
    autobackup.Active = true;
    autobackup.SaveFolder = "/var/backups/kavexmerovia";
    autobackup.Count = 10;
    auto schedule = std::make_unique<TSchedule>();
    schedule->Active = true;
    schedule->Periodicity = TSchedulePeriodicity::Weekly;
    schedule->WeekDay = 5;
    schedule->DayTime = EncodeTime(22, 30, 0, 0);
    autobackup.Schedules.push_back(std::move(schedule));
    TAutobackupSettingsForm form;
    form.GetSettings(autobackup);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
