/*
 * Builds and runs the modal dialog that edits one monitoring element: a tab for position and size,
 * plus tabs chosen by the element's kind (font and caption for text, one gauge tab for bar or
 * arrow). The form copies the element's values into the controls with GetSettings, and an edit in
 * a frame leads back to Validate, which refreshes the frames and decides whether OK is available.
 * The element itself is written in Apply, which ShowMonitoringElementSettingsForm calls after the
 * dialog was accepted, so cancelling leaves it as it was. Texts are set apart from construction,
 * in the RetranslateUi methods, so that a language change can repeat that step on live controls.
 */
#include "navigation/ui/MonitoringElementSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace km {

namespace {

// The texts declared here are Russian; RegisterMonitoringElementSettingsFormTexts pairs them with
// English ones, so a string added here needs its entry there too.
KM_RESOURCESTRING(SElementSettingsCaption, "Настройки элемента мониторинга");
KM_RESOURCESTRING(STextElementSettingsCaption, "Настройки текстового элемента мониторинга");
KM_RESOURCESTRING(SBarElementSettingsCaption, "Настройки линейного элемента мониторинга");
KM_RESOURCESTRING(SArrowElementSettingsCaption, "Настройки стрелочного элемента мониторинга");
KM_RESOURCESTRING(SCommonSettingsTab, "Общие настройки");
KM_RESOURCESTRING(SLeftIndent, "Левый отступ");
KM_RESOURCESTRING(STopIndent, "Верхний отступ");
KM_RESOURCESTRING(SElementWidth, "Ширина");
KM_RESOURCESTRING(SElementHeight, "Высота");
KM_RESOURCESTRING(SLeftIndentHint, "Отступ от левой границы окна");
KM_RESOURCESTRING(STopIndentHint, "Отступ от верхней границы окна");
KM_RESOURCESTRING(SFontTab, "Настройки шрифта");
KM_RESOURCESTRING(SCaptionTab, "Настройки надписи");
// Reads the same as SArrowTab in Russian but not in English ("Bar settings" and "Arrow settings"),
// so the two strings cannot be merged. SAlignCenter and SPlaceCenter are the reverse case: one
// English text, two Russian ones.
KM_RESOURCESTRING(SBarTab, "Настройки индикатора");
KM_RESOURCESTRING(SArrowTab, "Настройки индикатора");
KM_RESOURCESTRING(SFontSize, "Размер");
KM_RESOURCESTRING(SHorizontalAlignment, "Горизонтальное выравнивание");
KM_RESOURCESTRING(SVerticalAlignment, "Вертикальное положение");
KM_RESOURCESTRING(SBold, "Полужирный");
KM_RESOURCESTRING(SItalic, "Курсив");
KM_RESOURCESTRING(SUnderline, "Подчёркнутый");
KM_RESOURCESTRING(SCustomColor, "Произвольный цвет");
KM_RESOURCESTRING(SFontColor, "Цвет текста");
KM_RESOURCESTRING(SAlignCenter, "По центру");
KM_RESOURCESTRING(SAlignLeft, "По левому краю");
KM_RESOURCESTRING(SAlignRight, "По правому краю");
KM_RESOURCESTRING(SPlaceCenter, "В центре");
KM_RESOURCESTRING(SPlaceTop, "Сверху");
KM_RESOURCESTRING(SPlaceBottom, "Снизу");
KM_RESOURCESTRING(SDisplayText, "Отображать текст");
KM_RESOURCESTRING(SDisplayValue, "Отображать значение параметра");
KM_RESOURCESTRING(SShowName, "Отображать имя параметра");
KM_RESOURCESTRING(SShowSymbol, "Отображать обозначение параметра");
KM_RESOURCESTRING(SShowUnits, "Отображать единицы измерения параметра");
KM_RESOURCESTRING(SShowDescription, "Отображать описание параметра");
KM_RESOURCESTRING(SParameter, "Параметр");
KM_RESOURCESTRING(SMinimum, "Минимум");
KM_RESOURCESTRING(SMaximum, "Максимум");
KM_RESOURCESTRING(SOrientation, "Ориентация");
KM_RESOURCESTRING(SHorizontal, "Горизонтальная");
KM_RESOURCESTRING(SVertical, "Вертикальная");

// A null parameter is a normal state here and gives the "not set" text. That text depends on the
// language, which is why the RetranslateUi methods call this again for the parameter buttons.
QString ParameterText(const TParameter* aParameter) {
  if (!aParameter) return QString::fromStdString(LoadResString(SParameterNotSet));
  return AsWritten(aParameter->ShortPath() + aParameter->ShortName());
}

// Fills a list with texts carrying the values 0, 1, 2 … keeping the selection.
void FillItems(QComboBox* aComboBox, std::initializer_list<const TResourceString*> aTexts) {
  // An empty list has index -1, which becomes 0, so the first fill selects the first item. On a
  // later refill the index is read before clear() loses it: a list standing at 2 is back at 2
  // afterwards.
  const int index = std::max(aComboBox->currentIndex(), 0);
  aComboBox->clear();
  int value = 0;
  // The item's data is its position in aTexts, and SetSettings casts that number straight to an
  // enum. The order of the texts must therefore follow the numeric values of the enum; reordering
  // them would store another alignment or orientation than the one shown.
  for (const TResourceString* text : aTexts) aComboBox->addItem(Q(*text), value++);
  aComboBox->setCurrentIndex(index);
}

// Selects the item carrying the value; no change when none does.
void SelectValue(QComboBox* aComboBox, int aValue) {
  // findData gives -1 for a value that no item carries; passing that on would clear the selection
  // and leave currentData() without a number for SetSettings.
  const int index = aComboBox->findData(aValue);
  if (index >= 0) aComboBox->setCurrentIndex(index);
}

// The parameter picker over every devices window, then the choice shown on the button.
bool PickParameter(TParameter*& aParameter) {
  // The picker works on a copy, so the caller's pointer changes only after a confirmed choice. The
  // copy starts as the current parameter, which SelectParameter thereby receives.
  TParameter* chosen = aParameter;
  if (!SelectParameter(chosen)) return false;
  aParameter = chosen;
  return true;
}

}  // namespace

