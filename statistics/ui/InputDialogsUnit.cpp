/*
 * Puts small modal Qt dialogs behind plain functions: PickColor, EditExportSize, EditYBoundaries,
 * ExecuteListBoxOrdering and InputTimeSpan build a form on the stack, run it with exec() and write
 * the result to the caller's variables after OK, so a cancel leaves those untouched. The form
 * classes create their widgets in the constructor and take their captions in RetranslateUi, which
 * can run again after a language change. The file choosers share one factory and one runner; a
 * save chooser also carries its filter and current extension as dynamic properties, read back when
 * the chosen name is completed.
 */
#include "statistics/ui/InputDialogsUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "statistics/InputDialogRulesUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include <cmath>
#include <limits>

namespace km {

namespace {

KM_RESOURCESTRING(SPickColorCaption, "Выберите цвет");
KM_RESOURCESTRING(SPickColorRed, "Красный");
KM_RESOURCESTRING(SPickColorGreen, "Зелёный");
KM_RESOURCESTRING(SPickColorBlue, "Синий");
KM_RESOURCESTRING(SExportSizeCaption, "Размер сохраняемого графика");
KM_RESOURCESTRING(SExportSizeWidth, "Ширина");
KM_RESOURCESTRING(SExportSizeHeight, "Высота");
KM_RESOURCESTRING(SYBoundariesCaption, "Границы по оси Y");
KM_RESOURCESTRING(SYBoundariesMinimum, "Минимум");
KM_RESOURCESTRING(SYBoundariesMaximum, "Максимум");
KM_RESOURCESTRING(SMoveUp, "Переместить вверх");
KM_RESOURCESTRING(SMoveDown, "Переместить вниз");

// The active window as parent keeps the dialog above the window the user works in; with no active
// window this is null and the dialog becomes a top-level one.
QWidget* DialogParent() { return QApplication::activeWindow(); }

// Names of dynamic properties on a save chooser. Keeping the state on the dialog lets
// SaveDialogFileName work from the QFileDialog alone, and the state goes away together with the
// dialog.
const char* kSaveExtension = "kmDefaultExtension";
const char* kSaveFilter = "kmFilter";

QFileDialog* CreateFileDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              unsigned aOptions, QFileDialog::AcceptMode aMode) {
  // The folder is set apart from the dialog: a folder given with it that does not exist would be
  // proposed as the file's name.
  auto* dialog = new QFileDialog(DialogParent(), Q(aTitle));
  // The error_code overload does not throw: an empty, missing or unreadable path simply counts as
  // no directory, and the desktop folder is taken instead.
  std::error_code error;
  dialog->setDirectory(Q(std::filesystem::is_directory(aInitialDir, error) ? aInitialDir : DesktopFolder()));
  // Qt's own chooser follows the program's language; the desktop's native one would not.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(aMode);
  // ExistingFile refuses a name that is not on disk when opening; saving needs AnyFile, since the
  // file usually does not exist yet.
  dialog->setFileMode(aMode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt's option is the negative of the flag, hence the inversion: with aOptions 0 the overwrite
  // question is switched off, with fdoOverwritePrompt it is on.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, !(aOptions & fdoOverwritePrompt));
  dialog->setSizeGripEnabled(aOptions & fdoEnableSizing);
  QStringList filters;
  for (const std::string& filter : FileDialogNameFilters(aFilter)) filters << Q(filter);
  // An empty filter list is not passed on, so the dialog keeps Qt's own default filter.
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  // The dialog must outlive its closing: RunFileDialog reads the selection after exec() and then
  // deletes it through a unique_ptr, so deletion on close would free it twice.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  return dialog;
}

// Takes ownership of the dialog and deletes it on both the cancelled and the accepted path; the
// caller must not touch the pointer afterwards.
std::string RunFileDialog(QFileDialog* aDialog, const std::string& aFileName) {
  std::unique_ptr<QFileDialog> dialog(aDialog);
  if (!aFileName.empty()) dialog->selectFile(Q(aFileName));
  if (dialog->exec() != QDialog::Accepted) return {};
  // A save chooser goes through SaveDialogFileName to get the default extension, an open chooser
  // returns the name as selected. value(0) yields an empty string for an empty list, where first()
  // would be invalid.
  return dialog->acceptMode() == QFileDialog::AcceptSave ? SaveDialogFileName(*dialog)
                                                         : dialog->selectedFiles().value(0).toStdString();
}

}  // namespace

// ---- colour

TPickColorForm::TPickColorForm(const std::string& aPrompt, uint32_t aColor, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TPickColorForm");
  setFixedSize(320, 240);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  TextLabel = new QLabel(Q(aPrompt), Body());
  TextLabel->setWordWrap(true);
  layout->addWidget(TextLabel);
  ColorPanel = new QWidget(Body());
  auto* grid = new QGridLayout(ColorPanel);
  grid->setContentsMargins(0, 0, 0, 0);
  // Pointers to the members, so one loop creates the three rows; the two arrays must stay in the
  // same order. The range 0 to 255 keeps a channel within one byte, which Color() relies on when
  // it joins them by shifts.
  QLabel** labels[] = {&RedLabel, &GreenLabel, &BlueLabel};
  QSpinBox** boxes[] = {&RedSpinBox, &GreenSpinBox, &BlueSpinBox};
  for (int i = 0; i < 3; ++i) {
    *labels[i] = new QLabel(ColorPanel);
    *boxes[i] = new QSpinBox(ColorPanel);
    (*boxes[i])->setRange(0, 255);
    grid->addWidget(*labels[i], i, 0);
    grid->addWidget(*boxes[i], i, 1);
    // ColorBox does not exist yet when this is connected. That works because no value changes
    // before SetColor below, so nothing may set the boxes between here and the creation of
    // ColorBox.
    connect(*boxes[i], &QSpinBox::valueChanged, this, [this] { ShowColor(); });
  }
  grid->setColumnStretch(1, 1);
  layout->addWidget(ColorPanel, 1);
  ColorBox = new QFrame(Body());
  ColorBox->setFrameShape(QFrame::Box);
  ColorBox->setMinimumHeight(28);
  // Without this the frame would not paint the palette's Window colour, which is how ShowColor
  // displays the choice.
  ColorBox->setAutoFillBackground(true);
  layout->addWidget(ColorBox);
  // Comes after the boxes and ColorBox exist, since it writes to the former and paints the latter.
  SetColor(aColor);
  TPickColorForm::RetranslateUi();
}

// Joins the channels as ARGB bytes: 255, 128 and 0 in the boxes give 0xFFFF8000.
uint32_t TPickColorForm::Color() const {
  return 0xFF000000u | static_cast<uint32_t>(RedSpinBox->value()) << 16 |
         static_cast<uint32_t>(GreenSpinBox->value()) << 8 | static_cast<uint32_t>(BlueSpinBox->value());
}

// Splits the colour into its bytes and drops the alpha: 0x00FF8000 sets 255, 128 and 0. The
// closing ShowColor is needed because valueChanged fires just for a real change; black set on
// fresh boxes, which stand at 0, would otherwise leave the sample unpainted.
void TPickColorForm::SetColor(uint32_t aColor) {
  RedSpinBox->setValue(static_cast<int>(aColor >> 16 & 0xFF));
  GreenSpinBox->setValue(static_cast<int>(aColor >> 8 & 0xFF));
  BlueSpinBox->setValue(static_cast<int>(aColor & 0xFF));
  ShowColor();
}

void TPickColorForm::ShowColor() {
  QPalette palette = ColorBox->palette();
  palette.setColor(QPalette::Window, QColor::fromRgb(Color()));
  ColorBox->setPalette(palette);
}

void TPickColorForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SPickColorCaption));
  SetAccessibleCaption(RedLabel, RedSpinBox, Q(SPickColorRed));
  SetAccessibleCaption(GreenLabel, GreenSpinBox, Q(SPickColorGreen));
  SetAccessibleCaption(BlueLabel, BlueSpinBox, Q(SPickColorBlue));
}

