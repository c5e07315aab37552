/*
 * Lets the operator pick a monitoring window's background picture and how it is laid out. The
 * constructor copies the window's current settings into the controls. From then on the controls
 * alone hold the edit: the path lives in the button's text and the wrap mode in the combo box's
 * item data. Each change of the box or the path runs Validate, which enables the controls and OK
 * and colours the path. Apply writes the controls back, and
 * ShowMonitoringFrameBackgroundSettingsForm calls it once the dialog has been accepted. The
 * chooser's last folder is shared by the whole process.
 */
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "navigation/MonitoringElementSettingsModelUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace km {

namespace {

KM_RESOURCESTRING(SBackgroundCaption, "Настройки фонового изображения");
KM_RESOURCESTRING(SBackgroundVisible, "Отображать на заднем плане окна изображение");
KM_RESOURCESTRING(SWrapModeLabel, "Режим отображения");
KM_RESOURCESTRING(SPathHint, "Путь к файлу изображения");
KM_RESOURCESTRING(SBackgroundFileTitle, "Фоновое изображение");
// The part before the bar is the name shown to the user, the part after it the file patterns;
// translations must keep that shape.
KM_RESOURCESTRING(SBackgroundFileFilter, "Файлы изображений|*.jpg; *.jpeg; *.png; *.bmp");
KM_RESOURCESTRING(SWrapOriginal, "Как есть");
KM_RESOURCESTRING(SWrapFit, "Пропорционально подогнать под размеры окна");
KM_RESOURCESTRING(SWrapStretch, "Подогнать под размеры окна");
KM_RESOURCESTRING(SWrapTile, "Замостить окно копиями изображения");
KM_RESOURCESTRING(SWrapCenter, "Разместить в центре окна");
KM_RESOURCESTRING(SWrapPlace, "Пропорционально уменьшить при необходимости");

// The desktop is looked up at the first call, and the value then lasts as long as the process. It
// is returned by reference because the path button's handler assigns the new folder through it.
std::string& Folder() {
  static std::string folder = DesktopFolder();
  return folder;
}

}  // namespace

std::string MonitoringBackgroundFolder() { return Folder(); }

TMonitoringFrameBackgroundSettingsForm::TMonitoringFrameBackgroundSettingsForm(const TMonitoringFrame& aFrame,
                                                                               QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TMonitoringFrameBackgroundSettingsForm");
  setMinimumSize(320, 180);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  VisibleCheckBox = new QCheckBox(Body());
  VisibleCheckBox->setObjectName("VisibleCheckBox");
  PathButton = new QPushButton(Body());
  PathButton->setObjectName("PathButton");
  WrapModeLabel = new QLabel(Body());
  WrapModeComboBox = new QComboBox(Body());
  WrapModeComboBox->setObjectName("WrapModeComboBox");
  layout->addWidget(VisibleCheckBox);
  layout->addWidget(PathButton);
  layout->addWidget(WrapModeLabel);
  layout->addWidget(WrapModeComboBox);
  layout->addStretch(1);
  // Has to come before the settings are loaded: it fills the combo box, and findData below would
  // find nothing in an empty one.
  RetranslateUi();
  WrapModeComboBox->setCurrentIndex(0);

  VisibleCheckBox->setChecked(aFrame.BackgroundImageVisible());
  SetPath(aFrame.BackgroundImagePath());
  // Found by the item's data, not its text, so the language does not matter. A mode without an
  // item gives -1, and the first entry stays selected.
  const int mode = WrapModeComboBox->findData(static_cast<int>(aFrame.BackgroundImageWrapMode()));
  if (mode >= 0) WrapModeComboBox->setCurrentIndex(mode);

  connect(VisibleCheckBox, &QCheckBox::toggled, this, [this] { Validate(); });
  connect(PathButton, &QPushButton::clicked, this, [this] {
    RunGuarded([this] {
      // The chooser is a replaceable function; while none is set, a click on the button does
      // nothing.
      const auto& open = MonitoringPickers().ExecuteOpenDialog;
      if (!open) return;
      const std::string file =
          open(LoadResString(SBackgroundFileTitle), LoadResString(SBackgroundFileFilter), Folder());
      // An empty name means no file was chosen: path and folder both stay as they were.
      if (file.empty()) return;
      // For "/home/pics/a.png" the next chooser opens in "/home/pics". This is kept even if the
      // dialog is cancelled afterwards.
      Folder() = std::filesystem::path(file).parent_path().string();
      SetPath(std::filesystem::absolute(file).string());
    });
  });
  Validate();
}

void TMonitoringFrameBackgroundSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SBackgroundCaption));
  SetAccessibleText(VisibleCheckBox, Q(SBackgroundVisible));
  SetControlHint(PathButton, Q(SPathHint));
  SetAccessibleCaption(WrapModeLabel, WrapModeComboBox, Q(SWrapModeLabel));
  // clear() drops the selection, so the index is saved first. On the first call the box is empty
  // and reports -1, which becomes 0.
  const int index = std::max(WrapModeComboBox->currentIndex(), 0);
  WrapModeComboBox->clear();
  int value = 0;
  // Each item's data is its place in this list: SWrapOriginal gets 0, SWrapStretch 2, SWrapPlace
  // 5. The constructor and Apply convert that number from and to TMonitoringWrapMode, so the list
  // must keep the order of the enum's values.
  for (const TResourceString* text : {&SWrapOriginal, &SWrapFit, &SWrapStretch, &SWrapTile, &SWrapCenter, &SWrapPlace})
    WrapModeComboBox->addItem(Q(*text), value++);
  WrapModeComboBox->setCurrentIndex(index);
}

void TMonitoringFrameBackgroundSettingsForm::SetPath(const std::string& aPath) {
  // An empty path still names the button for screen readers by its hint.
  PathButton->setText(AsWritten(aPath));
  PathButton->setAccessibleName(aPath.empty() ? Q(SPathHint) : QString::fromStdString(aPath));
  Validate();
}

// Undoes the AsWritten that SetPath applied. The button's text is the single copy of the path, so
// the two conversions must stay a matching pair.
std::string TMonitoringFrameBackgroundSettingsForm::Path() const { return ShownText(PathButton->text()).toStdString(); }

void TMonitoringFrameBackgroundSettingsForm::Validate() {
  const bool visible = VisibleCheckBox->isChecked();
  ApplyControlState({PathButton, WrapModeLabel, WrapModeComboBox},
                    BackgroundImageControlsState(visible, VisibleCheckBox->text().toStdString()));
  // isFile also turns down a path that names a folder.
  const bool exists = !Path().empty() && QFileInfo(Q(Path())).isFile();
  QPalette palette = PathButton->palette();
  palette.setColor(QPalette::ButtonText, exists ? QColor::fromRgba(0xFF000000) : QColor::fromRgba(0xFFFF0000));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                   exists ? QColor::fromRgba(0xFF000000) : QColor::fromRgba(0xFFFF0000));
  PathButton->setPalette(palette);
  // Runs on every change, so OK follows the box and the file together. The file is looked up only
  // at these moments: one deleted while the dialog is open goes unnoticed until the next change.
  ApplyControlState(OKButton, BackgroundOKState(visible, exists));
}

void TMonitoringFrameBackgroundSettingsForm::Apply(TMonitoringFrame& aFrame) const {
  aFrame.SetBackgroundImageVisible(VisibleCheckBox->isChecked());
  aFrame.SetBackgroundImagePath(Path());
  aFrame.SetBackgroundImageWrapMode(static_cast<TMonitoringWrapMode>(WrapModeComboBox->currentData().toInt()));
}

// The constructor takes the window as const and Apply runs only after acceptance, so leaving by
// Cancel returns before anything is written.
bool ShowMonitoringFrameBackgroundSettingsForm(TMonitoringFrame& aMonitoringFrame) {
  TMonitoringFrameBackgroundSettingsForm form(aMonitoringFrame, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.Apply(aMonitoringFrame);
  return true;
}

void RegisterMonitoringFrameBackgroundSettingsFormTexts() {
  AddEnglishResourceStrings({
      {&SBackgroundCaption, "Background image settings"},
      {&SBackgroundVisible, "Display an image in the background of the form"},
      {&SWrapModeLabel, "Display mode"},
      {&SPathHint, "Image file path"},
      {&SBackgroundFileTitle, "Background image"},
      {&SBackgroundFileFilter, "Image files|*.jpg; *.jpeg; *.png; *.bmp"},
      {&SWrapOriginal, "Original"},
      {&SWrapFit, "Fit"},
      {&SWrapStretch, "Stretch"},
      {&SWrapTile, "Tile"},
      {&SWrapCenter, "Center"},
      {&SWrapPlace, "Place"},
  });
}

}  // namespace km
