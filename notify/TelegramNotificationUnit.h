#pragma once
// The notification kind that sends the e-mail body as a message to every chat of the chosen
// Telegram recipient lists.
#include "notify/MessengerNotificationUnit.h"

namespace km {

class TTelegramNotification : public TMessengerNotification {
 public:
  explicit TTelegramNotification(TDevice* aOwner) : TMessengerNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TTelegramNotification>(aOwner);
  }

 protected:
  std::shared_ptr<TMessengerClient> Client() const override;
};

}  // namespace km