// aColor is both the colour proposed and the result; it comes back with alpha FF after OK,
// whatever alpha went in.
bool PickColor(const std::string& aPrompt, uint32_t& aColor) {
  TPickColorForm form(aPrompt, aColor, DialogParent());
  if (form.exec() != QDialog::Accepted) return false;
  aColor = form.Color();
  return true;
}

// ---- two numbers

TEditTwoNumbersForm::TEditTwoNumbersForm(int aDecimals, double aMinimum, double aMaximum, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TEditTwoNumbersForm");
  setMinimumSize(320, 160);
  auto* layout = new QFormLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  // The pairs hold addresses of the members, so the loop fills both label and box fields. A
  // negative aDecimals becomes 0 decimals, which makes the box accept whole numbers.
  for (auto [label, box] :
       {std::pair{&FirstNumberLabel, &FirstNumberSpinBox}, std::pair{&SecondNumberLabel, &SecondNumberSpinBox}}) {
    *label = new QLabel(Body());
    *box = new QDoubleSpinBox(Body());
    (*box)->setDecimals(std::max(aDecimals, 0));
    (*box)->setRange(aMinimum, aMaximum);
    // The widest value of the range would decide the dialog's width.
    (*box)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    (*box)->setMinimumWidth(160);
    layout->addRow(*label, *box);
  }
  TEditTwoNumbersForm::RetranslateUi();
}

