// Starts tests/mail/smtp_sink.py (aiosmtpd) under /usr/bin/python3 on a port the
// system picks, and reads back the messages it stored.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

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
  const std::string& Directory() const { return dir_; }
  const std::string& Error() const { return error_; }
  // Waits up to 10 seconds for message N (counted from 1) and reads it.
  bool Read(int n, StoredMessage& message);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_, error_;
};

// A fresh temporary directory (mkdtemp), removed with its files by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string Write(const std::string& name, const std::string& data) const;

 private:
  std::string path_;
};

}  // namespace torvex::testing
