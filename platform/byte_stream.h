// Raw byte streams over file descriptors (the standard input and output of a
// CGI process): no buffering, no character or line-end translation.
#pragma once
#include <cstddef>

namespace platform {

class FdStream {
 public:
  // Wraps FD; an owned descriptor is closed by Close and by the destructor.
  FdStream(int fd, bool owned);
  ~FdStream();
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  static int StandardInput() { return 0; }
  static int StandardOutput() { return 1; }

  // Up to N bytes: the count read, 0 at the end of the input, -1 on an error or
  // when no byte arrived within the read time-out.
  long Read(void* buf, size_t n);
  // All N bytes, repeating partial writes; false on an error (a closed pipe too).
  bool Write(const void* buf, size_t n);
  // Closes an owned descriptor; errors are ignored.
  void Close();
  int Handle() const { return fd_; }

  // How long Read waits for the first byte (milliseconds; negative: no limit).
  void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }

 private:
  int fd_;
  bool owned_;
  int readTimeoutMs_ = 60000;
};

// A write to a pipe whose reader has gone fails with an error instead of
// killing the process.
void IgnoreBrokenPipe();

}  // namespace platform
