#pragma once
// The edit dialog of a calculated view: the editor frame with OK while the formula calculates.
#include "shell/CommonFormsUnit.h"

#include <vector>

namespace km {

class TParameter;
class TStatisticView;
class TStatisticViewSettingsFrame;

class TStatisticViewSettingsForm : public TOkCancelDialog {
 public:
  explicit TStatisticViewSettingsForm(const std::vector<const TParameter*>& aParameters, QWidget* aParent = nullptr);
  void UpdateState();

  TStatisticViewSettingsFrame* StatisticViewSettingsFrame;

 protected:
  void RetranslateUi() override;
};

// True on OK, the view changed; Cancel leaves it as it was.
bool EditStatisticView(TStatisticView& aStatisticView, const std::vector<const TParameter*>& aParameters);

}  // namespace km
