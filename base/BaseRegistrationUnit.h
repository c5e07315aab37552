#pragma once
// Registration of the foundation library: the texts of its modules. Every program and test
// main calls its libraries' Register…Classes() before anything else (see the model's and the
// communication library's calls, which make this one); calling it again does nothing.

namespace km {

void RegisterBaseClasses();

}  // namespace km