// Changes the texts alone; range, decimals and values stay as the constructor and the caller set
// them. Until it is called the form shows the export size texts, the default of FKind.
void TEditTwoNumbersForm::SetKind(TKind aKind) {
  FKind = aKind;
  RetranslateUi();
}

void TEditTwoNumbersForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  const bool size = FKind == TKind::ExportSize;
  setWindowTitle(Q(size ? SExportSizeCaption : SYBoundariesCaption));
  SetAccessibleCaption(FirstNumberLabel, FirstNumberSpinBox, Q(size ? SExportSizeWidth : SYBoundariesMinimum));
  SetAccessibleCaption(SecondNumberLabel, SecondNumberSpinBox, Q(size ? SExportSizeHeight : SYBoundariesMaximum));
}

// The sizes are bounded on the way in, so a stored value outside the limits is proposed as a
// permitted one, and again on the way out. The box holds doubles even with 0 decimals, hence the
// rounding to an integer.
bool EditExportSize(int32_t& aWidth, int32_t& aHeight) {
  TEditTwoNumbersForm form(0, MinExportSize, MaxExportSize, DialogParent());
  form.SetKind(TEditTwoNumbersForm::TKind::ExportSize);
  form.FirstNumberSpinBox->setValue(BoundExportSize(aWidth));
  form.SecondNumberSpinBox->setValue(BoundExportSize(aHeight));
  if (form.exec() != QDialog::Accepted) return false;
  aWidth = BoundExportSize(std::llround(form.FirstNumberSpinBox->value()));
  aHeight = BoundExportSize(std::llround(form.SecondNumberSpinBox->value()));
  return true;
}

// The box rounds to aDecimals when a value is set, so the numbers may change without an edit: with
// aDecimals 2, a minimum of 1.239 is shown as 1.24 and comes back as 1.24 after OK.
bool EditYBoundaries(double& aMinimum, double& aMaximum, int aDecimals) {
  // The lower bound is -max(), because min() of a floating type is its smallest positive normal
  // number, not its lowest.
  const double largest = std::numeric_limits<double>::max();
  TEditTwoNumbersForm form(aDecimals, -largest, largest, DialogParent());
  form.SetKind(TEditTwoNumbersForm::TKind::YBoundaries);
  form.FirstNumberSpinBox->setValue(aMinimum);
  form.SecondNumberSpinBox->setValue(aMaximum);
  if (form.exec() != QDialog::Accepted) return false;
  aMinimum = form.FirstNumberSpinBox->value();
  aMaximum = form.SecondNumberSpinBox->value();
  return true;
}

// ---- ordering

