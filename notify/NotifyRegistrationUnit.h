#pragma once
// Registration of the notifications library: its notification kinds, in the order the settings
// dialog lists them, and the English twins of its texts; it makes the communication layer's
// registration first. Calling it again does nothing.

namespace km {

void RegisterNotifyClasses();

}  // namespace km
