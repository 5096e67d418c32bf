/*
 * Implements the asynchronous TCP client. Connect resolves the remote address, creates the socket
 * and registers it so that its events post kSocketMessage to the hidden window. WndProc keeps only
 * the messages for the current socket and hands each one to HandleConnect, HandleRead or
 * HandleClose. SocketState goes from idle to connecting in Connect, and to connected only once
 * HandleConnect succeeds. Close sets it back to idle once the handle is invalid. SendText and
 * ReceiveText pass the current handle straight to the base class's string helpers.
 */
#include "mail/tcp_client.h"

namespace torvex {

TTCPClient::TTCPClient(platform::TComponent* owner) : TCustomCGISocket(owner) {
  Protocol = 6;
  SocketType = platform::kSockStream;
  // The hidden window is made only outside design mode; in design mode WindowHandle stays 0 and no
  // socket event can arrive.
  if (!Designing())
    WindowHandle = platform::CreateHiddenWindow([this](platform::Message& m) { WndProc(m); });
}

TTCPClient::~TTCPClient() {
  Close();
  if (WindowHandle) platform::DestroyHiddenWindow(WindowHandle);
  WindowHandle = 0;
}

void TTCPClient::Connect() {
  if (SocketState != kSocketIdle) return;
  // Reset here so that ConnectNotified reports only this attempt's connect notification.
  connectNotified_ = false;
  platform::InetAddress address;
  if (!ResolveAddress(RemoteHost, RemotePort, address)) return;

  SocketHandle = platform::CreateSocket(platform::kAfInet, SocketType, 0);
  if (SocketHandle == platform::kInvalidSocket) {
    SocketError(platform::LastSocketError());
    return;
  }
  // Connect is requested along with read and close so that the non-blocking connect's result
  // arrives as a message; HandleConnect later narrows the set to read and close.
  bool ok = platform::AsyncSelect(SocketHandle, WindowHandle, kSocketMessage,
                                  platform::kSocketRead | platform::kSocketConnect |
                                      platform::kSocketClose) == 0 &&
            platform::SetOutOfBandInline(SocketHandle, true) == 0;
  // Each SMTP step is one small write answered by the peer: without this the
  // second write of a step would wait for the peer's delayed acknowledgement.
  if (ok) platform::SetNoDelay(SocketHandle, true);
  // A non-blocking connect normally fails with would-block; that counts as started, not as an
  // error.
  if (ok && (platform::ConnectSocket(SocketHandle, address) == 0 ||
             platform::LastSocketError() == platform::kErrWouldBlock)) {
    SocketState = kSocketConnecting;
    return;
  }
  // Any failure in registration or connect is reported, and the handle goes back to invalid, so a
  // later Connect starts afresh.
  SocketError(platform::LastSocketError());
  platform::CloseSocket(SocketHandle);
  SocketHandle = platform::kInvalidSocket;
}

void TTCPClient::Close() {
  if (SocketState != kSocketConnected && SocketState != kSocketConnecting) return;
  CloseGracefully(SocketHandle, WindowHandle);
  // CloseGracefully may leave the handle open, and then the state stays as it was.
  if (SocketHandle == platform::kInvalidSocket) SocketState = kSocketIdle;
}

bool TTCPClient::SendText(const std::string& text) { return SendString(SocketHandle, 0, text); }

std::string TTCPClient::ReceiveText() { return ReceiveString(SocketHandle, 0); }

void TTCPClient::WndProc(platform::Message& message) {
  if (message.msg != kSocketMessage) {
    platform::DefWindowProc(message);
    return;
  }
  if (SocketState == kSocketIdle) return;
  // A notification left over from an earlier socket is not this connection's.
  auto socket = static_cast<platform::SocketHandle>(message.wParam);
  if (socket != SocketHandle) return;
  // The low 16 bits carry the event and the high 16 bits the error; for example, lParam 0x00050001
  // gives event 1 and error 5.
  int event = static_cast<int>(message.lParam & 0xffff);
  int error = static_cast<int>((message.lParam >> 16) & 0xffff);
  switch (event) {
    case platform::kSocketRead: HandleRead(socket, error); break;
    case platform::kSocketConnect: HandleConnect(socket, error); break;
    case platform::kSocketClose: HandleClose(socket, error); break;
    // Any other event is acted on only when it carries an error.
    default:
      if (error != 0) SocketError(error);
  }
}

void TTCPClient::HandleConnect(platform::SocketHandle socket, int error) {
  connectNotified_ = true;
  if (error != 0) {
    SocketError(error);
    return;
  }
  if (platform::AsyncSelect(socket, WindowHandle, kSocketMessage,
                            platform::kSocketRead | platform::kSocketClose) != 0) {
    SocketError(platform::LastSocketError());
    return;
  }
  // The handler runs before the state becomes connected, so it still sees connecting.
  if (OnSocketConnect) OnSocketConnect(this, socket);
  SocketState = kSocketConnected;
}

void TTCPClient::HandleRead(platform::SocketHandle socket, int error) {
  if (error != 0) {
    SocketError(error);
    return;
  }
  if (OnSocketRead) OnSocketRead(this, socket);
}

void TTCPClient::HandleClose(platform::SocketHandle socket, int error) {
  // Only a network-down error stops here; a close with any other error still fires OnSocketClose
  // and closes the socket.
  if (error == platform::kErrNetworkDown) {
    SocketError(error);
    return;
  }
  if (OnSocketClose) OnSocketClose(this, socket);
  Close();
}

}  // namespace torvex
