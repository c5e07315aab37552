#pragma once
// The dialog that edits one monitoring element: its place and size on the common tab (stepping
// by the window's grid step), and its kind's own settings on the tabs after it, each filled by a
// frame behind IMonitoringElementSettingsFrame. The element changes only on OK; OK is enabled
// while every frame accepts what it holds, checked on every change.
#include "navigation/MonitoringElementSettingsModelUnit.h"
#include "navigation/MonitoringElementUnit.h"
#include "shell/CommonFormsUnit.h"

#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace km {

class TParameter;

// Each operation ignores an element of another kind.
class IMonitoringElementSettingsFrame {
 public:
  virtual ~IMonitoringElementSettingsFrame() = default;
  virtual void GetSettings(TMonitoringElement& aMonitoringElement) = 0;
  virtual void SetSettings(TMonitoringElement& aMonitoringElement) = 0;
  virtual void AdjustToMonitoringElement(TMonitoringElement& aMonitoringElement) = 0;
  virtual void AdjustToParameter(TParameter* aParameter) = 0;
  // Enables and disables the controls for what they hold now.
  virtual void OnIdle() = 0;
  // Whether the settings may be accepted, and if not, what makes them acceptable.
  virtual TControlState SettingsState() const = 0;
  // Called after every change of a control (the dialog checks OK then).
  std::function<void()> OnChange;

 protected:
  void Changed() const {
    if (OnChange) OnChange();
  }
};

class TTextMonitoringElementFontSettingsFrame : public QWidget, public IMonitoringElementSettingsFrame {
 public:
  explicit TTextMonitoringElementFontSettingsFrame(QWidget* aParent = nullptr);
  void GetSettings(TMonitoringElement& aMonitoringElement) override;
  void SetSettings(TMonitoringElement& aMonitoringElement) override;
  void AdjustToMonitoringElement(TMonitoringElement&) override {}
  void AdjustToParameter(TParameter*) override {}
  void OnIdle() override;
  TControlState SettingsState() const override { return {}; }
  uint32_t Color() const { return FColor; }
  void SetColor(uint32_t aColor);

  QLabel* SizeLabel;
  QSpinBox* SizeSpinBox;
  QLabel* HorizontalAlignLabel;
  QComboBox* HorizontalAlignComboBox;
  QLabel* VerticalAlignLabel;
  QComboBox* VerticalAlignComboBox;
  QCheckBox* BoldCheckBox;
  QCheckBox* ItalicCheckBox;
  QCheckBox* UnderlineCheckBox;
  QCheckBox* CustomColorCheckBox;
  QToolButton* ColorButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  uint32_t FColor = 0xFF000000;
};

class TTextMonitoringElementCaptionSettingsFrame : public QWidget, public IMonitoringElementSettingsFrame {
 public:
  explicit TTextMonitoringElementCaptionSettingsFrame(QWidget* aParent = nullptr);
  void GetSettings(TMonitoringElement& aMonitoringElement) override;
  void SetSettings(TMonitoringElement& aMonitoringElement) override;
  void AdjustToMonitoringElement(TMonitoringElement&) override {}
  void AdjustToParameter(TParameter*) override {}
  void OnIdle() override;
  TControlState SettingsState() const override;
  TParameter* Parameter() const { return FParameter; }
  void SetParameter(TParameter* aParameter);

  QRadioButton* TextRadioButton;
  QLineEdit* TextEdit;
  QRadioButton* ParameterRadioButton;
  QPushButton* ParameterButton;
  QCheckBox* ShowNameCheckBox;
  QCheckBox* ShowSymbolCheckBox;
  QCheckBox* ShowUnitsCheckBox;
  QCheckBox* ShowDescriptionCheckBox;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  TParameter* FParameter = nullptr;
};

// The bar's and the arrow's frame: the arrow has no orientation.
class TGaugeMonitoringElementSettingsFrame : public QWidget, public IMonitoringElementSettingsFrame {
 public:
  TGaugeMonitoringElementSettingsFrame(bool aBar, QWidget* aParent);
  void GetSettings(TMonitoringElement& aMonitoringElement) override;
  void SetSettings(TMonitoringElement& aMonitoringElement) override;
  void AdjustToMonitoringElement(TMonitoringElement& aMonitoringElement) override;
  // Labels with the units; decimals and step of a double parameter, whole steps of an integer one.
  void AdjustToParameter(TParameter* aParameter) override;
  void OnIdle() override {}
  TControlState SettingsState() const override { return GaugeSettingsState(FParameter != nullptr); }
  TParameter* Parameter() const { return FParameter; }
  void SetParameter(TParameter* aParameter);

  QLabel* ParameterLabel;
  QPushButton* ParameterButton;
  QLabel* MinimumLabel;
  QDoubleSpinBox* MinimumSpinBox;
  QLabel* MaximumLabel;
  QDoubleSpinBox* MaximumSpinBox;
  QLabel* OrientationLabel = nullptr;
  QComboBox* OrientationComboBox = nullptr;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  bool FBar;
  TParameter* FParameter = nullptr;
};

class TBarMonitoringElementSettingsFrame : public TGaugeMonitoringElementSettingsFrame {
 public:
  explicit TBarMonitoringElementSettingsFrame(QWidget* aParent = nullptr)
      : TGaugeMonitoringElementSettingsFrame(true, aParent) {}
};

class TArrowMonitoringElementSettingsFrame : public TGaugeMonitoringElementSettingsFrame {
 public:
  explicit TArrowMonitoringElementSettingsFrame(QWidget* aParent = nullptr)
      : TGaugeMonitoringElementSettingsFrame(false, aParent) {}
};

class TMonitoringElementSettingsForm : public TOkCancelDialog {
 public:
  // aGridStep: the step of the spin boxes (the window's grid step).
  TMonitoringElementSettingsForm(TMonitoringElement& aElement, int aGridStep, QWidget* aParent = nullptr);
  // Writes the controls into the element and adjusts it (what OK does).
  void Apply();
  // Every frame's idle work, then OK enabled exactly when every frame accepts its settings.
  void Validate();

  QTabWidget* TabControl;
  QWidget* CommonSettingsTabItem;
  QLabel* LeftLabel;
  QSpinBox* LeftSpinBox;
  QLabel* TopLabel;
  QSpinBox* TopSpinBox;
  QLabel* WidthLabel;
  QSpinBox* WidthSpinBox;
  QLabel* HeightLabel;
  QSpinBox* HeightSpinBox;
  std::vector<IMonitoringElementSettingsFrame*> FSpecialSettingsFrames;

 protected:
  void RetranslateUi() override;

 private:
  TMonitoringElement& FElement;
  std::vector<QWidget*> FFrameWidgets;
};

// True on OK (the element has then been changed and adjusted); Cancel changes nothing.
bool ShowMonitoringElementSettingsForm(TMonitoringElement& aMonitoringElement, int aGridStep = 1);

void RegisterMonitoringElementSettingsFormTexts();

}  // namespace km