// ---- font

TTextMonitoringElementFontSettingsFrame::TTextMonitoringElementFontSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TTextMonitoringElementFontSettingsFrame");
  auto* layout = new QGridLayout(this);
  SizeLabel = new QLabel(this);
  SizeSpinBox = new QSpinBox(this);
  SizeSpinBox->setObjectName("SizeSpinBox");
  SizeSpinBox->setRange(1, 500);
  HorizontalAlignLabel = new QLabel(this);
  HorizontalAlignComboBox = new QComboBox(this);
  HorizontalAlignComboBox->setObjectName("HorizontalAlignComboBox");
  VerticalAlignLabel = new QLabel(this);
  VerticalAlignComboBox = new QComboBox(this);
  VerticalAlignComboBox->setObjectName("VerticalAlignComboBox");
  BoldCheckBox = new QCheckBox(this);
  ItalicCheckBox = new QCheckBox(this);
  UnderlineCheckBox = new QCheckBox(this);
  CustomColorCheckBox = new QCheckBox(this);
  CustomColorCheckBox->setObjectName("CustomColorCheckBox");
  ColorButton = new QToolButton(this);
  ColorButton->setObjectName("ColorButton");
  // Same size as the pixmap drawn in SetColor; change both together, along with the border
  // rectangle there.
  ColorButton->setIconSize(QSize(48, 14));
  // The running row number places the three captioned controls in rows 0 to 2, the check boxes in
  // 3 to 5 and the colour in 6. Row 7 stays empty and takes the spare height, which keeps the
  // controls at the top.
  int row = 0;
  for (auto [label, control] : {std::pair<QLabel*, QWidget*>{SizeLabel, SizeSpinBox},
                                {HorizontalAlignLabel, HorizontalAlignComboBox},
                                {VerticalAlignLabel, VerticalAlignComboBox}}) {
    layout->addWidget(label, row, 0);
    layout->addWidget(control, row++, 1);
  }
  for (QCheckBox* box : {BoldCheckBox, ItalicCheckBox, UnderlineCheckBox}) layout->addWidget(box, row++, 0, 1, 2);
  layout->addWidget(CustomColorCheckBox, row, 0);
  layout->addWidget(ColorButton, row++, 1, Qt::AlignLeft);
  layout->setRowStretch(row, 1);
  layout->setColumnStretch(1, 1);
  // Fills the alignment lists, so it has to come before their index is set. It also runs before
  // the signals are connected, so this setup is not announced as an edit.
  RetranslateUi();
  HorizontalAlignComboBox->setCurrentIndex(0);
  VerticalAlignComboBox->setCurrentIndex(0);
  SetColor(FColor);
  connect(SizeSpinBox, &QSpinBox::valueChanged, this, [this] { Changed(); });
  for (QComboBox* box : {HorizontalAlignComboBox, VerticalAlignComboBox})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  // One handler serves the four boxes, although only the custom colour box affects OnIdle. The
  // colour button is brought up to date before the change is announced.
  for (QCheckBox* box : {BoldCheckBox, ItalicCheckBox, UnderlineCheckBox, CustomColorCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] {
      OnIdle();
      Changed();
    });
  connect(ColorButton, &QToolButton::clicked, this, [this] {
    RunGuarded([this] {
      const auto& pick = MonitoringPickers().PickColor;
      uint32_t color = FColor;
      // The colour picker is a replaceable function and may be empty, in which case the click does
      // nothing. It edits a copy, so FColor and the swatch stay as they were when it returns
      // false.
      if (pick && pick(LoadResString(SFontColor), color)) {
        SetColor(color);
        Changed();
      }
    });
  });
  OnIdle();
}

