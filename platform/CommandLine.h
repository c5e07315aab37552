#pragma once
// The program's command line, kept once at start so every module sees the same switches.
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

}  // namespace km
