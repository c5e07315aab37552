/*
 * Keeps one frame factory per terminal class name and builds a frame by climbing from a class to
 * its ancestors until a name has a factory.
 */
#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"

#include "comm/CommunicationTerminalUnit.h"
#include "model/FrameFactoryRegistry.h"

namespace km {

namespace {

// The static local is built on first call, so other units can register even during their own
// static initialisation.
TFrameFactoryRegistry<TCommunicationTerminalSettingsFrameFactory>& Factories() {
  static TFrameFactoryRegistry<TCommunicationTerminalSettingsFrameFactory> factories;
  return factories;
}

}  // namespace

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
