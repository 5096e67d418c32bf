// The file the running code was loaded from.
#pragma once
#include <string>

namespace platform {

// Full path of the program file, or of the shared library when this code was
// loaded as one.
std::string OwnModulePath();

}  // namespace platform
