// Starts tests/mail/smtp_sink.py (aiosmtpd) under /usr/bin/python3 on a port the
// system picks, and reads back the messages it stored.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace torvex::testing {

struct StoredMessage {
  std::string raw;                         // as received
  std::string mailFrom;
  std::vector<std::string> rcptTo;
  std::vector<std::pair<std::string, std::string>> headers;  // top level, in order
  struct Part {
    std::string contentType, charset, fileName;
    std::string data;                      // decoded
  };
  std::vector<Part> parts;
  // The first header named NAME (any case), or "" when none.
  std::string Header(const std::string& name) const;
  int HeaderCount(const std::string& name) const;
};

class SinkProcess {
 public:
  SinkProcess() = default;
  ~SinkProcess();
  SinkProcess(const SinkProcess&) = delete;
  SinkProcess& operator=(const SinkProcess&) = delete;

  // False (with Error()) when the server did not come up within 15 seconds.
  bool Start(bool rawOnly = false);
  void Stop();
  int Port() const { return port_; }
  std::string Directory() const { return dir_ ? dir_->path().string() : std::string(); }
  const std::string& Error() const { return error_; }
  // Waits up to 10 seconds for message N (counted from 1) and reads it.
  bool Read(int n, StoredMessage& message);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::optional<torvex_test::TempDir> dir_;  // where the sink stores what it receives
  std::string error_;
};

}  // namespace torvex::testing
