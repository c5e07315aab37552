#pragma once
// What the main window's status bar shows, as a function of the system's state alone: the last
// journal event, the marks of unviewed warnings and errors, of notifications under way and of
// listening servers with their hints, and the lasting mark of a journal that is not kept. The
// window gathers the state and puts the result on its widgets; nothing here touches a widget.
#include "model/JournalUnit.h"

#include <optional>
#include <string>

namespace km {

struct TStatusServerState {
  bool Listening = false;
  int Port = 0;
  // Requests being answered now.
  int Tasks = 0;
};

struct TStatusBarState {
  std::optional<TJournalEntry> LastEvent;
  bool UnviewedWarnings = false;
  bool UnviewedErrors = false;
  // Why the journal is not kept; empty while it is.
  std::string JournalError;
  // Notifications under way, by kind.
  int Email = 0, Sound = 0, SMS = 0, Telegram = 0, Viber = 0;
  // Automatic backups running.
  int Autobackup = 0;
  TStatusServerState WebServer, TCPServer, PushedJSONServer;
  // OPC server objects that clients hold.
  int OPCServerObjects = 0;
};

struct TStatusMark {
  bool Visible = false;
  std::string Hint;
  // A server answering a request now.
  bool Busy = false;
  // The picture of the common image list the mark shows; -1: the mark is drawn as text.
  int ImageIndex = -1;
};

struct TStatusBarContent {
  // One line: the entry's text with its severity mark.
  std::string LastEvent;
  TStatusMark Email, Sound, SMS, Telegram, Viber;
  TStatusMark Autobackup;
  TStatusMark WebServer, TCPServer, PushedJSONServer;
  TStatusMark OPCServer;
  TStatusMark JournalWarning, JournalError;
  // Its text is "the journal is not kept", its hint the reason.
  TStatusMark JournalNotKept;
  std::string JournalNotKeptText;
};

// In the current language.
TStatusBarContent StatusBarContent(const TStatusBarState& aState);
// The status text of an entry: its text, and the severity mark in parentheses.
std::string JournalEntryText(const TJournalEntry& aEntry);

}  // namespace km
