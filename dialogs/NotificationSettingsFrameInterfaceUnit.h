#pragma once
// The page a notification kind with settings of its own adds to the rule dialog. The page is a
// widget of the Qt layer; the dialog sees only this.
#include "base/ControlStateUnit.h"

#include <functional>

namespace km {

class TNotification;

class INotificationSettingsFrame {
 public:
  virtual ~INotificationSettingsFrame() = default;
  // Shows the kind's settings of the rule; a rule of another kind is ignored.
  virtual void GetSettings(const TNotification& aNotification) = 0;
  // Writes what the page shows into the rule; a rule of another kind is ignored.
  virtual void SetSettings(TNotification& aNotification) const = 0;
  // Enables or disables the page's controls for the rule.
  virtual void ApplyRestrictions(const TNotification& aNotification) = 0;
  // True when the page's values may be accepted.
  virtual bool ValidateSettings() const = 0;
  // ValidateSettings with what makes the page's values acceptable, which the hints of the
  // dialog's disabled OK and Test show.
  virtual TControlState SettingsState() const = 0;
  // Called after every change the operator makes on the page, so the dialog validates again.
  std::function<void()> OnChange;

 protected:
  void Changed() const {
    if (OnChange) OnChange();
  }
};

}  // namespace km
