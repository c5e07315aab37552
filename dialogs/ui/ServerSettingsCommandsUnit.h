#pragma once
// The settings commands of the configuration menu: the notification clients, the MQTT export,
// the web, TCP and OPC servers and the backup schedule. Each shows its dialog and, on OK, saves
// the object's file and journals the change with the logged-in user.
#include <string>

namespace km {

// "Внимание! В данный момент программа используется в качестве OPC-сервера. ..." when OPC
// server objects are alive; Yes asks their clients to disconnect.
void AskOPCClientsShutdown();
// The failure after OK of a server configured active that does not listen; empty when none.
std::string WebServerSettingsFailure();
std::string TCPServerSettingsFailure();

void RegisterServerSettingsCommands();

}  // namespace km
