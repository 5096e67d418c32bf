// TCustomCGISocket: the socket component base. It starts the socket library and
// offers address resolution, sending, receiving, a polite close and the texts of
// the socket error numbers. It never raises on network failures: each one is
// recorded in LastError and told to OnSocketError.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/component.h"
#include "platform/message_queue.h"
#include "platform/socket.h"

namespace torvex {

// SocketState values.
constexpr uint8_t kSocketNotStarted = 0;
constexpr uint8_t kSocketIdle = 1;
constexpr uint8_t kSocketConnected = 2;
constexpr uint8_t kSocketConnecting = 4;

// The window message that carries socket notifications.
constexpr uint32_t kSocketMessage = platform::kWmUser + 1;  // 1025

class TCustomCGISocket : public platform::TComponent {
 public:
  using TSocketErrorEvent =
      std::function<void(TCustomCGISocket* sender, int errorCode, const std::string& message)>;

  explicit TCustomCGISocket(platform::TComponent* owner = nullptr);
  ~TCustomCGISocket() override;

  std::string WinsockVersion;
  std::string WinsockDescription;
  std::string WinsockStatus;
  int MaxSockets = 0;
  int MaxUdpSize = 0;
  int Protocol = 0;
  int SocketType = platform::kSockRaw;
  char ReceiveBuffer[1024] = {};
  platform::SocketHandle SocketHandle = platform::kInvalidSocket;
  uint8_t SocketState = kSocketNotStarted;
  int LastError = 0;
  TSocketErrorEvent OnSocketError;

  // Fills ADDRESS for HOST (dotted IPv4 address or host name, first IPv4 address)
  // and PORT (decimal number or service name). False after SocketError when the
  // host cannot be resolved. A port that is neither a number from 0 to 65535
  // nor a known service raises std::invalid_argument.
  bool ResolveAddress(const std::string& host, const std::string& port,
                      platform::InetAddress& address);
  // Stops notifications, shuts down sending, reads what has arrived and closes.
  // HANDLE becomes invalid once closed.
  void CloseGracefully(platform::SocketHandle& handle, platform::WindowHandle window);
  // Sends all of TEXT. A send that would block waits for the socket to drain,
  // at most 20 ms a time, for 1501 tries at most and never past the send
  // deadline. True when every byte went out.
  bool SendString(platform::SocketHandle handle, int flags, const std::string& text);
  // One receive of at most 1024 bytes; empty when nothing has arrived, on
  // failure, or when the peer has closed.
  std::string ReceiveString(platform::SocketHandle handle, int flags);
  void SocketError(int code);
  std::string ErrorText() const { return ErrorText(LastError); }
  // The message for a socket error number; empty for a number not in the table.
  static std::string ErrorText(int code);

 protected:
  // While set, SendString stops waiting for a full socket at this moment.
  std::optional<std::chrono::steady_clock::time_point> sendDeadline_;
};

}  // namespace torvex
