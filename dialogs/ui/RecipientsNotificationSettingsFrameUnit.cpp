/*
 * Lets the user tick which recipient lists a notification goes to, with one shared frame for
 * e-mail, SMS, Telegram and Viber. The four derived frames differ in the notification identifier
 * and in the client whose lists they offer. Those lists are copied once, during construction, and
 * from then on the frame works on its rows and the parallel FLists. GetSettings ticks the rows
 * from a notification, SetSettings writes the ticked ones back, and SettingsState demands at least
 * one tick. The registration routine ties each identifier to the factory of its frame.
 */
#include "dialogs/ui/RecipientsNotificationSettingsFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberClientUnit.h"
#include "notify/ViberNotificationUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(STickRecipientsListReason, "Отметьте хотя бы один список получателей");

// The client's lists, read under its lock; none without a client.
template <class TClient, class TLists>
std::vector<std::pair<TGUID, std::string>> ListsOf(const std::shared_ptr<TClient>& aClient, TLists aLists) {
  // Copies identifiers and descriptions, so the frame needs neither the lock nor the client's list
  // objects afterwards. Lists added to the client later do not appear in a frame that is already
  // open.
  std::vector<std::pair<TGUID, std::string>> lists;
  if (!aClient) return lists;
  // Locking goes through the client, so the null check has to come first. The lock is held until
  // the copy is complete.
  std::lock_guard lock(aClient->Monitor());
  for (const auto& list : aLists(*aClient)) lists.emplace_back(list->GUID(), list->Description());
  return lists;
}

}  // namespace

TRecipientsNotificationSettingsFrame::TRecipientsNotificationSettingsFrame(
    QWidget* aParent, const TGUID& aKind, const std::vector<std::pair<TGUID, std::string>>& aLists)
    : TNotificationSettingsFrame(aParent), FKind(aKind) {
  auto* layout = new QVBoxLayout(this);
  RecipientsListsLabel = new QLabel(this);
  RecipientsListsListBox = new QListWidget(this);
  layout->addWidget(RecipientsListsLabel);
  layout->addWidget(RecipientsListsListBox, 1);
  for (const auto& [guid, description] : aLists) {
    auto* item = new QListWidgetItem(QString::fromStdString(description), RecipientsListsListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    // FLists[i] is the identifier of row i. GetSettings and SetSettings rely on this, so the rows
    // must not be sorted, inserted or removed without doing the same to FLists.
    FLists.push_back(guid);
  }
  // Connected after the rows are filled, because setting flags and check states also raises
  // itemChanged and would report changes during construction.
  connect(RecipientsListsListBox, &QListWidget::itemChanged, this, [this] { Changed(); });
  TRecipientsNotificationSettingsFrame::RetranslateUi();
}

void TRecipientsNotificationSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(RecipientsListsLabel, RecipientsListsListBox,
                       QString::fromStdString(LoadResString(SRecipientsListsLabel)));
}

