#pragma once
// Registration of the instruments library: the English twins of its texts and, as they are
// built, the instrument classes; it makes the communication library's registration first.
// Calling it again does nothing.

namespace km {

void RegisterInstrumentsClasses();

}  // namespace km
