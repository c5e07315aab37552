#pragma once
// The program's command line, kept once at start so every module sees the same switches.
#include <optional>
#include <string>
#include <vector>

namespace km {

// Stores argv; call once from main() before anything reads the configuration folder.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> args);
const std::vector<std::string>& CommandLineArguments();

// True when a switch is given as "-name" or "/name", compared without regard to case.
bool FindCmdLineSwitch(const std::string& name);
bool FindCmdLineSwitch(const std::vector<std::string>& args, const std::string& name);

// The value of a long option given as "--name=value" or as "--name value" (aLongName with its
// dashes, in this case only); nothing when it is not given.
std::optional<std::string> FindCmdLineValue(const std::vector<std::string>& args, const std::string& aLongName);
std::optional<std::string> FindCmdLineValue(const std::string& aLongName);

}  // namespace km
