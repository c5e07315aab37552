#pragma once
// Registration of the communication library: its device and terminal classes, the English twins
// of its texts, and the loader through which the model recreates a device's terminal from its
// file; it makes the model's registration first. Calling it again does nothing.

namespace km {

void RegisterCommClasses();

}  // namespace km
