#pragma once

namespace km {

// Registers what the servers and exporters add (after the communication layer's own). Safe to
// call more than once.
void RegisterServersClasses();

}  // namespace km