TListBoxOrderingForm::TListBoxOrderingForm(const std::string& aCaption, const std::vector<TOrderingItem>& aItems,
                                           QWidget* aParent)
    : TOkCancelDialog(aParent), FItems(aItems) {
  setObjectName("TListBoxOrderingForm");
  setWindowTitle(Q(aCaption));
  setMinimumSize(340, 240);
  auto* layout = new QHBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  ListBox = new QListWidget(Body());
  // Row numbers of ListBox are indexes into FItems; MoveSelected changes both so that they stay in
  // step.
  for (const TOrderingItem& item : FItems) ListBox->addItem(Q(item.Text));
  layout->addWidget(ListBox, 1);
  auto* buttons = new QVBoxLayout;
  MoveUpSpeedButton = new QToolButton(Body());
  MoveDownSpeedButton = new QToolButton(Body());
  for (QToolButton* button : {MoveUpSpeedButton, MoveDownSpeedButton}) {
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(MoveUpSpeedButton, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
  connect(MoveDownSpeedButton, &QToolButton::clicked, this, [this] { MoveSelected(+1); });
  TListBoxOrderingForm::RetranslateUi();
}

// MoveListItem reorders FItems and tells where the item went; the list widget then repeats that
// move. An unchanged index means nothing moved. currentRow() is -1 when no row is current and is
// passed on as it is.
void TListBoxOrderingForm::MoveSelected(int aDelta) {
  const int from = ListBox->currentRow();
  const int to = MoveListItem(FItems, from, aDelta);
  if (to == from) return;
  // takeItem hands the row over without deleting it, and insertItem gives it back to the list. The
  // target index holds after the removal: in A, B, C moving A by +1 leaves B, C, and inserting at
  // 1 gives B, A, C.
  QListWidgetItem* item = ListBox->takeItem(from);
  ListBox->insertItem(to, item);
  // Taking the row out shifts the current row; setting it again lets repeated clicks move the same
  // item on.
  ListBox->setCurrentRow(to);
}

std::vector<TOrderingItem> TListBoxOrderingForm::Items() const { return FItems; }

// The caption came from the caller as ready text, so it stays in the language it was given in. The
// list is named after it, which needs setWindowTitle to have run before this in the constructor.
void TListBoxOrderingForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  SetAccessibleText(MoveUpSpeedButton, Q(SMoveUp));
  SetAccessibleText(MoveDownSpeedButton, Q(SMoveDown));
  ListBox->setAccessibleName(windowTitle());
}

bool ExecuteListBoxOrdering(const std::string& aCaption, std::vector<TOrderingItem>& aItems) {
  TListBoxOrderingForm form(aCaption, aItems, DialogParent());
  if (form.exec() != QDialog::Accepted) return false;
  aItems = form.Items();
  return true;
}

// ---- time span

TInputTimeSpanForm::TInputTimeSpanForm(const std::string& aCaption, const std::string& aPrompt, int64_t aSpanMs,
                                       QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TInputTimeSpanForm");
  setWindowTitle(Q(aCaption));
  setMinimumSize(320, 140);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  PromptLabel = new QLabel(Body());
  auto* row = new QHBoxLayout;
  TimeSpanValueSpinBox = new QSpinBox(Body());
  TimeSpanValueSpinBox->setRange(0, std::numeric_limits<int32_t>::max());
  TimeSpanUnitsComboBox = new QComboBox(Body());
  // Adds blank entries to fix the count and order; RetranslateUi fills in the names. An entry's
  // index is the unit index that SplitTimeSpan returns and JoinTimeSpan takes, so the combo box
  // must not be sorted or filtered.
  for (size_t i = 0; i < TimeSpanUnits().size(); ++i) TimeSpanUnitsComboBox->addItem(QString());
  row->addWidget(TimeSpanValueSpinBox, 1);
  row->addWidget(TimeSpanUnitsComboBox, 1);
  SetAccessibleCaption(PromptLabel, TimeSpanValueSpinBox, Q(aPrompt));
  layout->addWidget(PromptLabel);
  layout->addLayout(row);
  layout->addStretch(1);
  // Splits the milliseconds into a number and a unit for the two controls; SpanMs joins them
  // again.
  const TTimeSpanValue value = SplitTimeSpan(aSpanMs);
  TimeSpanValueSpinBox->setValue(static_cast<int>(value.Value));
  TimeSpanUnitsComboBox->setCurrentIndex(value.UnitIndex);
  // A combo box without a caption is named by the unit it shows.
  connect(TimeSpanUnitsComboBox, &QComboBox::currentTextChanged, TimeSpanUnitsComboBox, &QWidget::setAccessibleName);
  TInputTimeSpanForm::RetranslateUi();
}

int64_t TInputTimeSpanForm::SpanMs() const {
  return JoinTimeSpan(TimeSpanValueSpinBox->value(), TimeSpanUnitsComboBox->currentIndex());
}

void TInputTimeSpanForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  // Replaces the texts in place instead of refilling the box, so the selected unit survives a
  // language change.
  for (size_t i = 0; i < TimeSpanUnits().size(); ++i)
    TimeSpanUnitsComboBox->setItemText(static_cast<int>(i), Q(*TimeSpanUnits()[i].Name));
  // Names the box directly, so that its name is right from construction on without relying on a
  // change signal.
  TimeSpanUnitsComboBox->setAccessibleName(TimeSpanUnitsComboBox->currentText());
}

