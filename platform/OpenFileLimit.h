#pragma once
// The soft limit of open files a program starts with (1024 in a desktop session and for a
// service) is far below what a thousand devices hold open: three files each (a database, its log
// and its shared memory) beside every socket. The hard limit is the program's to take.
#include <string>

namespace km {

// Raises the soft limit to the hard one; an empty text when it is done or nothing was to do,
// else why it could not be raised.
std::string RaiseOpenFileLimit();

}  // namespace km
