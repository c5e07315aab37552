// The main window's status bar: the last journal event, the marks of notifications under way,
// of the servers and of the journal's state, and the lists a double click shows.
#include "base/WholeSecondsUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/OPCServerHookUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/text/QtTextUnit.h"
#include "shell/StatusBarUnit.h"

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>

namespace km {

namespace {

KM_RESOURCESTRING(SReceivedData, "Принятые данные");
KM_RESOURCESTRING(SLastEvents, "Последние 100 событий");
KM_RESOURCESTRING(SLastWarnings, "Последние 100 предупреждений");
KM_RESOURCESTRING(SLastErrors, "Последние 100 ошибок");

// The last events, warnings and errors kept: as many as the lists' titles say.
constexpr size_t kLastEventsLimit = 100;
// The last event stands at the trailing edge; a text too long for it loses its end, not its
// beginning, and says so with an ellipsis (the whole text is the label's hint).
class TLastEventLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
  }
};

}  // namespace

void TMainForm::CreateStatusBar() {
  LastEventLabel = new TLastEventLabel(this);
  LastEventLabel->setObjectName("LastEventLabel");
  JournalErrorLabel = new QLabel(this);
  JournalErrorLabel->setObjectName("JournalErrorLabel");
  JournalErrorLabel->setStyleSheet("QLabel { color: white; background: #b00020; padding: 0 6px; font-weight: bold; }");
  JournalErrorLabel->hide();
  // The marks show 16 x 16 pictures of the common list (UpdateStatusBar puts them on).
  auto mark = [this](const char* aName) {
    auto* label = new QLabel(this);
    label->setObjectName(aName);
    label->setContentsMargins(2, 0, 2, 0);
    label->hide();
    return label;
  };
  EmailImage = mark("EmailImage");
  SoundImage = mark("SoundImage");
  SMSImage = mark("SMSImage");
  TelegramImage = mark("TelegramImage");
  ViberImage = mark("ViberImage");
  WebServerImage = mark("WebServerImage");
  TCPServerImage = mark("TCPServerImage");
  KavexPassiveJSONUDPServerImage = mark("KavexPassiveJSONUDPServerImage");
  OPCServerImage = mark("OPCServerImage");
  AutobackupActiveImage = mark("AutobackupActiveImage");
  JournalWarningImage = mark("JournalWarningImage");
  JournalErrorImage = mark("JournalErrorImage");
  LastEventLabelColorAnimation = new QVariantAnimation(this);
  LastEventLabelColorAnimation->setObjectName("LastEventLabelColorAnimation");
  LastEventLabelColorAnimation->setStartValue(QColor(0x9A, 0xCD, 0x32));
  LastEventLabelColorAnimation->setEndValue(QColor(Qt::black));
  LastEventLabelColorAnimation->setDuration(1000);
  connect(LastEventLabelColorAnimation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& aValue) { SetLastEventColor(aValue.value<QColor>()); });
  LastEventLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LastEventLabel->setMinimumWidth(1);
  for (QLabel* image : {SoundImage, EmailImage, SMSImage}) statusBar()->addWidget(image);
  statusBar()->addWidget(LastEventLabel, 1);
  for (QLabel* image : {WebServerImage, AutobackupActiveImage, TCPServerImage, TelegramImage, ViberImage,
                        KavexPassiveJSONUDPServerImage, OPCServerImage})
    statusBar()->addPermanentWidget(image);
  statusBar()->addPermanentWidget(JournalWarningImage);
  statusBar()->addPermanentWidget(JournalErrorImage);
  statusBar()->addPermanentWidget(JournalErrorLabel);
  // A double click lists the last events, warnings or errors.
  for (QLabel* label : {LastEventLabel, JournalWarningImage, JournalErrorImage, KavexPassiveJSONUDPServerImage})
    label->installEventFilter(this);
}

void TMainForm::JournalEvent(const TJournalEntry& aEntry) {
  FLastEvents.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Warning) FLastWarnings.push_back(aEntry);
  if (aEntry.Severity == TJournalEntry::TSeverity::Error) FLastErrors.push_back(aEntry);
  for (auto* list : {&FLastEvents, &FLastWarnings, &FLastErrors})
    while (list->size() > kLastEventsLimit) list->pop_front();
  UpdateStatusBar();
  // Yellow-green at once: the animation's first step waits for its timer.
  LastEventLabelColorAnimation->stop();
  SetLastEventColor(LastEventLabelColorAnimation->startValue().value<QColor>());
  LastEventLabelColorAnimation->start();
}

std::string TMainForm::TakeJournalListText(TJournalList aList) {
  std::deque<TJournalEntry>& list = aList == TJournalList::Events     ? FLastEvents
                                    : aList == TJournalList::Warnings ? FLastWarnings
                                                                      : FLastErrors;
  std::string text;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int64_t seconds = RoundMsToSeconds(it->Timestamp);
    text += "[" + QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString("dd.MM.yyyy HH:mm:ss").toStdString() +
            "] " + JournalEntryText(*it) + "\r\n";
  }
  if (aList != TJournalList::Events) list.clear();
  UpdateStatusBar();
  return text;
}

