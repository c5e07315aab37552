// The calculated-view editor, its wizard and edit dialog, and the autoreport settings dialog,
// on Qt's offscreen platform, with their pictures in both languages.
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "model/StatisticViewUnit.h"
#include "notify/SMTPClientUnit.h"
#include "statistics/WindowAutoreportUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/AutoreportFormatsFrameUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"
#include "statistics/ui/StatisticViewSettingsFrameUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

using test::WhenShown;

// A table's headers and corner button are parts of the table, which carries the name.
void ExpectNamedBesideTableHeaders(QWidget& aWindow) {
  // The remaining lines are compared with an empty list, and not just counted, so a failure prints
  // which controls lack a name. The space at the end of each prefix makes it match the whole class
  // name.
  std::vector<std::string> unnamed = test::UnnamedControls(aWindow);
  std::erase_if(unnamed, [](const std::string& aLine) {
    return aLine.starts_with("QHeaderView ") || aLine.starts_with("QTableCornerButton ");
  });
  EXPECT_EQ(unnamed, std::vector<std::string>{});
}

// The value is 0xAARRGGBB, so the tests compare with 0xFFFF0000 for opaque red and 0xFF000000 for
// opaque black.
QRgb FormulaColour(const TStatisticViewSettingsFrame& aFrame) {
  return aFrame.FormulaEdit->palette().color(QPalette::Text).rgba();
}

// Offers the editor three parameters, the first of each channel of one test device. Parameters
// holds raw pointers into Device and is declared after it, so the pointers are gone before the
// device is.
class StatisticViewEditorUi : public ::testing::Test {
 protected:
  StatisticViewEditorUi() {
    RegisterStatisticsUiClasses();
    for (const auto& channel : Device->Channels()) Parameters.push_back(channel->Parameters()[0].get());
    SetUserDialogs(Dialogs);
  }
  // The body runs before the members are destroyed, so the global setting is cleared while Dialogs
  // still exists.
  ~StatisticViewEditorUi() override { SetUserDialogs(nullptr); }

  std::unique_ptr<test::TTestDevice> Device = test::MakeTestDevice(3, "Котельная");
  std::vector<const TParameter*> Parameters;
  std::shared_ptr<test::TRecordingDialogs> Dialogs = std::make_shared<test::TRecordingDialogs>();
};

