#pragma once
// Registration of the desktop layer: the English twins of its texts and everything below it.
// The Qt implementations of the core's interfaces (dispatcher, dialogs, progress window) need the
// application object and are installed by InstallQtServices once it exists.
#include <memory>

namespace km {

class TQtMainThreadDispatcher;

void RegisterShellClasses();
// Installs the Qt main-thread dispatcher, message boxes and progress window; returns the
// dispatcher. UninstallQtServices puts the headless ones back before the application goes.
std::shared_ptr<TQtMainThreadDispatcher> InstallQtServices();
void UninstallQtServices();

}  // namespace km
