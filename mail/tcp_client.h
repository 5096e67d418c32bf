// TTCPClient: one non-blocking TCP connection to RemoteHost:RemotePort whose
// read, connect and close events arrive as messages on a hidden window of the
// creating thread. It never waits by itself; the caller lets the thread process
// its messages (platform::ProcessMessages / WaitMessage).
#pragma once
#include <string>

#include "mail/cgi_socket.h"

namespace torvex {

class TTCPClient : public TCustomCGISocket {
 public:
  using TSocketEvent = std::function<void(TTCPClient* sender, platform::SocketHandle socket)>;

  explicit TTCPClient(platform::TComponent* owner = nullptr);
  ~TTCPClient() override;

  platform::WindowHandle WindowHandle = 0;
  std::string RemoteHost;
  std::string RemotePort;
  TSocketEvent OnSocketRead;
  TSocketEvent OnSocketConnect;
  TSocketEvent OnSocketClose;

  // Starts connecting (only when idle) and returns at once; SocketState is
  // then connecting until the connect notification arrives.
  void Connect();
  // Closes an open or opening connection; nothing in the other states.
  void Close();
  virtual bool SendText(const std::string& text);
  std::string ReceiveText();
  void WndProc(platform::Message& message);

  // Set when the connect notification of the current connection has arrived,
  // with or without an error.
  bool ConnectNotified() const { return connectNotified_; }

 protected:
  void HandleConnect(platform::SocketHandle socket, int error);
  void HandleRead(platform::SocketHandle socket, int error);
  void HandleClose(platform::SocketHandle socket, int error);

 private:
  bool connectNotified_ = false;
};

}  // namespace torvex
