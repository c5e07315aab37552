#pragma once
// The formats frames of the autoreport settings dialog: a group of one check box per export
// format of the window kind.
#include "statistics/WindowAutoreportUnit.h"
#include "statistics/ui/AutoreportSettingsFrameInterfaceUnit.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;

namespace km {

class TAutoreportFormatsFrame : public QWidget, public IAutoreportSettingsFrame {
 public:
  void GetSettings(const TAutoreport& aAutoreport) override;
  void SetSettings(TAutoreport& aAutoreport) const override;
  bool ValidateSettings() const override;
  QWidget* Widget() override { return this; }
  // The check box of a format ("JPGCheckBox" …); nullptr for a format the kind has not.
  QCheckBox* FormatCheckBox(TAutoreportFormat aFormat) const;

  // Called when a check box changes.
  std::function<void()> OnChange;

  QGroupBox* FormatsGroupBox;

 protected:
  // One check box per format of the window kind, in the kind's order.
  TAutoreportFormatsFrame(const char* aClassName, TAttachableFrameKind aKind, QWidget* aParent);
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  TAttachableFrameKind FKind;
  std::vector<TAutoreportFormatItem> FFormats;
  std::vector<QCheckBox*> FCheckBoxes;
};

class TChartStatisticAutoreportSettingsFrame : public TAutoreportFormatsFrame {
 public:
  explicit TChartStatisticAutoreportSettingsFrame(QWidget* aParent = nullptr);
};
class TGridStatisticAutoreportSettingsFrame : public TAutoreportFormatsFrame {
 public:
  explicit TGridStatisticAutoreportSettingsFrame(QWidget* aParent = nullptr);
};
class TSummaryStatisticAutoreportSettingsFrame : public TAutoreportFormatsFrame {
 public:
  explicit TSummaryStatisticAutoreportSettingsFrame(QWidget* aParent = nullptr);
};
class TJournalAutoreportSettingsFrame : public TAutoreportFormatsFrame {
 public:
  explicit TJournalAutoreportSettingsFrame(QWidget* aParent = nullptr);
};

// The frame of the autoreport's kind; nullptr for an autoreport of no window kind.
TAutoreportFormatsFrame* CreateAutoreportSettingsFrame(const TAutoreport& aAutoreport, QWidget* aParent);

}  // namespace km
