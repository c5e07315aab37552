#pragma once
// Where the system keeps its configuration: the common application-data folder plus
// "kavexmerovia", or the program's folder plus "kavexmerovia" with the "portable" switch.
#include <string>

namespace km {

// $XDG_DATA_HOME when set, else /var/lib when writable, else ~/.local/share.
std::string CommonAppDataFolder();

// The configuration folder, created on demand. Honours the "portable" switch.
std::string ConfigurationDirectory();

// A sub-folder of the configuration folder, created on demand.
std::string ConfigurationSubdirectory(const std::string& name);

// Creates a folder and its missing parents; throws std::runtime_error on failure.
void ForceDirectories(const std::string& path);

// Joins two path pieces with one separator.
std::string IncludeTrailingPathDelimiter(const std::string& path);

}  // namespace km