bool InputTimeSpan(const std::string& aCaption, const std::string& aPrompt, int64_t& aSpanMs) {
  TInputTimeSpanForm form(aCaption, aPrompt, aSpanMs, DialogParent());
  if (form.exec() != QDialog::Accepted) return false;
  aSpanMs = form.SpanMs();
  return true;
}

// ---- file choosers

QFileDialog* CreateOpenDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              unsigned aOptions) {
  return CreateFileDialog(aTitle, aFilter, aInitialDir, aOptions, QFileDialog::AcceptOpen);
}

// The raw filter is stored because the extension lookup works on the "description|patterns"
// string, while the dialog holds the list made from it. The first extension comes from the filter
// as a whole and lasts until a file type is picked.
QFileDialog* CreateSaveDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              unsigned aOptions) {
  QFileDialog* dialog = CreateFileDialog(aTitle, aFilter, aInitialDir, aOptions, QFileDialog::AcceptSave);
  dialog->setProperty(kSaveFilter, Q(aFilter));
  dialog->setProperty(kSaveExtension, Q(FilterDefaultExtension(aFilter)));
  // The file type picked decides the extension the name gets.
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& aNameFilter) {
    // FilterIndexExtension counts from 1: the second filter has list index 1 and gives 2. An
    // unknown filter gives -1 + 1 = 0, and the extension then stays as it was.
    const int index = static_cast<int>(dialog->nameFilters().indexOf(aNameFilter)) + 1;
    if (index > 0)
      dialog->setProperty(kSaveExtension,
                          Q(FilterIndexExtension(dialog->property(kSaveFilter).toString().toStdString(), index)));
  });
  return dialog;
}

// Gives an empty string for a dialog without the property, such as one from CreateOpenDialog.
std::string SaveDialogDefaultExtension(const QFileDialog& aDialog) {
  return aDialog.property(kSaveExtension).toString().toStdString();
}

// Reads the extension at the time of the call, so it has to be called after the user has finished
// choosing the file type.
std::string SaveDialogFileName(const QFileDialog& aDialog) {
  const QStringList files = aDialog.selectedFiles();
  if (files.isEmpty()) return {};
  return ApplyDefaultExtension(files.first().toStdString(), SaveDialogDefaultExtension(aDialog));
}

std::string ExecuteOpenDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              const std::string& aFileName, unsigned aOptions) {
  return RunFileDialog(CreateOpenDialog(aTitle, aFilter, aInitialDir, aOptions), aFileName);
}

std::string ExecuteSaveDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              const std::string& aFileName, unsigned aOptions) {
  return RunFileDialog(CreateSaveDialog(aTitle, aFilter, aInitialDir, aOptions), aFileName);
}

void RegisterInputDialogsTexts() {
  AddEnglishResourceStrings({{&SPickColorCaption, "Select color"},
                             {&SPickColorRed, "Red"},
                             {&SPickColorGreen, "Green"},
                             {&SPickColorBlue, "Blue"},
                             {&SExportSizeCaption, "Size of saved chart"},
                             {&SExportSizeWidth, "Width"},
                             {&SExportSizeHeight, "Height"},
                             {&SYBoundariesCaption, "Y-axis boundaries"},
                             {&SYBoundariesMinimum, "Minimum"},
                             {&SYBoundariesMaximum, "Maximum"},
                             {&SMoveUp, "Move up"},
                             {&SMoveDown, "Move down"}});
}

}  // namespace km
