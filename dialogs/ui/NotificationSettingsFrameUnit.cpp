/*
 * Keeps the registry from which a notification kind's settings page is created, and has a page
 * renew its texts when the language changes.
 */
#include "dialogs/ui/NotificationSettingsFrameUnit.h"

#include <QEvent>

#include <utility>
#include <vector>

namespace km {

namespace {

// The static is built on the first call, so even a registration during static initialization finds
// the vector ready.
std::vector<std::pair<TGUID, TNotificationSettingsFrameFactory>>& Factories() {
  static std::vector<std::pair<TGUID, TNotificationSettingsFrameFactory>> factories;
  return factories;
}

}  // namespace

void TNotificationSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void RegisterNotificationSettingsFrame(const TGUID& aKind, TNotificationSettingsFrameFactory aFactory) {
  Factories().emplace_back(aKind, std::move(aFactory));
}

TNotificationSettingsFrame* CreateNotificationSettingsFrame(const TGUID& aKind, QWidget* aParent) {
  for (const auto& [kind, factory] : Factories())
    if (kind == aKind) return factory(aParent);
  return nullptr;
}

}  // namespace km
