// Locks shared by threads of one process.
#pragma once
#include <mutex>

namespace platform {

// A lock the same thread may take again (the old critical section).
using RecursiveLock = std::recursive_mutex;

}  // namespace platform
