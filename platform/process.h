// The end of the current process.
#pragma once
#include <string>
#include <vector>

namespace platform {

// Flushes the standard streams, then ends the process with CODE at once (no
// static destructors, no further handlers).
[[noreturn]] void EndProcess(int code);

// The command-line arguments of the running program, without the program name.
std::vector<std::string> ProgramArguments();

}  // namespace platform
