#pragma once
// The notification kind that plays the sound client's sound on this computer, on the calling
// (polling) thread; a return to normal plays the same sound. It has no settings of its own.
#include "notify/NotificationUnit.h"

#include <memory>

namespace km {

class TSoundNotification : public TNotification {
 public:
  explicit TSoundNotification(TDevice* aOwner) : TNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TSoundNotification>(aOwner);
  }

  void Notify(TNotificationType aNotificationType) override;
};

}  // namespace km