// Two rounds on one view: the first is rejected and must leave the view untouched, the second is
// accepted and must write every edit back. Each WhenShown comes before the call that opens the
// dialog, because that call returns only once the handler has closed it.
TEST_F(StatisticViewEditorUi, EditingKeepsTheViewUntilOKWhichTheFormulaGates) {
  TStatisticDoubleViewGrid view;
  view.SetCaption("Разность");
  view.SetDecimal(2);
  // Each variable is a name tied to a parameter's GUID, and the formula refers to the names alone.
  view.Variables() = {{"X0", Parameters[0]->GUID()}, {"X1", Parameters[1]->GUID()}};
  view.SetFormula("X0-X1");
  WhenShown<TStatisticViewSettingsForm>([](TStatisticViewSettingsForm& aForm) {
    TStatisticViewSettingsFrame& frame = *aForm.StatisticViewSettingsFrame;
    EXPECT_EQ(frame.DecimalSpinBox->value(), 2);
    // Row 1 is the second variable, X1, and column 1 shows the path of its parameter, which
    // belongs to the second channel.
    EXPECT_EQ(frame.VariablesStringGrid->item(1, 1)->text().toStdString(), "Котельная/Канал 2/t");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    frame.FormulaEdit->setText("x0+x10");  // typed in lower case; X10 is no variable
    // X0 exists and is the beginning of X10, yet the formula is refused: names count as a whole.
    EXPECT_EQ(frame.FormulaEdit->text().toStdString(), "X0+X10");
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    EXPECT_EQ(FormulaColour(frame), 0xFFFF0000u);
    aForm.reject();
  });
  // A rejected dialog returns false. The edits lived in the dialog's widgets, so the view still
  // has its first formula.
  EXPECT_FALSE(EditStatisticView(view, Parameters));
  EXPECT_EQ(view.Formula(), "X0-X1");

  WhenShown<TStatisticViewSettingsForm>([this](TStatisticViewSettingsForm& aForm) {
    TStatisticViewSettingsFrame& frame = *aForm.StatisticViewSettingsFrame;
    frame.VariablesStringGrid->selectRow(0);
    EXPECT_TRUE(frame.RemoveVariableSpeedButton->isEnabled());
    frame.RemoveVariableSpeedButton->click();  // asked, and confirmed
    // Comparing the whole list also proves that exactly one question was asked.
    EXPECT_EQ(Dialogs->Questions, (std::vector<std::string>{"Удалить переменную X0?"}));
    EXPECT_FALSE(aForm.OKButton->isEnabled());  // the formula still reads X0
    // X1-X1 is zero for any value, yet OK is enabled: the check covers the form of the formula and
    // its names, not what it computes to.
    frame.FormulaEdit->setText("X1/(X1-X1)");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    EXPECT_EQ(FormulaColour(frame), 0xFF000000u);
    frame.CaptionEdit->setText("Отношение");
    frame.DecimalSpinBox->setValue(3);
    aForm.accept();
  });
  EXPECT_TRUE(EditStatisticView(view, Parameters));
  EXPECT_EQ(view.Caption(), "Отношение");
  EXPECT_EQ(view.Decimal(), 3);
  EXPECT_EQ(view.Formula(), "X1/(X1-X1)");
  // X0 is gone and X1 keeps its name; removing a variable does not renumber the others, so
  // formulas that use them still hold.
  EXPECT_EQ(view.Variables(), (TFormulaVariables{{"X1", Parameters[1]->GUID()}}));
}

// Goes back to the type page and forward again, picks a parameter, enters a formula and finishes;
// then a second wizard is cancelled, which must yield no view at all.
TEST_F(StatisticViewEditorUi, TheWizardMakesANewViewOfTheFamily) {
  WhenShown<TAddStatisticViewForm>([this](TAddStatisticViewForm& aForm) {
    EXPECT_EQ(aForm.TabControl->currentIndex(), 1);  // opens on the settings
    EXPECT_TRUE(aForm.DoneButton->isVisible());
    EXPECT_FALSE(aForm.DoneButton->isEnabled());  // no formula yet
    aForm.BackwardButton->click();
    EXPECT_EQ(aForm.TabControl->currentIndex(), 0);
    // The first page has nothing before it, so the button is hidden there and not merely disabled.
    EXPECT_FALSE(aForm.BackwardButton->isVisible());
    EXPECT_TRUE(aForm.ForwardButton->isEnabled());
    EXPECT_EQ(aForm.StatisticViewTypesComboBox->currentText().toStdString(), "Число с плавающей точкой");
    aForm.ForwardButton->click();
    // Registered inside the outer handler and before the click below, because that click opens the
    // picker and the next line needs it closed again. The three rows are the fixture's three
    // parameters, so row 2 is Parameters[2].
    WhenShown<TStringGridSelectionForm>([](TStringGridSelectionForm& aPicker) {
      EXPECT_EQ(aPicker.StringGrid->rowCount(), 3);
      aPicker.SelectRow(2);
      aPicker.accept();
    });
    aForm.StatisticViewSettingsFrame->AddVaraibleSpeedButton->click();
    // The variable just added is the first one and so gets the name X0. Lower case is accepted and
    // comes back as X0*2.
    aForm.StatisticViewSettingsFrame->FormulaEdit->setText("x0*2");
    EXPECT_TRUE(aForm.DoneButton->isEnabled());
    aForm.DoneButton->click();
  });
  std::unique_ptr<TStatisticViewChart> view = AddStatisticViewChart(Parameters);
  ASSERT_NE(view, nullptr);
  // The floating-point type shown on the first page, combined with the chart family of the
  // function called, decides the concrete class.
  EXPECT_NE(dynamic_cast<TStatisticDoubleViewChart*>(view.get()), nullptr);
  EXPECT_EQ(view->Variables(), (TFormulaVariables{{"X0", Parameters[2]->GUID()}}));
  EXPECT_EQ(view->Formula(), "X0*2");

  WhenShown<TAddStatisticViewForm>([](TAddStatisticViewForm& aForm) { aForm.CancelButton->click(); });
  // Cancelling gives a null pointer, so callers must test the result before using it.
  EXPECT_EQ(AddStatisticViewSummary(Parameters), nullptr);
}

