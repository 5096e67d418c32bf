/*
 * Runs the scripted server. The constructor binds a listening socket on loopback and starts a
 * thread that accepts one connection, sends the greeting, then answers each CR LF line with the
 * responder's Step or a default reply. That thread writes the recorded commands and message data,
 * so Commands and Data join it before reading them. ScriptedPeer buffers received bytes and hands
 * out whole lines, waiting at most 10 s for more.
 */
#include "tests/mail/scripted_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace torvex::testing {

namespace {
constexpr int kPeerTimeoutMs = 10000;

// PREFIX must be upper case, and s is upper-cased as it is compared, so "ehlo x" matches "EHLO". A
// string shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= s.size() || toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

void ScriptedPeer::Send(const std::vector<std::string>& pieces) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    size_t sent = 0;
    while (sent < pieces[i].size()) {
      ssize_t n = send(fd_, pieces[i].data() + sent, pieces[i].size() - sent, MSG_NOSIGNAL);
      // A failed send abandons the rest of this piece and all later ones. MSG_NOSIGNAL keeps a
      // closed peer from raising SIGPIPE.
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
}

std::string ScriptedPeer::ReadLine() {
  for (;;) {
    size_t end = buffered_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end + 2);
      buffered_.erase(0, end + 2);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    // A timeout, an error or the peer closing all give an empty string, which callers treat as the
    // end of the dialogue. A partial line left in the buffer is not returned.
    if (poll(&p, 1, kPeerTimeoutMs) <= 0) return {};
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return {};
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::string ScriptedPeer::ReadData() {
  std::string data;
  for (;;) {
    std::string line = ReadLine();
    // If the client stops before the lone dot, the lines read so far are returned without it.
    if (line.empty()) return data;
    data += line;
    if (line == ".\r\n") return data;
  }
}

void ScriptedPeer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<std::string> greeting, Responder responder) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Binding with port zero lets the kernel pick a free port, which getsockname then reads back. If
  // any of these calls fails, port_ stays 0.
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listenFd_, 4) == 0 &&
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
  thread_ = std::thread(&ScriptedSmtpServer::Run, this, std::move(greeting), std::move(responder));
}

// Joins first, so the server thread is finished with the listening socket before it is closed.
ScriptedSmtpServer::~ScriptedSmtpServer() {
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::vector<std::string> ScriptedSmtpServer::Commands() {
  if (thread_.joinable()) thread_.join();
  return commands_;
}

std::string ScriptedSmtpServer::Data() {
  if (thread_.joinable()) thread_.join();
  return data_;
}

void ScriptedSmtpServer::Run(std::vector<std::string> greeting, Responder responder) {
  pollfd p{listenFd_, POLLIN, 0};
  // Waits at most 10 s for the client to connect; otherwise the thread ends with nothing recorded.
  if (poll(&p, 1, kPeerTimeoutMs) <= 0) return;
  int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  ScriptedPeer peer(fd);
  peer.Send(greeting);
  for (;;) {
    std::string line = peer.ReadLine();
    if (line.empty()) break;
    commands_.push_back(line);
    bool isData = StartsWithNoCase(line, "DATA");
    // The responder sees each command first. Only when it returns nullopt, or none was given, does
    // the default table below choose the reply.
    std::optional<Step> step = responder ? responder(line) : std::nullopt;
    if (!step) {
      Step usual;
      if (StartsWithNoCase(line, "HELO") || StartsWithNoCase(line, "EHLO"))
        usual.reply = {"250 scripted\r\n"};
      else if (StartsWithNoCase(line, "MAIL") || StartsWithNoCase(line, "RCPT"))
        usual.reply = {"250 OK\r\n"};
      else if (isData)
        usual.reply = {"354 go ahead\r\n"};
      else if (StartsWithNoCase(line, "QUIT"))
        usual = Step{{"221 bye\r\n"}, true};
      else
        usual.reply = {"500 unknown\r\n"};
      step = usual;
    }
    peer.Send(step->reply);
    if (step->closeAfter) break;
    // The stall comes after the reply and before the next read, so the client sees its reply and
    // then silence.
    if (step->stallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step->stallMs));
    // The data is read only when the reply to DATA starts with 354, so a responder that refuses
    // DATA keeps the server in command mode. After the data, the responder is asked again with "."
    // and by default answers 250.
    if (isData && !step->reply.empty() && step->reply[0].rfind("354", 0) == 0) {
      data_ = peer.ReadData();
      std::optional<Step> end = responder ? responder(".") : std::nullopt;
      if (!end) end = Step{{"250 accepted\r\n"}};
      peer.Send(end->reply);
      if (end->closeAfter) break;
    }
  }
  peer.Close();
}

}  // namespace torvex::testing
