// A scripted SMTP peer on 127.0.0.1 for what a real server will not do on
// request: replies split over packets, refusals, silence, a dropped line. It
// accepts one connection and records every command and the message data.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvex::testing {

// The server's side of one connection (used on the server thread).
class ScriptedPeer {
 public:
  explicit ScriptedPeer(int fd) : fd_(fd) {}
  // One write per piece, with a short pause between pieces so that each
  // arrives as a packet of its own.
  void Send(const std::vector<std::string>& pieces);
  void Send(const std::string& text) { Send(std::vector<std::string>{text}); }
  // The next line with its CR LF; "" when the client closed or 10 s passed.
  std::string ReadLine();
  // The message data up to and including CR LF "." CR LF, as sent (stuffed).
  std::string ReadData();
  void Close();

 private:
  int fd_;
  std::string buffered_;
};

// What the server does for one command; nullopt from a responder means the
// usual reply.
struct Step {
  std::vector<std::string> reply;  // pieces; empty = no reply at all
  bool closeAfter = false;         // close the connection after replying
  int stallMs = 0;                 // read nothing for this long after replying
};
using Responder = std::function<std::optional<Step>(const std::string& command)>;

class ScriptedSmtpServer {
 public:
  // GREETING pieces are sent on connect. RESPONDER picks the replies; the
  // message data is answered as the command ".".
  explicit ScriptedSmtpServer(std::vector<std::string> greeting = {"220 scripted ready\r\n"},
                              Responder responder = nullptr);
  ~ScriptedSmtpServer();
  int Port() const { return port_; }
  // Waits for the dialogue to end and returns what the client sent.
  std::vector<std::string> Commands();
  std::string Data();

 private:
  void Run(std::vector<std::string> greeting, Responder responder);
  int listenFd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> commands_;
  std::string data_;
};

}  // namespace torvex::testing
