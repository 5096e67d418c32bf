// The end of the current process.
#pragma once

namespace platform {

// Flushes the standard streams, then ends the process with CODE at once (no
// static destructors, no further handlers).
[[noreturn]] void EndProcess(int code);

}  // namespace platform
