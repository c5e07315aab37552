#pragma once
// The pages of the kinds that send to chosen recipient lists of their client (e-mail, SMS,
// Telegram, Viber): a check list of the client's lists, at least one to be ticked.
#include "dialogs/ui/NotificationSettingsFrameUnit.h"

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;

namespace km {

class TRecipientsNotificationSettingsFrame : public TNotificationSettingsFrame {
 public:
  // The rule's kind and its client's lists (GUID and description), in the client's order.
  TRecipientsNotificationSettingsFrame(QWidget* aParent, const TGUID& aKind,
                                       const std::vector<std::pair<TGUID, std::string>>& aLists);

  void GetSettings(const TNotification& aNotification) override;
  void SetSettings(TNotification& aNotification) const override;
  void ApplyRestrictions(const TNotification&) override {}
  bool ValidateSettings() const override;
  TControlState SettingsState() const override;

  QLabel* RecipientsListsLabel;
  QListWidget* RecipientsListsListBox;

 protected:
  void RetranslateUi() override;

 private:
  TGUID FKind;
  std::vector<TGUID> FLists;
};

class TEmailNotificationSettingsFrame : public TRecipientsNotificationSettingsFrame {
 public:
  explicit TEmailNotificationSettingsFrame(QWidget* aParent);
};

class TSMSNotificationSettingsFrame : public TRecipientsNotificationSettingsFrame {
 public:
  explicit TSMSNotificationSettingsFrame(QWidget* aParent);
};

class TTelegramNotificationSettingsFrame : public TRecipientsNotificationSettingsFrame {
 public:
  explicit TTelegramNotificationSettingsFrame(QWidget* aParent);
};

class TViberNotificationSettingsFrame : public TRecipientsNotificationSettingsFrame {
 public:
  explicit TViberNotificationSettingsFrame(QWidget* aParent);
};

}  // namespace km
