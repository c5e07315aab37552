#pragma once
// Registration of the service core: the English twins of its texts; it makes the registration
// of every library below it first. Calling it again does nothing.

namespace km {

void RegisterServiceClasses();

}  // namespace km
