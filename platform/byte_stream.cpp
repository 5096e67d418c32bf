/*
 * Wraps a POSIX descriptor. Read waits with poll when a read time-out is set and retries
 * interrupted calls; Write loops until every byte is out; Close releases the descriptor only when
 * it is owned.
 */
#include "platform/byte_stream.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace platform {

FdStream::FdStream(int fd, bool owned) : fd_(fd), owned_(owned) {}

FdStream::~FdStream() { Close(); }

long FdStream::Read(void* buf, size_t n) {
  if (fd_ < 0) return -1;
  if (n == 0) return 0;
  for (;;) {
    if (readTimeoutMs_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, readTimeoutMs_);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      // A time-out returns -1, the same as a failure, so callers cannot tell the two apart.
      if (r == 0) return -1;  // nothing arrived in time
    }
    ssize_t got = read(fd_, buf, n);
    if (got < 0 && errno == EINTR) continue;
    // End of input returns 0.
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

bool FdStream::Write(const void* buf, size_t n) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t put = write(fd_, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

void FdStream::Close() {
  if (owned_ && fd_ >= 0) close(fd_);
  // Set to -1 even when not owned, so later reads and writes fail at once.
  fd_ = -1;
}

// With SIGPIPE ignored, writing to a closed pipe makes write fail and Write return false, rather
// than the signal ending the process.
void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
