#pragma once
// What the maker's USB and Bluetooth LE frames share: the eight-digit tech number from the
// barcode sticker, marked red while too short and dark goldenrod while another device uses it.
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace km {

class TKavexTechNumberSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass& aCommunicationTerminalClass) override;

  // The mark, while the number is shown.
  void TechNumberEditChangeTracking();

  QLabel* TechNumberLabel;
  QLineEdit* TechNumberEdit;
  QLabel* TechNumberExistsHintLabel;

 protected:
  // aFrameClass: the USB or the Bluetooth LE terminal.
  TKavexTechNumberSettingsFrame(const TCommunicationTerminalClass& aFrameClass, QWidget* aParent);
  void RetranslateUi() override;
  // A picked instrument's number, then the callback.
  void Picked(const TFoundDeviceSelected& aCallback, const std::string& aName, const std::string& aTechNumber);

  QVBoxLayout* FLayout;
  const TCommunicationTerminalClass& FFrameClass;
  std::vector<std::string> FRestrictedTechNumbers;
};

}  // namespace km