TEST_F(StatisticViewEditorUi, Pictures) {
  TStatisticDoubleViewGrid view;
  view.SetCaption("Точка росы");
  view.SetDecimal(1);
  // X2 points to a fresh GUID that none of the offered parameters has. The "valid" formula uses X0
  // and X1, while the "red" one names X2 and so shows the error colour.
  view.Variables() = {{"X0", Parameters[0]->GUID()}, {"X1", Parameters[1]->GUID()}, {"X2", TGUID::NewGUID()}};
  for (auto [name, formula] : {std::pair{"valid", "RHUMTODP(X0, X1)"}, std::pair{"red", "RHUMTODP(X0, X2)"}}) {
    test::SavePicturesInBothLanguages(std::string("StatisticViewSettingsForm-") + name, [&](const std::string& aName) {
      TStatisticViewSettingsForm form(Parameters);
      // GetSettings loads the object into the form, and SetSettings writes the form back into the
      // object. The formula must be typed after loading, or the view's own would replace it.
      form.StatisticViewSettingsFrame->GetSettings(view);
      form.StatisticViewSettingsFrame->FormulaEdit->setText(formula);
      ExpectNamedBesideTableHeaders(form);
      test::SavePicture(form, aName);
    });
  }
  for (int page : {0, 1}) {
    test::SavePicturesInBothLanguages("AddStatisticViewForm-page" + std::to_string(page + 1),
                                      [&](const std::string& aName) {
                                        TAddStatisticViewForm form(TStatisticViewFamily::Grid, Parameters);
                                        form.StatisticViewSettingsFrame->GetSettings(view);
                                        form.TabControl->setCurrentIndex(page);
                                        // The page was switched from code and not by the wizard's
                                        // buttons, so the state is refreshed before the picture is
                                        // taken.
                                        form.UpdateState();
                                        ExpectNamedBesideTableHeaders(form);
                                        test::SavePicture(form, aName);
                                      });
  }
}

// A minimal window for an autoreport to belong to. Only the kind varies; the GUID is the default
// one and the caption is fixed. A report is given a raw pointer to it, so the tests declare the
// window first and it outlives the report.
class TPlainWindow : public IAttachableFrame {
 public:
  explicit TPlainWindow(TAttachableFrameKind aKind) : FKind(aKind) {}
  TGUID GetGUID() const override { return {}; }
  std::string Caption() const override { return "Store"; }
  TAttachableFrameKind FrameKind() const override { return FKind; }

 private:
  TAttachableFrameKind FKind;
};

// Provides a global mail client with two recipient lists, from which the dialog fills its list box
// in the same order, and a temporary folder as a real destination.
class AutoreportSettingsUi : public ::testing::Test {
 protected:
  AutoreportSettingsUi() {
    RegisterStatisticsUiClasses();
    for (const char* name : {"Дежурные", "Главный инженер"}) {
      auto list = std::make_unique<TEmailRecipients>();
      list->SetName(name);
      list->Emails() = {"duty@example.com"};
      Client->EmailRecipientsLists.push_back(std::move(list));
    }
    // Installed after both lists are in place. The destructor takes the client away again while
    // the shared pointer still holds it.
    SetGlobalSMTPClient(Client);
  }
  ~AutoreportSettingsUi() override { SetGlobalSMTPClient(nullptr); }

