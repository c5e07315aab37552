#pragma once
// The notification kind that starts a program of the operator's choice when its rule fires,
// handing it one argument: a fixed text, or a JSON document describing the rule's events. The
// program is started without a shell, so whatever devices put into the document (names, values,
// texts) reaches it as data inside that one argument and is never run. A path that is no program
// (a page, a sound, a picture) is a document: the desktop's opener opens it, without argument.
#include "notify/NotificationUnit.h"

#include <memory>
#include <string>

namespace km {

class TCommandLineNotification : public TNotification {
 public:
  explicit TCommandLineNotification(TDevice* aOwner) : TNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TCommandLineNotification>(aOwner);
  }

  // Settings. Hiding the window starts the program in a session of its own with its standard
  // streams on /dev/null, so no terminal is attached or opened for it; otherwise it inherits
  // the caller's terminal and streams.
  const std::string& CommandLine() const { return FCommandLine; }
  void SetCommandLine(std::string aValue) { FCommandLine = std::move(aValue); }
  bool JSONArgument() const { return FJSONArgument; }
  void SetJSONArgument(bool aValue) { FJSONArgument = aValue; }
  const std::string& UserArgument() const { return FUserArgument; }
  void SetUserArgument(std::string aValue) { FUserArgument = std::move(aValue); }
  bool HideWindow() const { return FHideWindow; }
  void SetHideWindow(bool aValue) { FHideWindow = aValue; }

  // Starts the program, or the opener of the document, on the calling thread; neither is waited
  // for (a test waits a while for the opener's answer).
  void Notify(TNotificationType aNotificationType) override;
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TNotificationRule& aSource) override;

  // The JSON event document as compact text; the test document leaves out the live texts.
  std::string EventsDocument() const;
  std::string TestEventsDocument() const;

 private:
  std::string Document(bool aTest) const;
  void RunCommand(const std::string& aArgument, bool aTest) const;
  void OpenDocument(const std::string& aDocument, bool aTest) const;

  std::string FCommandLine;
  bool FJSONArgument = false;
  std::string FUserArgument;
  bool FHideWindow = false;
};

}  // namespace km
