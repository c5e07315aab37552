#pragma once
// The small modal dialogs the statistics windows and a few other places share: a colour picker,
// two-number dialogs (export size, Y-axis bounds), the ordering of a list, a time span, and the
// file choosers with the default-extension rule; the time of day is the shell's TInputTimeForm,
// which the operator dialogs use too. Main thread only.
#include "shell/CommonFormsUnit.h"
#include "shell/ListOrderingUnit.h"

#include <QFileDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QListWidget;
class QSlider;
class QSpinBox;
class QToolButton;

namespace km {

// ---- colour

class TPickColorForm : public TOkCancelDialog {
 public:
  TPickColorForm(const std::string& aPrompt, uint32_t aColor, QWidget* aParent = nullptr);
  // ARGB, alpha always FF.
  uint32_t Color() const;
  void SetColor(uint32_t aColor);

  QLabel* TextLabel;
  QWidget* ColorPanel;
  QLabel* RedLabel;
  QLabel* GreenLabel;
  QLabel* BlueLabel;
  QSpinBox* RedSpinBox;
  QSpinBox* GreenSpinBox;
  QSpinBox* BlueSpinBox;
  QFrame* ColorBox;

 protected:
  void RetranslateUi() override;

 private:
  void ShowColor();
};

bool PickColor(const std::string& aPrompt, uint32_t& aColor);

// ---- two numbers

class TEditTwoNumbersForm : public TOkCancelDialog {
 public:
  // Integers in [aMinimum, aMaximum] with aDecimals < 0, else numbers with that many decimals.
  TEditTwoNumbersForm(int aDecimals, double aMinimum, double aMaximum, QWidget* aParent = nullptr);

  QLabel* FirstNumberLabel;
  QDoubleSpinBox* FirstNumberSpinBox;
  QLabel* SecondNumberLabel;
  QDoubleSpinBox* SecondNumberSpinBox;

  // Which pair of texts the dialog shows.
  enum class TKind { ExportSize, YBoundaries };
  void SetKind(TKind aKind);

 protected:
  void RetranslateUi() override;

 private:
  TKind FKind = TKind::ExportSize;
};

// Width and height of a saved chart, each kept within 1 … 16384.
bool EditExportSize(int32_t& aWidth, int32_t& aHeight);
bool EditYBoundaries(double& aMinimum, double& aMaximum, int aDecimals);

// ---- ordering

class TListBoxOrderingForm : public TOkCancelDialog {
 public:
  TListBoxOrderingForm(const std::string& aCaption, const std::vector<TOrderingItem>& aItems,
                       QWidget* aParent = nullptr);
  std::vector<TOrderingItem> Items() const;
  void MoveSelected(int aDelta);

  QListWidget* ListBox;
  QToolButton* MoveUpSpeedButton;
  QToolButton* MoveDownSpeedButton;

 protected:
  void RetranslateUi() override;

 private:
  std::vector<TOrderingItem> FItems;
};

bool ExecuteListBoxOrdering(const std::string& aCaption, std::vector<TOrderingItem>& aItems);

// ---- time span

class TInputTimeSpanForm : public TOkCancelDialog {
 public:
  TInputTimeSpanForm(const std::string& aCaption, const std::string& aPrompt, int64_t aSpanMs,
                     QWidget* aParent = nullptr);
  int64_t SpanMs() const;

  QLabel* PromptLabel;
  QSpinBox* TimeSpanValueSpinBox;
  QComboBox* TimeSpanUnitsComboBox;

 protected:
  void RetranslateUi() override;
};

bool InputTimeSpan(const std::string& aCaption, const std::string& aPrompt, int64_t& aSpanMs);

// ---- file choosers

enum TFileDialogOption : unsigned { fdoOverwritePrompt = 1, fdoEnableSizing = 2 };

// A chooser owned by the active window (or the application), not shown yet. aFilter as
// "description|patterns|…".
QFileDialog* CreateOpenDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              unsigned aOptions = 0);
// The same for saving, with the default extension of the filter's last pattern, following the
// file type the user picks.
QFileDialog* CreateSaveDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              unsigned aOptions = 0);
// The default extension a save chooser made by CreateSaveDialog holds now.
std::string SaveDialogDefaultExtension(const QFileDialog& aDialog);
// The chosen name with the default extension applied; empty when cancelled.
std::string SaveDialogFileName(const QFileDialog& aDialog);

// The chosen file's name, empty when cancelled; aFileName (when not empty) is proposed.
std::string ExecuteOpenDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              const std::string& aFileName = {}, unsigned aOptions = 0);
std::string ExecuteSaveDialog(const std::string& aTitle, const std::string& aFilter, const std::string& aInitialDir,
                              const std::string& aFileName = {}, unsigned aOptions = 0);

}  // namespace km
