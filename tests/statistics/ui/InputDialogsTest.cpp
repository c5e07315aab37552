/*
 * Drives the input dialogs and file choosers of the statistics windows in two ways. Some checks
 * build a form directly, set its controls and read them back. The others call the function that
 * shows the dialog modally; as that call returns only when the dialog closes, the code that fills
 * in and closes the dialog is queued before it, with WhenShown or a zero timer. The caller's
 * variables are expected to change on accept and to stay as they were on reject. Pictures of the
 * dialogs are saved in both languages, and the choosers' starting folder is checked under a
 * temporary HOME.
 */
#include "statistics/InputDialogRulesUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "shell/AttachableFrameUnit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace km {
namespace {

using test::WhenShown;

// Comparing with an empty list, instead of checking a flag, makes a failure print the controls
// that have no name.
void ExpectNamed(QWidget& aWindow) { EXPECT_EQ(test::UnnamedControls(aWindow), std::vector<std::string>{}); }

TEST(InputDialogs, TimeSpanOpensInTheLargestUnitAndOKGivesValueTimesUnit) {
  // A span opens in the largest unit that divides it evenly: 21600000 ms is 6 hours but no whole
  // day, and 90000000 ms is 25 hours, not one day. 1500 ms is no whole number of seconds and is
  // rounded up to 2. Zero fits every unit and opens in weeks.
  struct TCase {
    int64_t SpanMs;
    int Value;
    const char* Unit;
  } cases[] = {
      {21600000, 6, "Часы"}, {86400000, 1, "Сутки"}, {90000000, 25, "Часы"}, {1500, 2, "Секунды"}, {0, 0, "Недели"}};
  for (const TCase& c : cases) {
    TInputTimeSpanForm form("Период", "Скользящее окно", c.SpanMs);
    EXPECT_EQ(form.TimeSpanValueSpinBox->value(), c.Value) << c.SpanMs;
    EXPECT_EQ(form.TimeSpanUnitsComboBox->currentText().toStdString(), c.Unit) << c.SpanMs;
  }
  int64_t span = 21600000;
  WhenShown<TInputTimeSpanForm>([](TInputTimeSpanForm& aForm) { aForm.reject(); });
  EXPECT_FALSE(InputTimeSpan("Период", "Скользящее окно", span));
  EXPECT_EQ(span, 21600000);
  WhenShown<TInputTimeSpanForm>([](TInputTimeSpanForm& aForm) {
    aForm.TimeSpanValueSpinBox->setValue(3);
    // Index 3 is the day, so the 3 set above gives 3 * 86400000 = 259200000 ms. The box's
    // accessible name has to follow the unit chosen.
    aForm.TimeSpanUnitsComboBox->setCurrentIndex(3);
    EXPECT_EQ(aForm.TimeSpanUnitsComboBox->accessibleName().toStdString(), "Сутки");
    aForm.accept();
  });
  EXPECT_TRUE(InputTimeSpan("Период", "Скользящее окно", span));
  EXPECT_EQ(span, 3 * 86400000LL);
}

TEST(InputDialogs, TimeBelowTheMinimumIsSetBackToIt) {
  // Opens at 120000 ms, two minutes, with a minimum of 60000 ms, one minute. The 30 seconds set
  // next lie below that and become one minute at once, before any OK.
  TInputTimeForm form("Время", "Время записи", 120000, 60000);
  EXPECT_EQ(form.TimeEdit->time(), QTime(0, 2, 0));
  form.TimeEdit->setTime(QTime(0, 0, 30));
  EXPECT_EQ(form.TimeEdit->time(), QTime(0, 1, 0));
  EXPECT_EQ(form.TimeMs(), 60000);
  // A minimum of -1 sets no lower limit, so the same 30 seconds stay.
  TInputTimeForm free("Время", "Время записи", 120000, -1);
  free.TimeEdit->setTime(QTime(0, 0, 30));
  EXPECT_EQ(free.TimeMs(), 30000);

  int64_t time = 3600000;
  WhenShown<TInputTimeForm>([](TInputTimeForm& aForm) {
    aForm.TimeEdit->setTime(QTime(13, 45, 10));
    aForm.accept();
  });
  EXPECT_TRUE(InputTime("Время", "Время записи", time, 60000));
  // 13:45:10 is 49510 seconds, so 49510000 ms.
  EXPECT_EQ(time, ((13 * 60 + 45) * 60 + 10) * 1000LL);
}

// Three, the smallest side of a PDF page, so that every size the dialog sets makes a PDF.
TEST(InputDialogs, ExportSizeStaysWithinThreeTo16384) {
  // Both values start outside the range, one below and one above, and the form opens with each
  // moved to the nearer limit.
  int32_t width = 0, height = 2147483647;
  WhenShown<TEditTwoNumbersForm>([](TEditTwoNumbersForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Размер сохраняемого графика");
    EXPECT_EQ(aForm.FirstNumberSpinBox->value(), 3);
    EXPECT_EQ(aForm.SecondNumberSpinBox->value(), 16384);
    aForm.FirstNumberSpinBox->setValue(-20);
    EXPECT_EQ(aForm.FirstNumberSpinBox->value(), 3);
    // The size is a whole number, so 1024.4 is rounded to 1024.
    aForm.SecondNumberSpinBox->setValue(1024.4);
    aForm.accept();
  });
  EXPECT_TRUE(EditExportSize(width, height));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 1024);
  WhenShown<TEditTwoNumbersForm>([](TEditTwoNumbersForm& aForm) { aForm.reject(); });
  EXPECT_FALSE(EditExportSize(width, height));
  EXPECT_EQ(height, 1024);
}