  std::shared_ptr<TSMTPClient> Client = std::make_shared<TSMTPClient>();
  test::TTempFolder Folder;
};

// Walks one form through the conditions for OK: while active it needs at least one format and at
// least one usable destination, and while inactive it needs neither. At the end the form is
// written back to show what is kept.
TEST_F(AutoreportSettingsUi, OKNeedsAFormatAndADestinationWhileActive) {
  TPlainWindow window(TAttachableFrameKind::GridStatistic);
  TAutoreportGrid report(&window);
  report.SetActive(true);
  report.Schedules().push_back(std::make_unique<TSchedule>());
  report.SetSaveToFolder(true);
  // This folder exists, so the destination is already satisfied and the first refusal of OK can be
  // put down to the missing format.
  report.SetSaveFolder(Folder.Path());
  TAutoreportSettingsForm form;
  form.GetSettings(report);
  ASSERT_NE(form.AutoreportSettingsFrame, nullptr);
  // The inner frame is chosen by the kind of report; a grid's report brings the grid's own frame.
  EXPECT_EQ(form.AutoreportSettingsFrame->objectName().toStdString(), "TGridStatisticAutoreportSettingsFrame");
  EXPECT_FALSE(form.OKButton->isEnabled());  // no format
  form.AutoreportSettingsFrame->FormatCheckBox(TAutoreportFormat::CSV)->setChecked(true);
  EXPECT_TRUE(form.OKButton->isEnabled());
  // The button's text is the path itself. Setting it from code needs an explicit UpdateState
  // before the new path is judged.
  form.SaveToFolderButton->setText(QString::fromStdString(Folder.File("missing")));
  form.UpdateState();
  EXPECT_FALSE(form.OKButton->isEnabled());  // the folder does not exist
  EXPECT_EQ(form.SaveToFolderButton->palette().color(QPalette::ButtonText).rgba(), 0xFFFF0000u);
  EXPECT_FALSE(form.EmailRecipientsListListBox->isEnabled());
  form.SendViaEmailCheckBox->setChecked(true);
  EXPECT_TRUE(form.EmailRecipientsListListBox->isEnabled());
  EXPECT_FALSE(form.OKButton->isEnabled());  // no list checked
  form.EmailRecipientsListListBox->item(1)->setCheckState(Qt::Checked);
  // The folder is still missing, but one good destination is enough: the checked recipient list
  // carries it.
  EXPECT_TRUE(form.OKButton->isEnabled());

  form.ActiveCheckBox->setChecked(false);
  EXPECT_FALSE(form.SchedulesSettingsFrame->isEnabled());
  EXPECT_FALSE(form.AutoreportSettingsFrame->isEnabled());
  EXPECT_FALSE(form.DestinationTabItem->isEnabled());
  // With this box cleared no format is left, so the next line shows that an inactive report is not
  // checked. Being disabled stops the user's clicks, not calls from code.
  form.AutoreportSettingsFrame->FormatCheckBox(TAutoreportFormat::CSV)->setChecked(false);
  EXPECT_TRUE(form.OKButton->isEnabled());  // inactive: anything goes
  form.AutoreportSettingsFrame->FormatCheckBox(TAutoreportFormat::PDF)->setChecked(true);
  form.SetSettings(report);
  EXPECT_FALSE(report.Active());
  EXPECT_EQ(report.Schedules().size(), 1u);  // kept while switched off
  EXPECT_TRUE(report.SaveAs(TAutoreportFormat::PDF));
  EXPECT_FALSE(report.SaveAs(TAutoreportFormat::CSV));
  EXPECT_TRUE(report.SendViaEmail());
  // The checked row 1 comes back as the GUID of the second list, not as its position or name.
  EXPECT_EQ(report.EmailRecipients(), (std::vector<TGUID>{Client->EmailRecipientsLists[1]->GUID()}));
  // The path is stored as typed, even though the folder does not exist.
  EXPECT_EQ(report.SaveFolder(), Folder.File("missing"));
}

