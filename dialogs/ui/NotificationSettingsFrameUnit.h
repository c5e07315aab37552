#pragma once
// The widget side of a notification kind's page in the rule dialog, and the registry through
// which the dialog finds the page of a rule's kind (kinds without settings register none).
#include "base/GUID.h"
#include "dialogs/NotificationSettingsFrameInterfaceUnit.h"

#include <QWidget>

#include <functional>

namespace km {

class TNotificationSettingsFrame : public QWidget, public INotificationSettingsFrame {
 public:
  explicit TNotificationSettingsFrame(QWidget* aParent) : QWidget(aParent) {}

 protected:
  void changeEvent(QEvent* aEvent) override;
  virtual void RetranslateUi() = 0;
};

using TNotificationSettingsFrameFactory = std::function<TNotificationSettingsFrame*(QWidget* aParent)>;

// The page of the kind with that identifier (registration time only).
void RegisterNotificationSettingsFrame(const TGUID& aKind, TNotificationSettingsFrameFactory aFactory);
// A new page for the kind, owned by aParent; null when the kind has none.
TNotificationSettingsFrame* CreateNotificationSettingsFrame(const TGUID& aKind, QWidget* aParent);

}  // namespace km
