/*
 * Starts a Python SMTP sink as a child process and reads back what it stored. Start makes a
 * temporary directory, spawns python3 with the script and that directory, and waits up to 15 s for
 * a first line "PORT n" on the child's stdout. Read polls for message n's .eml file, then parses
 * its .meta file into envelope, headers and parts, loading each part's data from its own file.
 * Stop sends SIGTERM, then SIGKILL after about two seconds, and the destructor calls it.
 */
#include "tests/mail/sink_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace torvex::testing {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// False when PATH does not exist (yet), which the polling below relies on.
bool ReadFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  data = s.str();
  return true;
}

}  // namespace

// The first header whose name matches, ignoring case, wins. An absent header and an empty one both
// give "".
std::string StoredMessage::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (Lower(k) == Lower(name)) return v;
  return {};
}

int StoredMessage::HeaderCount(const std::string& name) const {
  int n = 0;
  for (const auto& h : headers) n += Lower(h.first) == Lower(name);
  return n;
}

SinkProcess::~SinkProcess() { Stop(); }  // dir_ goes after the sink has ended

bool SinkProcess::Start(bool rawOnly) {
  try {
    // A failure to create the temporary directory is reported through error_ rather than thrown
    // on.
    dir_.emplace("torvex-mail");
  } catch (const std::runtime_error& e) {
    error_ = e.what();
    return false;
  }
  int out[2];
  if (pipe(out) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::string script = std::string(TORVEX_SOURCE_DIR) + "/tests/mail/smtp_sink.py";
  std::vector<std::string> args = {"/usr/bin/python3", script, dir_->path().string()};
  if (rawOnly) args.push_back("--raw-only");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to the pipe's write end, the child's copy of the read end is closed,
  // and its stdin reads /dev/null.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end right away, so the read below sees end-of-file once the child
  // exits or closes stdout.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    error_ = std::string("cannot start /usr/bin/python3: ") + strerror(rc);
    return false;
  }
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Reads until a newline arrives, the 15 s run out or the pipe closes. left is recomputed each
  // round, so the total wait stays within the deadline.
  while (line.find('\n') == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    pollfd p{out[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char buf[128];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // Any other first line, including an empty one after a timeout, is reported together with the
  // text read, and the child is stopped.
  if (line.rfind("PORT ", 0) != 0) {
    error_ = "the SMTP sink did not start (python3-aiosmtpd missing?): " + line;
    Stop();
    return false;
  }
  // The port is parsed with atoi after "PORT ". A non-number gives 0, which makes Start return
  // false.
  port_ = atoi(line.c_str() + 5);
  return port_ > 0;
}

void SinkProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Polls for exit up to 100 times at 20 ms, about 2 s in all, before escalating to SIGKILL and a
  // blocking wait.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool SinkProcess::Read(int n, StoredMessage& message) {
  if (!dir_) return false;
  std::string base = (dir_->path() / std::to_string(n)).string();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Retries every 10 ms for up to 10 s until file n.eml can be opened.
  while (!ReadFile(base + ".eml", message.raw)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string meta;
  if (!ReadFile(base + ".meta", meta)) return true;  // raw-only sink
  std::istringstream lines(meta);
  std::string line;
  while (std::getline(lines, line)) {
    auto value = [&](size_t at) { return line.substr(at); };
    if (line.rfind("mail-from: ", 0) == 0) {
      message.mailFrom = value(11);
    } else if (line.rfind("rcpt-to: ", 0) == 0) {
      message.rcptTo.push_back(value(9));
    } else if (line.rfind("header: ", 0) == 0) {
      std::string h = value(8);
      // A header line is split at the first ": ". A line without one becomes a name with an empty
      // value.
      size_t colon = h.find(": ");
      message.headers.emplace_back(h.substr(0, colon),
                                   colon == std::string::npos ? "" : h.substr(colon + 2));
    } else if (line.rfind("part: ", 0) == 0) {
      std::istringstream f(value(6));
      int index;
      StoredMessage::Part part;
      // A part line holds the index, content type and charset as single words, then the rest of
      // the line, with leading spaces skipped, as the file name. For example, "part: 2 text/plain
      // utf-8 a b.txt" gives index 2, file name "a b.txt" and data from the .part2 file.
      f >> index >> part.contentType >> part.charset;
      std::getline(f >> std::ws, part.fileName);
      ReadFile(base + ".part" + std::to_string(index), part.data);
      message.parts.push_back(part);
    }
  }
  return true;
}

}  // namespace torvex::testing