TEST(InputDialogs, YBoundariesKeepTheFractionsEntered) {
  double minimum = 0, maximum = 100;
  WhenShown<TEditTwoNumbersForm>([](TEditTwoNumbersForm& aForm) {
    // -10.5 has one decimal and 40.25 two, so rounding to a whole number or to one decimal would
    // show.
    aForm.FirstNumberSpinBox->setValue(-10.5);
    aForm.SecondNumberSpinBox->setValue(40.25);
    aForm.accept();
  });
  EXPECT_TRUE(EditYBoundaries(minimum, maximum, 2));
  EXPECT_DOUBLE_EQ(minimum, -10.5);
  EXPECT_DOUBLE_EQ(maximum, 40.25);
}

TEST(InputDialogs, OrderingChangesNothingAtEitherEndAndOKReordersTheObjects) {
  // Only the addresses of these integers matter: each serves as the identity of one item, and
  // their values are not read.
  const int a = 1, b = 2, c = 3;
  std::vector<TOrderingItem> items{{&a, "Температура"}, {&b, "Влажность"}, {&c, "Давление"}};
  TListBoxOrderingForm form("Порядок линий", items);
  auto texts = [&] {
    std::vector<std::string> shown;
    for (int i = 0; i < form.ListBox->count(); ++i) shown.push_back(form.ListBox->item(i)->text().toStdString());
    return shown;
  };
  const std::vector<std::string> original{"Температура", "Влажность", "Давление"};
  form.MoveUpSpeedButton->click();  // nothing selected
  EXPECT_EQ(texts(), original);
  form.ListBox->setCurrentRow(0);
  form.MoveUpSpeedButton->click();
  EXPECT_EQ(texts(), original);
  form.ListBox->setCurrentRow(2);
  form.MoveDownSpeedButton->click();
  EXPECT_EQ(texts(), original);
  // The last row swaps with the one above it, and the selection moves along to row 1, so a further
  // click would carry the same item on.
  form.MoveUpSpeedButton->click();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Температура", "Давление", "Влажность"}));
  EXPECT_EQ(form.ListBox->currentRow(), 1);

  // The clicks on the form above have not touched items, so this dialog starts from the original
  // order. Moving row 0 down gives b, a, c, and each text stays with its object.
  WhenShown<TListBoxOrderingForm>([](TListBoxOrderingForm& aForm) {
    aForm.ListBox->setCurrentRow(0);
    aForm.MoveDownSpeedButton->click();
    aForm.accept();
  });
  EXPECT_TRUE(ExecuteListBoxOrdering("Порядок линий", items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Object, &b);
  EXPECT_EQ(items[1].Object, &a);
  EXPECT_EQ(items[1].Text, "Температура");
}

TEST(InputDialogs, PickedColourIsTheColourBoxsOnOK) {
  // The bytes are alpha, red, green and blue: FF, 10, 20, 30.
  uint32_t color = 0xFF102030;
  WhenShown<TPickColorForm>([](TPickColorForm& aForm) {
    EXPECT_EQ(aForm.Color(), 0xFF102030u);
    aForm.RedSpinBox->setValue(255);
    // The colour box follows the spin boxes while the dialog is open, not only on OK.
    EXPECT_EQ(aForm.ColorBox->palette().color(QPalette::Window), QColor(255, 0x20, 0x30));
    aForm.reject();
  });
  EXPECT_FALSE(PickColor("Цвет линии", color));
  EXPECT_EQ(color, 0xFF102030u);
  WhenShown<TPickColorForm>([](TPickColorForm& aForm) {
    aForm.BlueSpinBox->setValue(0xEE);
    aForm.accept();
  });
  EXPECT_TRUE(PickColor("Цвет линии", color));
  // Red is 0x10 again because the rejected 255 was not kept; only the blue byte changes, from 30
  // to EE.
  EXPECT_EQ(color, 0xFF1020EEu);
}

TEST(InputDialogs, SavedNameGetsTheExtensionOfTheChosenFileType) {
  test::TTempFolder folder;
  const std::string filter = "Файлы изображений PNG|*.png|Файлы JPEG|*.jpg";
  // An extension is added unless the name already ends in that of the chosen type. The comparison
  // is case-sensitive, so chart.PNG becomes chart.PNG.png. Left as it opens, the chooser gives
  // .jpg, the second type of the filter.
  struct TCase {
    const char* Typed;
    int FilterIndex;  // 0: the chooser as it opens
    const char* Saved;
  } cases[] = {{"chart", 0, "chart.jpg"},
               {"chart", 1, "chart.png"},
               {"chart.png", 1, "chart.png"},
               {"chart.PNG", 1, "chart.PNG.png"}};
  for (const TCase& c : cases) {
    std::unique_ptr<QFileDialog> dialog(CreateSaveDialog("Сохранить", filter, folder.Path()));
    if (c.FilterIndex > 0) {
      dialog->selectNameFilter(dialog->nameFilters().value(c.FilterIndex - 1));
      // selectNameFilter does not emit this signal, which Qt sends when a user picks a type, so
      // the test emits it for the code listening to it.
      emit dialog->filterSelected(dialog->nameFilters().value(c.FilterIndex - 1));
    }
    dialog->selectFile(QString::fromStdString(folder.File(c.Typed)));
    EXPECT_EQ(SaveDialogFileName(*dialog), folder.File(c.Saved)) << c.Typed << " " << c.FilterIndex;
  }

  bool shown = false;
  // The timer fires inside the event loop of the modal dialog opened below, the only time the
  // dialog can be reached.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    shown = true;
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Файлы изображений PNG (*.png)"}));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->selectFile("chart");
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(ExecuteSaveDialog("Сохранить", "Файлы изображений PNG|*.png", folder.Path(), "", fdoOverwritePrompt),
            folder.File("chart.png"));
  // Without this check the test could pass even if the checks in the timer had not run.
  EXPECT_TRUE(shown);
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  // A chooser closed without a choice gives an empty name.
  EXPECT_EQ(ExecuteOpenDialog("Открыть", filter, folder.Path()), "");
}

TEST(InputDialogs, PicturesInBothLanguagesWithEveryControlNamed) {
  test::SavePicturesInBothLanguages("PickColorForm", [](const std::string& aName) {
    // The chart asks for a line's colour under the line's title.
    TPickColorForm form("Котельная/t", 0xFF3080C0);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("EditExportSizeForm", [](const std::string& aName) {
    TEditTwoNumbersForm form(0, MinExportSize, MaxExportSize);
    form.FirstNumberSpinBox->setValue(1280);
    form.SecondNumberSpinBox->setValue(1024);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("EditYBoundariesForm", [](const std::string& aName) {
    TEditTwoNumbersForm form(2, -1e308, 1e308);
    form.SetKind(TEditTwoNumbersForm::TKind::YBoundaries);
    form.FirstNumberSpinBox->setValue(-10.5);
    form.SecondNumberSpinBox->setValue(40.25);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("ListBoxOrderingForm", [](const std::string& aName) {
    const int a = 1, b = 2;
    TListBoxOrderingForm form("Порядок линий", {{&a, "Температура"}, {&b, "Влажность"}});
    form.ListBox->setCurrentRow(0);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("InputTimeForm", [](const std::string& aName) {
    TInputTimeForm form(test::InLanguage("Время", "Time"), test::InLanguage("Время записи", "Recording time"), 3600000,
                        -1);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("InputTimeSpanForm", [](const std::string& aName) {
    // As the statistics windows ask for their sliding frame.
    TInputTimeSpanForm form(test::InLanguage("Сводка", "Summary"), LoadResString(SSlidingFramePrompt), 90000000);
    ExpectNamed(form);
    test::SavePicture(form, aName);
  });
  test::TTempFolder folder;
  // The stream is a temporary, closed at the end of the statement, so an empty file is left
  // behind. With the folder made next it gives the two entries waited for below.
  std::ofstream(folder.File("chart.png")) << "";
  std::filesystem::create_directory(folder.File("reports"));
  test::SavePicturesInBothLanguages("SaveDialog", [&](const std::string& aName) {
    std::unique_ptr<QFileDialog> dialog(
        CreateSaveDialog(test::InLanguage("Сохранить", "Save"),
                         test::InLanguage("Файлы изображений PNG|*.png", "PNG images|*.png"), folder.Path()));
    // The folder is read in the background: the picture waits for its two entries.
    dialog->show();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // The model hands over what it has read through this thread's event loop, so the wait has to
    // process events between its checks.
    EXPECT_TRUE(
        test::WaitUntil([&] { return model->rowCount(model->index(QString::fromStdString(folder.Path()))) >= 2; },
                        "the folder's entries in the dialog", std::chrono::seconds(30),
                        [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
    test::SavePicture(*dialog, aName);
  });
}

// The file dialogs start at the user's desktop when the home has one, else in the home folder;
// a folder that is not there is never proposed as the file's name.
TEST(InputDialogs, FileDialogsStartInAFolderThatExists) {
  test::TTempFolder home;
  const char* oldHome = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  const std::string keptHome = oldHome ? oldHome : "";
  setenv("HOME", home.Path().c_str(), 1);
  // Asked once before the Desktop folder exists and once after, with the same HOME, so the folder
  // alone makes the difference.
  const std::string withoutDesktop = DesktopFolder();
  std::filesystem::create_directory(home.File("Desktop"));
  const std::string withDesktop = DesktopFolder();
  std::unique_ptr<QFileDialog> dialog(
      CreateSaveDialog("Сохранить", "Файлы изображений PNG|*.png", home.File("Desktop/gone")));
  // HOME is put back before the checks, so an assertion that ends the test early cannot leave it
  // changed for later tests. A HOME that was not set is removed again, not set to an empty text.
  if (oldHome)
    setenv("HOME", keptHome.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(withoutDesktop, home.Path());
  EXPECT_EQ(withDesktop, home.File("Desktop"));
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), home.File("Desktop"));
  // The name is the one Qt's own, non-native file dialog gives its input line.
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "");
}

}  // namespace
}  // namespace km
