#pragma once
// The desktop program's whole run, from its switches to the end of its main window, as a function:
// the program's main calls it, and a test calls it in a child process of its own to look at the
// main window the real start made.
#include <functional>

namespace km {

class TMainForm;

// aOnShown, when given, runs once on the main thread right after the main window is shown.
int KavexMeroviaMain(int argc, char** argv, std::function<void(TMainForm&)> aOnShown = {});

}  // namespace km
