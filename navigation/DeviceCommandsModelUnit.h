#pragma once
// What the device commands of a devices-tree window do apart from their windows: the questions
// and adjustments of a terminal change, the removal of a device for good, and the recalculation
// of its calculated parameters behind a progress window. Started on the main thread; the
// operator is asked through the dialogs given (the registered ones in the program).
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/ResourceString.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace km {

// ---- terminal change

// What a terminal change adjusts on its device besides the terminal.
struct TCommunicationTerminalAdjustments {
  // The device's tech number becomes the terminal's.
  bool TakeTechNumber = false;
  // The poll period becomes the class's minimum for the terminal's class.
  bool RaisePollPeriod = false;
  // Every measurement is written to the database.
  bool WriteEveryMeasurement = false;
  bool operator==(const TCommunicationTerminalAdjustments&) const = default;
};

// The questions of putting aTerminal on aDevice, asked in order: the tech number, the poll
// period, writing every measurement, then the OPC server. A No (Cancel) to one of the first three
// only leaves its adjustment out, and a Yes (OK) to one raises when the logged user may not edit
// devices' common settings. Nothing when the OPC question was not answered Yes.
std::optional<TCommunicationTerminalAdjustments> AskCommunicationTerminalAdjustments(
    const TDevice& aDevice, const ICommunicationTerminal& aTerminal, IUserDialogs& aDialogs);

// The change once the terminal dialog gave aTerminal: the questions, then under the device's
// monitor the adjustments and the terminal; the device's file, its windows, the caches of a data
// source's clients, the journal and the MQTT message. False (the device untouched) when declined.
bool ChangeCommunicationTerminal(TDevice& aDevice, ICommunicationTerminalRef aTerminal, IUserDialogs& aDialogs);

// ---- deletion

// The data-source question for a device others read through it; true to go on (always for a
// device nobody reads through).
bool ConfirmDataSourceDeletion(const TDevice& aDevice, IUserDialogs& aDialogs);

// Takes aDevice out of the system for good, without waiting for any thread: out of the global
// list and every window (which save themselves), its settings and per-user window files, the
// journal entry. Then, on a thread of its own, a background operation of the device is stopped,
// whoever is inside its monitor is waited for, its database is closed and its file deleted, and
// the device is freed once the last thread holding it lets it go.
void DeleteDeviceForever(TDeviceRef aDevice);

// ---- recalculation

// Today from 00:00:00.000 to 23:59:59.000 local time, at aNow (UTC Unix milliseconds).
std::pair<int64_t, int64_t> TodayPeriod(int64_t aNow);

// Recalculates aDevice's calculated parameters over the period on a thread of its own, behind a
// cancellable progress window of the dialogs; the end (completion, interruption or failure) is
// told once on the main thread.
void StartRecalculation(TDeviceRef aDevice, int64_t aStart, int64_t aEnd);

// ---- background threads of the commands

// Runs aWork on a thread of its own; an exception it ends with goes to AnonymousThreadTerminated.
void StartAnonymousThread(std::function<void()> aWork);
// Whether every thread started so far has ended, waiting at most aTimeout.
bool WaitForAnonymousThreads(std::chrono::milliseconds aTimeout);

void RegisterDeviceCommandsModelTexts();

KM_RESOURCESTRING_EXTERN(SDataSourceDeletionQuestion);
KM_RESOURCESTRING_EXTERN(STechNumberQuestion);
KM_RESOURCESTRING_EXTERN(SPollPeriodWarning);
KM_RESOURCESTRING_EXTERN(SEveryMeasurementWarning);
KM_RESOURCESTRING_EXTERN(SOPCServerQuestion);
KM_RESOURCESTRING_EXTERN(SMQTTExportMessage);
KM_RESOURCESTRING_EXTERN(SRecalculationPeriodText);
KM_RESOURCESTRING_EXTERN(SRecalculationProgress);
KM_RESOURCESTRING_EXTERN(SRecalculationInterrupted);
KM_RESOURCESTRING_EXTERN(SRecalculationCompleted);

}  // namespace km
