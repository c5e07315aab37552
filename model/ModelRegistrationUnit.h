#pragma once
// Registration of the model library: its device, parameter and statistic view classes and the
// English twins of its texts; it makes the foundation's registration first. Every program and
// test main calls the registration of the highest library it links before anything else;
// calling it again does nothing.

namespace km {

void RegisterModelClasses();

}  // namespace km
