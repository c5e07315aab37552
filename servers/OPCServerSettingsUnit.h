#pragma once
// The four switches of the OPC server and their file "opcserver.ini". Every OPC object reads the
// switch it needs at each call, so a change reaches every client with its next call.
#include <string>

namespace km {

struct TOPCServerSettings {
  bool DA2Active = false;
  bool HDAActive = false;
  bool AEActive = false;
  // Private security: with at least one user defined, clients log on and see what the user may.
  bool SPActive = true;

  // Fills the record from the file; a missing file, section or key, or a value that is no
  // integer ("0x" for hexadecimal), keeps the default. Any other integer than 0 is true.
  void LoadOPCServerSettings();
  // Rewrites the file with the four keys; raises when it cannot be written.
  void SaveOPCServerSettings() const;
  // "opcserver.ini" in the configuration folder.
  static std::string OPCServerSettingsConfigFile();

  friend bool operator==(const TOPCServerSettings&, const TOPCServerSettings&) = default;
};

// The process-wide switches, loaded at start before the first OPC call can be served.
TOPCServerSettings OPCServerSettings();
void SetOPCServerSettings(const TOPCServerSettings& aSettings);
// Loads the file into the process-wide switches.
void LoadOPCServerSettings();

}  // namespace km
