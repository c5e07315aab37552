/*
 * Shows a small window of stacked rows and disables the other visible top-level windows while it
 * is up. The constructor records each window it disables, and Finish, called by the owner or at
 * the latest by the destructor, enables just those again. Cancel ends nothing by itself: it raises
 * a flag and runs a callback, and the operation has to react to one of them.
 */
#include "shell/ProgressFormUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SProgressCancel, "Отмена");

constexpr int kRowHeight = 40;
constexpr int kClientWidth = 320;

}  // namespace

TProgressForm::TProgressForm(QWidget* aOwner, const std::string& aCaption, const std::string& aLabel, int aMaxProgress,
                             bool aCancellable, std::function<void()> aCancelCallback)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FCancelCallback(std::move(aCancelCallback)) {
  // A window of its own, not a child of aOwner: disabling the other windows must not disable it.
  setObjectName("TProgressForm");
  setWindowTitle(QString::fromStdString(aCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  TextLabel = new QLabel(QString::fromStdString(aLabel), this);
  TextLabel->setAlignment(Qt::AlignCenter);
  TextLabel->setWordWrap(true);
  AniIndicator = new QProgressBar(this);
  AniIndicator->setRange(0, 0);  // Qt's busy indicator
  AniIndicator->setTextVisible(false);
  ProgressBar = new QProgressBar(this);
  // A negative maximum is cut to 0, but the bar is hidden in that case. A maximum of exactly 0
  // shows the bar with the range 0 to 0, which Qt draws as busy.
  ProgressBar->setRange(0, std::max(aMaxProgress, 0));
  // A bar with a maximum starts at nought: unset, it shows nothing and counts the first step from -1.
  ProgressBar->setValue(0);
  CancelButton = new QPushButton(this);
  for (QWidget* w : {static_cast<QWidget*>(TextLabel), static_cast<QWidget*>(AniIndicator),
                     static_cast<QWidget*>(ProgressBar), static_cast<QWidget*>(CancelButton)}) {
    w->setFixedHeight(kRowHeight);
    layout->addWidget(w);
  }
  AniIndicator->setVisible(aMaxProgress < 0);
  ProgressBar->setVisible(aMaxProgress >= 0);
  CancelButton->setVisible(aCancellable || static_cast<bool>(FCancelCallback));
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  RetranslateUi();
  FitHeight();

  if (aOwner) {
    const QRect owner = aOwner->window()->frameGeometry();
    // FitHeight has to run first, as rect() gives half the window's own size here. For an owner
    // centred at 800, 450 and a window of 320 by 120, rect().center() is 159, 59 and the window
    // goes to 641, 391.
    move(owner.center() - rect().center());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  // Windows that are already disabled are left out of the list, so they stay disabled when this
  // one finishes. With two progress windows up, the second disables the first and gives it back at
  // its own end.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isEnabled()) {
      w->setEnabled(false);
      FDisabledWindowList.emplace_back(w);
    }
}

TProgressForm::~TProgressForm() { Finish(); }

// May be called more than once: the cleared list keeps the destructor from enabling windows that
// another progress window has disabled in the meantime. The QPointers turn null for windows
// destroyed while the operation ran.
void TProgressForm::Finish() {
  hide();
  for (const QPointer<QWidget>& w : FDisabledWindowList)
    if (w) w->setEnabled(true);
  FDisabledWindowList.clear();
}

// Counts the shown rows: label, indicator and Cancel give 3 * 40 = 120. It asks isHidden, not
// isVisible, because the constructor calls it before show(), when no child counts as visible yet.
void TProgressForm::FitHeight() {
  int height = 0;
  for (QWidget* w : {static_cast<QWidget*>(TextLabel), static_cast<QWidget*>(AniIndicator),
                     static_cast<QWidget*>(ProgressBar), static_cast<QWidget*>(CancelButton)})
    if (!w->isHidden()) height += kRowHeight;
  setFixedSize(kClientWidth, height);
}

void TProgressForm::RetranslateUi() {
  SetAccessibleText(CancelButton, QString::fromStdString(LoadResString(SProgressCancel)));
}

void TProgressForm::changeEvent(QEvent* aEvent) {
  // Only the button is translated again; the title and the label came as finished texts from the
  // caller.
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

void TProgressForm::UpdateProgress(const std::string& aLabel, int aCurrentProgress) {
  TextLabel->setText(QString::fromStdString(aLabel));
  ProgressBar->setValue(aCurrentProgress);
}

void TProgressForm::UpdateIndicator(const std::string& aLabel) { TextLabel->setText(QString::fromStdString(aLabel)); }

void TProgressForm::ReinitializeIndicator(const std::string& aLabel, int aMaxProgress) {
  TextLabel->setText(QString::fromStdString(aLabel));
  AniIndicator->hide();
  ProgressBar->show();
  ProgressBar->setRange(0, std::max(aMaxProgress, 0));
  ProgressBar->setValue(0);
  FitHeight();
}

// Qt ignores a value beyond the maximum instead of cutting it down: at 95 of 100, a step of 10
// leaves the bar at 95.
void TProgressForm::IncrementProgress(int aIncrement) { ProgressBar->setValue(ProgressBar->value() + aIncrement); }

void TProgressForm::Cancel() {
  // Set before the callback runs, so a callback that asks Cancelled already gets true.
  FCancelled = true;
  if (FCancelCallback) RunGuarded(FCancelCallback);
}

void TProgressForm::closeEvent(QCloseEvent* aEvent) {
  // Only the operation that made the window ends it.
  aEvent->ignore();
}

void TProgressForm::reject() {
  // Escape answers Cancel when Cancel is offered, and never closes the window.
  if (!CancelButton->isHidden()) Cancel();
}

std::shared_ptr<IProgressForm> CreateQtProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                    int aMaxProgress, bool aCancellable,
                                                    std::function<void()> aCancelCallback) {
  auto* form = new TProgressForm(QApplication::activeWindow(), aCaption, aLabel, aMaxProgress, aCancellable,
                                 std::move(aCancelCallback));
  return std::shared_ptr<IProgressForm>(form, [](IProgressForm* aForm) {
    IMainThreadDispatcher& main = MainThread();
    // A worker that drops the last reference does not wait for the deletion. Unless Finish ran
    // earlier, the window stays up, with the others disabled, until the main thread reaches the
    // queued call.
    if (main.IsMainThread())
      delete aForm;
    else
      main.Queue([aForm] { delete aForm; });
  });
}

void RegisterProgressFormTexts() { AddEnglishResourceStrings({{&SProgressCancel, "Cancel"}}); }

}  // namespace km
