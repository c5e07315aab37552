#pragma once
// The modal dialog that hosts the schedule-list frame under a caption the caller chooses.
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "shell/CommonFormsUnit.h"

namespace km {

class TSchedulesSettingsForm : public TOkCancelDialog {
 public:
  explicit TSchedulesSettingsForm(QWidget* aParent = nullptr);
  TSchedulesSettingsFrame* SchedulesSettingsFrame;

 protected:
  void RetranslateUi() override;
};

// The frame on copies of the list under aCaption; on OK the list is replaced by the edited
// schedules and the result is true, otherwise the list is untouched.
bool ShowSchedulesSettingsForm(const std::string& aCaption, TSchedules& aSchedules);

}  // namespace km