// Runs once from the constructor and again on each language change. The refill of the lists keeps
// their selection, but the later runs do emit index signals, since the lists are connected by
// then.
void TTextMonitoringElementFontSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(SizeLabel, SizeSpinBox, Q(SFontSize));
  SetAccessibleCaption(HorizontalAlignLabel, HorizontalAlignComboBox, Q(SHorizontalAlignment));
  SetAccessibleCaption(VerticalAlignLabel, VerticalAlignComboBox, Q(SVerticalAlignment));
  FillItems(HorizontalAlignComboBox, {&SAlignCenter, &SAlignLeft, &SAlignRight});
  FillItems(VerticalAlignComboBox, {&SPlaceCenter, &SPlaceTop, &SPlaceBottom});
  SetAccessibleText(BoldCheckBox, Q(SBold));
  SetAccessibleText(ItalicCheckBox, Q(SItalic));
  SetAccessibleText(UnderlineCheckBox, Q(SUnderline));
  SetAccessibleText(CustomColorCheckBox, Q(SCustomColor));
  SetAccessibleHint(ColorButton, Q(SFontColor));
}

void TTextMonitoringElementFontSettingsFrame::changeEvent(QEvent* aEvent) {
  // The texts are renewed first, then the event still goes to the base class, which has its own
  // handling of it.
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// Keeps FColor and the drawn swatch in step, so the colour should be changed through here rather
// than by assigning the field. It does not call Changed(): the click handler does that itself, and
// loading an element needs no such announcement.
void TTextMonitoringElementFontSettingsFrame::SetColor(uint32_t aColor) {
  FColor = aColor;
  QPixmap swatch(48, 14);
  // The value is read as 0xAARRGGBB, so 0xFFFF0000 gives opaque red. The fill also matters because
  // a new pixmap has undefined content.
  swatch.fill(QColor::fromRgba(aColor));
  QPainter painter(&swatch);
  painter.setPen(Qt::black);
  // A one-pixel outline of a 47 by 13 rectangle covers 48 by 14 pixels, so the border lies exactly
  // on the edge of the swatch; with 48 and 14 its right and bottom sides would fall outside.
  painter.drawRect(0, 0, 47, 13);
  // The painter has to let go of the pixmap before the icon is made from it.
  painter.end();
  ColorButton->setIcon(QIcon(swatch));
}

// Loads the controls from the element and leaves the element alone; SetSettings is the opposite
// direction. An element that is not a text element is ignored by both.
void TTextMonitoringElementFontSettingsFrame::GetSettings(TMonitoringElement& aMonitoringElement) {
  auto* text = dynamic_cast<TTextMonitoringElement*>(&aMonitoringElement);
  if (!text) return;
  CustomColorCheckBox->setChecked(text->UseCustomColor());
  SetColor(text->CustomColor());
  // The spin box holds whole sizes from 1 to 500: a size of 10.5 is shown as 11, and a size beyond
  // the range is shown as the nearest limit.
  SizeSpinBox->setValue(static_cast<int>(std::lround(text->FontSize())));
  BoldCheckBox->setChecked(text->Bold());
  ItalicCheckBox->setChecked(text->Italic());
  UnderlineCheckBox->setChecked(text->Underline());
  SelectValue(HorizontalAlignComboBox, static_cast<int>(text->HorizontalAlignment()));
  SelectValue(VerticalAlignComboBox, static_cast<int>(text->VerticalAlignment()));
  // Called explicitly because toggled is not emitted when a box already had the loaded state, so
  // the handlers alone might not refresh the colour button.
  OnIdle();
}

void TTextMonitoringElementFontSettingsFrame::SetSettings(TMonitoringElement& aMonitoringElement) {
  auto* text = dynamic_cast<TTextMonitoringElement*>(&aMonitoringElement);
  if (!text) return;
  using TAlign = TTextMonitoringElement::TTextAlign;
  text->SetUseCustomColor(CustomColorCheckBox->isChecked());
  // Written even when the custom colour is switched off, so the picked colour stays with the
  // element and is there again when the box is ticked later.
  text->SetCustomColor(FColor);
  text->SetFontSize(SizeSpinBox->value());
  text->SetBold(BoldCheckBox->isChecked());
  text->SetItalic(ItalicCheckBox->isChecked());
  text->SetUnderline(UnderlineCheckBox->isChecked());
  text->SetHorizontalAlignment(static_cast<TAlign>(HorizontalAlignComboBox->currentData().toInt()));
  text->SetVerticalAlignment(static_cast<TAlign>(VerticalAlignComboBox->currentData().toInt()));
}

void TTextMonitoringElementFontSettingsFrame::OnIdle() {
  ApplyControlState(ColorButton,
                    FontColorButtonState(CustomColorCheckBox->isChecked(), CustomColorCheckBox->text().toStdString()));
}

// ---- caption

TTextMonitoringElementCaptionSettingsFrame::TTextMonitoringElementCaptionSettingsFrame(QWidget* aParent)
    : QWidget(aParent) {
  setObjectName("TTextMonitoringElementCaptionSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  TextRadioButton = new QRadioButton(this);
  TextRadioButton->setObjectName("TextRadioButton");
  TextEdit = new QLineEdit(this);
  TextEdit->setObjectName("TextEdit");
  ParameterRadioButton = new QRadioButton(this);
  ParameterRadioButton->setObjectName("ParameterRadioButton");
  ParameterButton = new QPushButton(this);
  ParameterButton->setObjectName("ParameterButton");
  ShowNameCheckBox = new QCheckBox(this);
  ShowSymbolCheckBox = new QCheckBox(this);
  ShowUnitsCheckBox = new QCheckBox(this);
  ShowDescriptionCheckBox = new QCheckBox(this);
  layout->addWidget(TextRadioButton);
  layout->addWidget(TextEdit);
  layout->addWidget(ParameterRadioButton);
  layout->addWidget(ParameterButton);
  for (QCheckBox* box : {ShowNameCheckBox, ShowSymbolCheckBox, ShowUnitsCheckBox, ShowDescriptionCheckBox})
    layout->addWidget(box);
  layout->addStretch(1);
  // Selects a mode before the handlers are connected. The two radio buttons share a parent, so Qt
  // makes them exclusive, and from here on one of them is checked.
  TextRadioButton->setChecked(true);
  RetranslateUi();
  // Switching the mode toggles both buttons, so this handler runs once for each. That does no
  // harm, because OnIdle derives everything from the current state and not from the signal's
  // argument.
  for (QRadioButton* button : {TextRadioButton, ParameterRadioButton})
    connect(button, &QRadioButton::toggled, this, [this] {
      OnIdle();
      Changed();
    });
  connect(TextEdit, &QLineEdit::textChanged, this, [this] { Changed(); });
  for (QCheckBox* box : {ShowNameCheckBox, ShowSymbolCheckBox, ShowUnitsCheckBox, ShowDescriptionCheckBox})
    connect(box, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(ParameterButton, &QPushButton::clicked, this, [this] {
    RunGuarded([this] {
      TParameter* parameter = FParameter;
      // No Changed() here, unlike the colour button: SetParameter announces the change itself.
      if (PickParameter(parameter)) SetParameter(parameter);
    });
  });
  OnIdle();
}

void TTextMonitoringElementCaptionSettingsFrame::RetranslateUi() {
  SetAccessibleText(TextRadioButton, Q(SDisplayText));
  SetAccessibleText(ParameterRadioButton, Q(SDisplayValue));
  // The edit has no label of its own, so it takes its accessible name from the text of the radio
  // button that selects it.
  TextEdit->setAccessibleName(Q(SDisplayText));
  SetAccessibleText(ShowNameCheckBox, Q(SShowName));
  SetAccessibleText(ShowSymbolCheckBox, Q(SShowSymbol));
  SetAccessibleText(ShowUnitsCheckBox, Q(SShowUnits));
  SetAccessibleText(ShowDescriptionCheckBox, Q(SShowDescription));
  SetAccessibleText(ParameterButton, ParameterText(FParameter));
}

void TTextMonitoringElementCaptionSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

// Null is accepted and stands for no parameter. The frame keeps the bare pointer and does not
// delete it. The announcement matters because SettingsState depends on whether a parameter is set.
void TTextMonitoringElementCaptionSettingsFrame::SetParameter(TParameter* aParameter) {
  FParameter = aParameter;
  SetAccessibleText(ParameterButton, ParameterText(FParameter));
  Changed();
}

void TTextMonitoringElementCaptionSettingsFrame::GetSettings(TMonitoringElement& aMonitoringElement) {
  auto* text = dynamic_cast<TTextMonitoringElement*>(&aMonitoringElement);
  if (!text) return;
  const bool parameterMode = text->Mode() == TTextMonitoringElement::TMode::Parameter;
  // Qt does not let the checked button of an exclusive pair be unchecked directly, so of these two
  // calls the one passing true makes the switch. For a parameter element this call leaves the text
  // button checked, and the next one checks the parameter button and thereby clears this one.
  TextRadioButton->setChecked(!parameterMode);
  ParameterRadioButton->setChecked(parameterMode);
  TextEdit->setText(QString::fromStdString(text->Text()));
  ShowNameCheckBox->setChecked(text->ShowName());
  ShowSymbolCheckBox->setChecked(text->ShowSymbol());
  ShowUnitsCheckBox->setChecked(text->ShowUnits());
  ShowDescriptionCheckBox->setChecked(text->ShowDescription());
  SetParameter(text->Parameter());
  // If the loaded mode equals the one already selected, no toggled signal comes, so the controls'
  // states are refreshed here.
  OnIdle();
}

void TTextMonitoringElementCaptionSettingsFrame::SetSettings(TMonitoringElement& aMonitoringElement) {
  auto* text = dynamic_cast<TTextMonitoringElement*>(&aMonitoringElement);
  if (!text) return;
  using TMode = TTextMonitoringElement::TMode;
  // The mode decides nothing about the rest: text, parameter and check boxes are stored in either
  // mode, so the settings of the mode not in use survive and reappear when the user switches back.
  text->SetMode(ParameterRadioButton->isChecked() ? TMode::Parameter : TMode::Text);
  text->SetText(TextEdit->text().toStdString());
  text->SetParameter(FParameter);
  text->SetShowName(ShowNameCheckBox->isChecked());
  text->SetShowSymbol(ShowSymbolCheckBox->isChecked());
  text->SetShowUnits(ShowUnitsCheckBox->isChecked());
  text->SetShowDescription(ShowDescriptionCheckBox->isChecked());
}

// Both states come from the same flag, so the text edit and the group of parameter controls are
// judged against one mode. The radio buttons' captions are passed along as texts, in the current
// language.
void TTextMonitoringElementCaptionSettingsFrame::OnIdle() {
  const bool parameterMode = ParameterRadioButton->isChecked();
  ApplyControlState(TextEdit, CaptionTextState(parameterMode, TextRadioButton->text().toStdString()));
  ApplyControlState({ParameterButton, ShowNameCheckBox, ShowSymbolCheckBox, ShowUnitsCheckBox, ShowDescriptionCheckBox},
                    CaptionParameterState(parameterMode, ParameterRadioButton->text().toStdString()));
}

// The frame's part in the decision about OK: it is judged from the mode and from whether a
// parameter has been chosen. Since one radio button is always checked, "not text" here means the
// same as the parameter mode in OnIdle.
TControlState TTextMonitoringElementCaptionSettingsFrame::SettingsState() const {
  return CaptionSettingsState(!TextRadioButton->isChecked(), FParameter != nullptr);
}

// ---- gauges

TGaugeMonitoringElementSettingsFrame::TGaugeMonitoringElementSettingsFrame(bool aBar, QWidget* aParent)
    : QWidget(aParent), FBar(aBar) {
  setObjectName(aBar ? "TBarMonitoringElementSettingsFrame" : "TArrowMonitoringElementSettingsFrame");
  auto* layout = new QGridLayout(this);
  ParameterLabel = new QLabel(this);
  ParameterButton = new QPushButton(this);
  ParameterButton->setObjectName("ParameterButton");
  MinimumLabel = new QLabel(this);
  MinimumSpinBox = new QDoubleSpinBox(this);
  MinimumSpinBox->setObjectName("MinimumSpinBox");
  MaximumLabel = new QLabel(this);
  MaximumSpinBox = new QDoubleSpinBox(this);
  MaximumSpinBox->setObjectName("MaximumSpinBox");
  for (QDoubleSpinBox* box : {MinimumSpinBox, MaximumSpinBox}) {
    // The limits are those of a 32-bit integer, for real parameters too. Decimals start at 0 and
    // change once AdjustToParameter meets a numeric parameter.
    box->setRange(INT32_MIN, INT32_MAX);
    box->setDecimals(0);
  }
  std::vector<std::pair<QLabel*, QWidget*>> rows{
      {ParameterLabel, ParameterButton}, {MinimumLabel, MinimumSpinBox}, {MaximumLabel, MaximumSpinBox}};
  // The orientation row exists for a bar only. For an arrow the pointer is not assigned, and the
  // other methods test it before use, so it has to start out as null.
  if (aBar) {
    OrientationLabel = new QLabel(this);
    OrientationComboBox = new QComboBox(this);
    OrientationComboBox->setObjectName("OrientationComboBox");
    rows.emplace_back(OrientationLabel, OrientationComboBox);
  }
  int row = 0;
  for (auto [label, control] : rows) {
    layout->addWidget(label, row, 0);
    layout->addWidget(control, row++, 1);
  }
  layout->setRowStretch(row, 1);
  layout->setColumnStretch(1, 1);
  // Fills the orientation list and sets the captions, so it needs the controls above and comes
  // before the signals are connected.
  RetranslateUi();
  if (OrientationComboBox) {
    OrientationComboBox->setCurrentIndex(0);
    connect(OrientationComboBox, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  }
  for (QDoubleSpinBox* box : {MinimumSpinBox, MaximumSpinBox})
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
  connect(ParameterButton, &QPushButton::clicked, this, [this] {
    RunGuarded([this] {
      TParameter* parameter = FParameter;
      if (!PickParameter(parameter)) return;
      SetParameter(parameter);
      // A new parameter can bring other units and another precision, so the bounds' captions and
      // decimals must follow it. The bounds themselves are not taken from the parameter.
      AdjustToParameter(parameter);
    });
  });
}

void TGaugeMonitoringElementSettingsFrame::RetranslateUi() {
  SetAccessibleText(ParameterButton, ParameterText(FParameter));
  // The button is named by the parameter it shows, as every button by its text.
  ParameterLabel->setText(Q(SParameter));
  if (OrientationComboBox) {
    SetAccessibleCaption(OrientationLabel, OrientationComboBox, Q(SOrientation));
    FillItems(OrientationComboBox, {&SHorizontal, &SVertical});
  }
  // Needed after a language change as well, because the captions of the bounds combine a
  // translated word with the parameter's units.
  AdjustToParameter(FParameter);
}

void TGaugeMonitoringElementSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TGaugeMonitoringElementSettingsFrame::SetParameter(TParameter* aParameter) {
  FParameter = aParameter;
  SetAccessibleText(ParameterButton, ParameterText(FParameter));
  Changed();
}

// Loads the parameter, then the bounds, then the orientation of a bar. An element that is not a
// gauge is ignored.
void TGaugeMonitoringElementSettingsFrame::GetSettings(TMonitoringElement& aMonitoringElement) {
  auto* gauge = dynamic_cast<TGaugeMonitoringElement*>(&aMonitoringElement);
  if (!gauge) return;
  SetParameter(gauge->Parameter());
  // The bounds' decimals first, so the values are not rounded to the old ones.
  AdjustToParameter(gauge->Parameter());
  MinimumSpinBox->setValue(gauge->Minimum());
  MaximumSpinBox->setValue(gauge->Maximum());
  if (auto* bar = dynamic_cast<TBarMonitoringElement*>(gauge); bar && OrientationComboBox)
    SelectValue(OrientationComboBox, static_cast<int>(bar->Orientation()));
  AdjustToMonitoringElement(aMonitoringElement);
}

void TGaugeMonitoringElementSettingsFrame::SetSettings(TMonitoringElement& aMonitoringElement) {
  auto* gauge = dynamic_cast<TGaugeMonitoringElement*>(&aMonitoringElement);
  if (!gauge) return;
  gauge->SetParameter(FParameter);
  gauge->SetMinimum(MinimumSpinBox->value());
  gauge->SetMaximum(MaximumSpinBox->value());
  if (auto* bar = dynamic_cast<TBarMonitoringElement*>(gauge); bar && OrientationComboBox)
    bar->SetOrientation(static_cast<TBarMonitoringElement::TOrientation>(OrientationComboBox->currentData().toInt()));
}

// Prepares captions and precision from the element's own parameter without storing it in
// FParameter; the form calls this before it loads the values.
void TGaugeMonitoringElementSettingsFrame::AdjustToMonitoringElement(TMonitoringElement& aMonitoringElement) {
  if (auto* gauge = dynamic_cast<TGaugeMonitoringElement*>(&aMonitoringElement)) AdjustToParameter(gauge->Parameter());
}

// Fits the two bounds to a parameter. For null, or a parameter without the numeric interfaces, the
// casts give null: the captions stay plain and the spin boxes keep their current precision.
void TGaugeMonitoringElementSettingsFrame::AdjustToParameter(TParameter* aParameter) {
  QString minimum = Q(SMinimum), maximum = Q(SMaximum);
  if (auto* numeric = dynamic_cast<INumericParameter*>(aParameter)) {
    const QString units = QString::fromStdString(numeric->GetUnits());
    // Gives, for example, "Minimum (V)" when the units are "V". Passing both arguments in one
    // arg() call keeps a percent sign with a digit inside the units from being taken as a
    // placeholder.
    minimum = QString("%1 (%2)").arg(minimum, units);
    maximum = QString("%1 (%2)").arg(maximum, units);
  }
  SetAccessibleCaption(MinimumLabel, MinimumSpinBox, minimum);
  SetAccessibleCaption(MaximumLabel, MaximumSpinBox, maximum);
  // -1 means that no precision is known. An integer parameter gives 0 decimals; a real one gives
  // its own number limited to 0 to 15, so 20 becomes 15. The real interface is tested last and
  // wins if a parameter has both.
  int decimals = -1;
  if (dynamic_cast<IIntegerParameter*>(aParameter)) decimals = 0;
  if (auto* real = dynamic_cast<IDoubleParameter*>(aParameter)) decimals = std::clamp(real->GetDecimal(), 0, 15);
  if (decimals < 0) return;
  for (QDoubleSpinBox* box : {MinimumSpinBox, MaximumSpinBox}) {
    // Lowering the decimals rounds the value already in the box: 2.75 becomes 3 at 0 decimals and
    // stays 3 when they are raised again. The step is one unit of the last digit, so 2 decimals
    // give 0.01 and 0 decimals give 1.
    box->setDecimals(decimals);
    box->setSingleStep(std::pow(10.0, -decimals));
  }
}

// ---- the form

TMonitoringElementSettingsForm::TMonitoringElementSettingsForm(TMonitoringElement& aElement, int aGridStep,
                                                               QWidget* aParent)
    : TOkCancelDialog(aParent), FElement(aElement) {
  setObjectName("TMonitoringElementSettingsForm");
  setMinimumSize(500, 360);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  TabControl = new QTabWidget(Body());
  TabControl->setObjectName("TabControl");
  layout->addWidget(TabControl);
  CommonSettingsTabItem = new QWidget(TabControl);
  CommonSettingsTabItem->setObjectName("CommonSettingsTabItem");
  auto* grid = new QGridLayout(CommonSettingsTabItem);
  // Creates one labelled row of the common tab and hands the label back through aLabel, so
  // RetranslateUi can caption it later.
  auto spin = [&](const char* aName, QLabel*& aLabel, int aRow) {
    aLabel = new QLabel(CommonSettingsTabItem);
    auto* box = new QSpinBox(CommonSettingsTabItem);
    box->setObjectName(aName);
    box->setRange(0, INT_MAX);
    // A grid step of 0 or less would make the arrows useless, so the step is at least 1.
    box->setSingleStep(std::max(aGridStep, 1));
    grid->addWidget(aLabel, aRow, 0);
    grid->addWidget(box, aRow, 1);
    return box;
  };
  LeftSpinBox = spin("LeftSpinBox", LeftLabel, 0);
  TopSpinBox = spin("TopSpinBox", TopLabel, 1);
  WidthSpinBox = spin("WidthSpinBox", WidthLabel, 2);
  HeightSpinBox = spin("HeightSpinBox", HeightLabel, 3);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  // This tab must be added first: RetranslateUi expects it at index 0 and the special tabs after
  // it. Titles stay empty until then.
  TabControl->addTab(CommonSettingsTabItem, QString());

  // Registers one frame twice, as a widget and through its settings interface, because the form
  // later works with the interface alone. The order of the calls is the order of the tabs.
  // OnChange is set after the frame's construction, so Validate is not triggered by a half-built
  // frame.
  auto addFrame = [this](auto* aFrame) {
    FFrameWidgets.push_back(aFrame);
    FSpecialSettingsFrames.push_back(aFrame);
    TabControl->addTab(aFrame, QString());
    aFrame->OnChange = [this] { Validate(); };
  };
  switch (aElement.Kind()) {
    case TMonitoringElementKind::Text:
      addFrame(new TTextMonitoringElementFontSettingsFrame(TabControl));
      addFrame(new TTextMonitoringElementCaptionSettingsFrame(TabControl));
      break;
    case TMonitoringElementKind::Bar: addFrame(new TBarMonitoringElementSettingsFrame(TabControl)); break;
    case TMonitoringElementKind::Arrow: addFrame(new TArrowMonitoringElementSettingsFrame(TabControl)); break;
  }
  // Lets the frames fit themselves to the element before any value is loaded into them.
  for (IMonitoringElementSettingsFrame* frame : FSpecialSettingsFrames) frame->AdjustToMonitoringElement(aElement);
  // The clamp comes before the rounding so that the result fits an int: 10.6 is shown as 11, -12.4
  // as 0, and 3e10 as INT_MAX.
  LeftSpinBox->setValue(static_cast<int>(std::lround(std::clamp(aElement.Left(), 0.0, double(INT_MAX)))));
  TopSpinBox->setValue(static_cast<int>(std::lround(std::clamp(aElement.Top(), 0.0, double(INT_MAX)))));
  WidthSpinBox->setValue(static_cast<int>(std::lround(std::clamp(aElement.Width(), 0.0, double(INT_MAX)))));
  HeightSpinBox->setValue(static_cast<int>(std::lround(std::clamp(aElement.Height(), 0.0, double(INT_MAX)))));
  for (IMonitoringElementSettingsFrame* frame : FSpecialSettingsFrames) frame->GetSettings(aElement);
  RetranslateUi();
  // Loading may have caused validations with only some of the controls filled. This last one sees
  // the complete state and also covers the case in which loading changed nothing.
  Validate();
}

void TMonitoringElementSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  // The general caption remains for a kind that the switch does not handle.
  const TResourceString* caption = &SElementSettingsCaption;
  const TResourceString* tabs[2] = {nullptr, nullptr};
  switch (FElement.Kind()) {
    case TMonitoringElementKind::Text:
      caption = &STextElementSettingsCaption;
      tabs[0] = &SFontTab;
      tabs[1] = &SCaptionTab;
      break;
    case TMonitoringElementKind::Bar:
      caption = &SBarElementSettingsCaption;
      tabs[0] = &SBarTab;
      break;
    case TMonitoringElementKind::Arrow:
      caption = &SArrowElementSettingsCaption;
      tabs[0] = &SArrowTab;
      break;
  }
  setWindowTitle(Q(*caption));
  TabControl->setTabText(0, Q(SCommonSettingsTab));
  // Entry i belongs to tab i + 1, since tab 0 holds the common settings: for a text element the
  // font title goes to tab 1 and the caption title to tab 2. A gauge leaves the second entry null,
  // and the count test keeps the index within the existing tabs.
  for (int i = 0; i < 2; ++i)
    if (tabs[i] && i + 1 < TabControl->count()) TabControl->setTabText(i + 1, Q(*tabs[i]));
  SetAccessibleCaption(LeftLabel, LeftSpinBox, Q(SLeftIndent));
  SetAccessibleCaption(TopLabel, TopSpinBox, Q(STopIndent));
  SetAccessibleCaption(WidthLabel, WidthSpinBox, Q(SElementWidth));
  SetAccessibleCaption(HeightLabel, HeightSpinBox, Q(SElementHeight));
  LeftSpinBox->setToolTip(Q(SLeftIndentHint));
  TopSpinBox->setToolTip(Q(STopIndentHint));
}

// Runs on a change in any special frame and looks at all of them again, since OK depends on them
// together. Position and size take no part, because their spin boxes already limit the input.
void TMonitoringElementSettingsForm::Validate() {
  std::vector<TControlState> frames;
  for (IMonitoringElementSettingsFrame* frame : FSpecialSettingsFrames) {
    frame->OnIdle();
    frames.push_back(frame->SettingsState());
  }
  // OK answers when every frame accepts its settings; the first refusal is named.
  ApplyControlState(OKButton, AllOf(frames));
}

// The one place where the form writes to the element. Adjust() comes last, so it works on the new
// size and settings rather than on a mixture of old and new.
void TMonitoringElementSettingsForm::Apply() {
  FElement.SetPosition(LeftSpinBox->value(), TopSpinBox->value());
  FElement.SetSize(WidthSpinBox->value(), HeightSpinBox->value());
  for (IMonitoringElementSettingsFrame* frame : FSpecialSettingsFrames) frame->SetSettings(FElement);
  FElement.Adjust();
}

bool ShowMonitoringElementSettingsForm(TMonitoringElement& aMonitoringElement, int aGridStep) {
  // The form holds a reference to the element through the whole modal loop, so the element has to
  // outlive this call.
  TMonitoringElementSettingsForm form(aMonitoringElement, aGridStep, QApplication::activeWindow());
  // The result tells the caller whether the element was written; on false it has not been touched.
  if (form.exec() != QDialog::Accepted) return false;
  form.Apply();
  return true;
}

// Supplies the English counterparts of the strings at the top. Entries are matched by the address
// of the string, so their order here is free.
void RegisterMonitoringElementSettingsFormTexts() {
  AddEnglishResourceStrings({
      {&SElementSettingsCaption, "Monitoring element settings"},
      {&STextElementSettingsCaption, "Text monitoring element settings"},
      {&SBarElementSettingsCaption, "Bar monitoring element settings"},
      {&SArrowElementSettingsCaption, "Arrow monitoring element settings"},
      {&SCommonSettingsTab, "Common settings"},
      {&SLeftIndent, "Left indent"},
      {&STopIndent, "Top indent"},
      {&SElementWidth, "Width"},
      {&SElementHeight, "Height"},
      {&SLeftIndentHint, "Indent from the left border of the form"},
      {&STopIndentHint, "Indent from the top border of the form"},
      {&SFontTab, "Font settings"},
      {&SCaptionTab, "Caption settings"},
      {&SBarTab, "Bar settings"},
      {&SArrowTab, "Arrow settings"},
      {&SFontSize, "Font size"},
      {&SHorizontalAlignment, "Horizontal alignment"},
      {&SVerticalAlignment, "Vertical alignment"},
      {&SBold, "Bold"},
      {&SItalic, "Italic"},
      {&SUnderline, "Underline"},
      {&SCustomColor, "Custom color"},
      {&SFontColor, "Font color"},
      {&SAlignCenter, "Center"},
      {&SAlignLeft, "Left"},
      {&SAlignRight, "Right"},
      {&SPlaceCenter, "Center"},
      {&SPlaceTop, "Top"},
      {&SPlaceBottom, "Bottom"},
      {&SDisplayText, "Display constant text"},
      {&SDisplayValue, "Display parameter value"},
      {&SShowName, "Show parameter name"},
      {&SShowSymbol, "Show parameter symbol"},
      {&SShowUnits, "Show parameter units"},
      {&SShowDescription, "Show parameter description"},
      {&SParameter, "Parameter"},
      {&SMinimum, "Minimum"},
      {&SMaximum, "Maximum"},
      {&SOrientation, "Orientation"},
      {&SHorizontal, "Horizontal"},
      {&SVertical, "Vertical"},
  });
}

}  // namespace km