void TMainForm::SetLastEventColor(const QColor& aColor) {
  QPalette palette = LastEventLabel->palette();
  palette.setColor(QPalette::WindowText, aColor);
  LastEventLabel->setPalette(palette);
}

void TMainForm::ShowJournalError(const std::string& aText) {
  // The reason is long (a path); the indicator stays short and tells it on hover.
  FJournalError = aText;
  UpdateStatusBar();
}

TStatusBarState TMainForm::StatusBarState() const {
  TStatusBarState state;
  if (!FLastEvents.empty()) state.LastEvent = FLastEvents.back();
  state.UnviewedWarnings = !FLastWarnings.empty();
  state.UnviewedErrors = !FLastErrors.empty();
  state.JournalError = FJournalError;
  state.Email = FEmailCounter;
  state.Sound = FSoundCounter;
  state.SMS = FSMSCounter;
  state.Telegram = FTelegramCounter;
  state.Viber = FViberCounter;
  state.Autobackup = FAutobackupCounter;
  if (GlobalWebServer && GlobalWebServer->Listening())
    state.WebServer = {true, static_cast<int>(GlobalWebServer->ListeningPort())};
  if (GlobalTCPServer && GlobalTCPServer->Listening())
    state.TCPServer = {true, static_cast<int>(GlobalTCPServer->ListeningPort())};
  if (KavexPassiveJSONUDPServer && KavexPassiveJSONUDPServer->Active())
    state.PushedJSONServer = {true, static_cast<int>(KavexPassiveJSONUDPServer->DefaultPort())};
  state.TCPServer.Tasks = FTCPServerCounter;
  state.WebServer.Tasks = FWebServerCounter;
  state.PushedJSONServer.Tasks = FPassiveJSONCounter;
  state.OPCServerObjects = static_cast<int>(XMVOPCCOMServers().size());
  return state;
}

void TMainForm::WebServerSynchronizeStart() {
  ++FWebServerCounter;
  UpdateStatusBar();
}

void TMainForm::WebServerSynchronizeEnd() {
  FWebServerCounter = std::max(FWebServerCounter - 1, 0);
  UpdateStatusBar();
}

void TMainForm::UpdateStatusBar() {
  const TStatusBarContent content = StatusBarContent(StatusBarState());
  LastEventLabel->setText(Q(content.LastEvent));
  LastEventLabel->setToolTip(Q(content.LastEvent));
  auto show = [](QLabel* aLabel, const TStatusMark& aMark) {
    aLabel->setVisible(aMark.Visible);
    aLabel->setToolTip(Q(aMark.Hint));
    if (aMark.ImageIndex < 0) return;
    // A busy server changes its picture; the others are put on once.
    if (aLabel->property("ImageIndex").toInt() != aMark.ImageIndex || aLabel->pixmap().isNull()) {
      aLabel->setPixmap(CommonImage(aMark.ImageIndex).pixmap(16, 16));
      aLabel->setProperty("ImageIndex", aMark.ImageIndex);
    }
  };
  show(EmailImage, content.Email);
  show(SoundImage, content.Sound);
  show(SMSImage, content.SMS);
  show(TelegramImage, content.Telegram);
  show(ViberImage, content.Viber);
  show(AutobackupActiveImage, content.Autobackup);
  show(JournalWarningImage, content.JournalWarning);
  show(JournalErrorImage, content.JournalError);
  show(WebServerImage, content.WebServer);
  show(TCPServerImage, content.TCPServer);
  show(KavexPassiveJSONUDPServerImage, content.PushedJSONServer);
  show(OPCServerImage, content.OPCServer);
  show(JournalErrorLabel, content.JournalNotKept);
  if (content.JournalNotKept.Visible) JournalErrorLabel->setText(Q(content.JournalNotKeptText));
}

std::unique_ptr<TMemoForm> TMainForm::ReceivedDataForm() {
  // The store copies its documents under its lock; the window is made after it let go.
  const std::string text = KavexPassiveJSONReceivedText();
  return std::make_unique<TMemoForm>(LoadResString(SReceivedData), text, false, this);
}

// A double click on the pushed-data mark shows the received data; on the last event, the
// warnings' or the errors' mark, their list.
bool TMainForm::StatusBarDoubleClick(QObject* aWatched) {
  if (aWatched == KavexPassiveJSONUDPServerImage) {
    ReceivedDataForm()->exec();
    return true;
  }
  TJournalList list = TJournalList::Events;
  const TResourceString* title = &SLastEvents;
  if (aWatched == JournalWarningImage) {
    list = TJournalList::Warnings;
    title = &SLastWarnings;
  } else if (aWatched == JournalErrorImage) {
    list = TJournalList::Errors;
    title = &SLastErrors;
  } else if (aWatched != LastEventLabel) {
    return false;
  }
  const std::string text = TakeJournalListText(list);
  ShowMemo(LoadResString(*title), text, false);
  return true;
}

void RegisterMainFormStatusBarTexts() {
  AddEnglishResourceStrings({
      {&SReceivedData, "Received data"},
      {&SLastEvents, "Last 100 events"},
      {&SLastWarnings, "Last 100 warnings"},
      {&SLastErrors, "Last 100 errors"},
  });
}

}  // namespace km