void TRecipientsNotificationSettingsFrame::GetSettings(const TNotification& aNotification) {
  auto* rule = dynamic_cast<const TRecipientsNotification*>(&aNotification);
  // A notification of another type or identifier is ignored and the ticks stay as they are. The
  // identifier is compared as well because the cast accepts any recipients notification, so an SMS
  // one would otherwise pass in the e-mail frame.
  if (!rule || aNotification.Identifier() != FKind) return;
  const auto& chosen = rule->NotificationRecipientsLists();
  for (int i = 0; i < RecipientsListsListBox->count(); ++i) {
    const bool checked = std::find(chosen.begin(), chosen.end(), FLists[i]) != chosen.end();
    // Rows that are not chosen are unticked explicitly, so ticks from an earlier notification do
    // not remain. A row whose state changes raises itemChanged and so calls Changed.
    RecipientsListsListBox->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TRecipientsNotificationSettingsFrame::SetSettings(TNotification& aNotification) const {
  auto* rule = dynamic_cast<TRecipientsNotification*>(&aNotification);
  if (!rule || aNotification.Identifier() != FKind) return;
  // The choice is rebuilt from nothing in row order. Without the clear, repeated calls would
  // append the same identifiers again; an identifier with no row in this frame is not carried
  // over.
  rule->NotificationRecipientsLists().clear();
  for (int i = 0; i < RecipientsListsListBox->count(); ++i)
    if (RecipientsListsListBox->item(i)->checkState() == Qt::Checked)
      rule->NotificationRecipientsLists().push_back(FLists[i]);
}

// Takes its answer from SettingsState, so the check and the reason shown to the user cannot
// disagree.
bool TRecipientsNotificationSettingsFrame::ValidateSettings() const { return SettingsState().Enabled; }

TControlState TRecipientsNotificationSettingsFrame::SettingsState() const {
  // Stays false when there are no rows, so a frame without a client or without lists does not
  // validate.
  bool any = false;
  for (int i = 0; i < RecipientsListsListBox->count(); ++i)
    any = any || RecipientsListsListBox->item(i)->checkState() == Qt::Checked;
  return ControlState(any, STickRecipientsListReason);
}

// ListsOf takes an accessor because the clients name their lists differently:
// EmailRecipientsLists, SMSRecipientsLists or RecipientsLists. The lambda returns auto&, so the
// client's own container is walked under the lock and is not copied first.
TEmailNotificationSettingsFrame::TEmailNotificationSettingsFrame(QWidget* aParent)
    : TRecipientsNotificationSettingsFrame(
          aParent, TEmailNotification::ClassIdentifier(),
          ListsOf(
              GlobalSMTPClient(), [](const TSMTPClient& aClient) -> auto& { return aClient.EmailRecipientsLists; })) {
  setObjectName("TEmailNotificationSettingsFrame");
}

TSMSNotificationSettingsFrame::TSMSNotificationSettingsFrame(QWidget* aParent)
    : TRecipientsNotificationSettingsFrame(
          aParent, TSMSNotification::ClassIdentifier(),
          ListsOf(
              GlobalGSMClient(), [](const TGSMClient& aClient) -> auto& { return aClient.SMSRecipientsLists; })) {
  setObjectName("TSMSNotificationSettingsFrame");
}

TTelegramNotificationSettingsFrame::TTelegramNotificationSettingsFrame(QWidget* aParent)
    : TRecipientsNotificationSettingsFrame(aParent, TTelegramNotification::ClassIdentifier(),
                                           ListsOf(
                                               GlobalTelegramClient(), [](const TTelegramClient& aClient) -> auto& {
                                                 return aClient.RecipientsLists;
                                               })) {
  setObjectName("TTelegramNotificationSettingsFrame");
}

TViberNotificationSettingsFrame::TViberNotificationSettingsFrame(QWidget* aParent)
    : TRecipientsNotificationSettingsFrame(
          aParent, TViberNotification::ClassIdentifier(),
          ListsOf(
              GlobalViberClient(), [](const TViberClient& aClient) -> auto& { return aClient.RecipientsLists; })) {
  setObjectName("TViberNotificationSettingsFrame");
}

// The identifier given here must be the one the frame passes to its base constructor, otherwise
// GetSettings and SetSettings would ignore the notification the frame was created for.
void RegisterRecipientsNotificationSettingsFrames() {
  AddEnglishResourceStrings({{&STickRecipientsListReason, "Tick at least one recipient list"}});
  RegisterNotificationSettingsFrame(TEmailNotification::ClassIdentifier(),
                                    [](QWidget* aParent) { return new TEmailNotificationSettingsFrame(aParent); });
  RegisterNotificationSettingsFrame(TSMSNotification::ClassIdentifier(),
                                    [](QWidget* aParent) { return new TSMSNotificationSettingsFrame(aParent); });
  RegisterNotificationSettingsFrame(TTelegramNotification::ClassIdentifier(),
                                    [](QWidget* aParent) { return new TTelegramNotificationSettingsFrame(aParent); });
  RegisterNotificationSettingsFrame(TViberNotification::ClassIdentifier(),
                                    [](QWidget* aParent) { return new TViberNotificationSettingsFrame(aParent); });
}

}  // namespace km
