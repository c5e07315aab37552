#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "model/FrameFactoryRegistry.h"

namespace km {

namespace {

KM_RESOURCESTRING(SCompleteTerminalSettingsReason, "Заполните настройки интерфейса связи");

TFrameFactoryRegistry<TCommunicationTerminalSettingsFrameFactory>& Factories() {
  static TFrameFactoryRegistry<TCommunicationTerminalSettingsFrameFactory> factories;
  return factories;
}

}  // namespace

TControlState ICommunicationTerminalSettingsFrame::SettingsState() {
  return ControlState(ValidateSettings(), SCompleteTerminalSettingsReason);
}

void RegisterCommunicationTerminalSettingsFrameInterfaceTexts() {
  AddEnglishResourceStrings({{&SCompleteTerminalSettingsReason, "Complete the communication settings"}});
}

void RegisterCommunicationTerminalSettingsFrame(const std::string& aClassName,
                                                TCommunicationTerminalSettingsFrameFactory aFactory) {
  Factories().Register(aClassName, std::move(aFactory));
}

std::unique_ptr<ICommunicationTerminalSettingsFrame> CreateCommunicationTerminalSettingsFrame(
    const TCommunicationTerminalClass& aCommunicationTerminalClass) {
  for (const TCommunicationTerminalClass* c = &aCommunicationTerminalClass; c != nullptr; c = c->ClassParent())
    if (auto factory = Factories().Find(c->ClassName())) return (*factory)(aCommunicationTerminalClass);
  return nullptr;
}

}  // namespace km
