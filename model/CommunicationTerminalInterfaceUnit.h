#pragma once
// What the model knows of a device's link. The terminals themselves live in the communication
// layer, above the model: a device holds its terminal through this interface and recreates it
// from its file through the loader that layer installs when it starts.
#include <functional>
#include <memory>
#include <string>

namespace km {

class TMemIniFile;

class ICommunicationTerminal {
 public:
  virtual ~ICommunicationTerminal() = default;
  virtual void Save(TMemIniFile& aIniFile, const std::string& aSection) const = 0;
  virtual void Load(const TMemIniFile& aIniFile, const std::string& aSection) = 0;
  // The same on a file opened in memory; Save writes the file back.
  virtual void Save(const std::string& aFile, const std::string& aSection) const = 0;
  virtual void Load(const std::string& aFile, const std::string& aSection) = 0;
  // "[" + kind name + "]" followed by the settings the kind shows.
  virtual std::string Description() const = 0;
};

// Terminals are shared: a poll keeps its own reference while a dialog replaces the device's.
using ICommunicationTerminalRef = std::shared_ptr<ICommunicationTerminal>;

// Recreates a terminal from a section: the class named by its "Terminal" key, or the terminal
// that stands for no link.
using TCommunicationTerminalLoader =
    std::function<ICommunicationTerminalRef(const TMemIniFile& aIniFile, const std::string& aSection)>;

// Installed once at start by the communication layer (tests may install their own).
void SetCommunicationTerminalLoader(TCommunicationTerminalLoader aLoader);
// Through the installed loader; nullptr when none is installed (a build without terminals).
ICommunicationTerminalRef LoadCommunicationTerminal(const TMemIniFile& aIniFile, const std::string& aSection);

}  // namespace km