TEST_F(AutoreportSettingsUi, CancelLeavesTheAutoreportAsItWas) {
  TPlainWindow window(TAttachableFrameKind::Journal);
  TAutoreportJournal report(&window);
  // Stored by GUID; the dialog finds the matching list and shows it checked at row 0.
  report.EmailRecipients() = {Client->EmailRecipientsLists[0]->GUID()};
  WhenShown<TAutoreportSettingsForm>([](TAutoreportSettingsForm& aForm) {
    EXPECT_EQ(aForm.EmailRecipientsListListBox->item(0)->checkState(), Qt::Checked);
    aForm.ActiveCheckBox->setChecked(true);
    aForm.reject();
  });
  EXPECT_FALSE(ShowAutoreportSettingsForm(report));
  // The box was ticked before the rejection, so a report that is still inactive proves the dialog
  // did not write to it directly.
  EXPECT_FALSE(report.Active());
}

TEST_F(AutoreportSettingsUi, Pictures) {
  struct TCase {
    const char* Name;
    TAttachableFrameKind Kind;
  } cases[] = {{"Chart", TAttachableFrameKind::ChartStatistic},
               {"Grid", TAttachableFrameKind::GridStatistic},
               {"Summary", TAttachableFrameKind::SummaryStatistic},
               {"Journal", TAttachableFrameKind::Journal}};
  for (const TCase& c : cases) {
    TPlainWindow window(c.Kind);
    std::unique_ptr<TWindowAutoreport> report;
    // The report's class has to match the window's kind; the default branch serves the grid, the
    // one case not named.
    switch (c.Kind) {
      case TAttachableFrameKind::ChartStatistic: report = std::make_unique<TAutoreportChart>(&window); break;
      case TAttachableFrameKind::SummaryStatistic: report = std::make_unique<TAutoreportSummary>(&window); break;
      case TAttachableFrameKind::Journal: report = std::make_unique<TAutoreportJournal>(&window); break;
      default: report = std::make_unique<TAutoreportGrid>(&window); break;
    }
    report->SetActive(true);
    auto schedule = std::make_unique<TSchedule>();
    schedule->Active = true;
    // A fraction of a day: 8.0 / 24 is about 0.333, which is 08:00. The decimal point matters, as
    // 8 / 24 in integers would give 0.
    schedule->DayTime = 8.0 / 24;
    // Called after the time of day is set, since the next run is worked out from it.
    schedule->SetNextUpcoming();
    report->Schedules().push_back(std::move(schedule));
    // The first format the report itself offers is taken, so this line works for every kind
    // without knowing its formats.
    report->SetSaveAs(report->Formats()[0].Format, true);
    report->SetSendViaEmail(true);
    report->EmailRecipients() = {Client->EmailRecipientsLists[0]->GUID()};
    report->SetSaveToFolder(true);
    report->SetSaveFolder(Folder.Path());
    test::SavePicturesInBothLanguages(std::string("AutoreportSettingsForm-") + c.Name, [&](const std::string& aName) {
      TAutoreportSettingsForm form;
      form.GetSettings(*report);
      ExpectNamedBesideTableHeaders(form);
      test::SavePicture(form, aName);
      // One kind is enough for the picture of the second tab.
      if (c.Kind == TAttachableFrameKind::GridStatistic) {
        form.TabControl->setCurrentIndex(1);
        ExpectNamedBesideTableHeaders(form);
        test::SavePicture(form, aName + "-recipients");
      }
    });
  }
}

}  // namespace
}  // namespace km
