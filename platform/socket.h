// IPv4 TCP sockets in the old asynchronous-socket style: non-blocking sockets
// whose read, connect and close events arrive as messages on a hidden window
// (platform/message_queue.h), and every failure as a Windows Sockets error
// number, so one error table serves all platforms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Address family, socket types and options as the socket library numbers them.
constexpr int kAfInet = 2;
constexpr int kSockStream = 1;
constexpr int kSockRaw = 3;
constexpr int kShutdownSend = 1;
constexpr int kMsgDontWait = 0x40;  // receive flag: never wait, even on a blocking socket

// Error numbers used by callers.
constexpr int kErrWouldBlock = 10035;
constexpr int kErrNotSocket = 10038;
constexpr int kErrNetworkDown = 10050;
constexpr int kErrNotConnected = 10057;
constexpr int kErrConnRefused = 10061;
constexpr int kErrNotInitialised = 10093;

// The Windows Sockets number for an errno value, or for a getaddrinfo result.
int SocketErrorFromErrno(int e);
int SocketErrorFromResolver(int eaiCode);

// The error of the last failed call of this header on the calling thread.
int LastSocketError();
void SetLastSocketError(int code);

// What the library start-up reports.
struct SocketLibraryInfo {
  uint16_t version = 0;  // low byte major, high byte minor
  std::string description;
  std::string systemStatus;
  int maxSockets = 0;
  int maxUdpSize = 0;
};
// Starts the socket library for REQUESTED (low byte major, high byte minor).
// Returns 0 or an error number.
int SocketStartup(uint16_t requested, SocketLibraryInfo& info);
// Returns 0, or -1 with LastSocketError().
int SocketCleanup();

// An IPv4 socket address; port and address in network byte order.
struct InetAddress {
  uint16_t family = 0;
  uint16_t port = 0;
  uint32_t address = 0;
};

// The name of protocol NUMBER ("tcp" for 6). TCP and UDP are known without the
// protocols database. False with LastSocketError() when unknown.
bool ProtocolName(int number, std::string& name);
// The port of service NAME for PROTOCOL from the services database, in network
// byte order. False when there is no such entry.
bool ServicePort(const std::string& name, const std::string& protocol, uint16_t& port);
// A dotted IPv4 address ("a.b.c.d" and its shorter old forms) without a look-up.
bool ParseDottedAddress(const std::string& text, uint32_t& address);
// The first IPv4 address of host NAME. False with LastSocketError() (11001 ...).
bool ResolveHostIPv4(const std::string& name, uint32_t& address);
uint16_t HostToNetwork16(uint16_t v);
uint16_t NetworkToHost16(uint16_t v);
// This machine's host name; false with LastSocketError() when it has none.
bool LocalHostName(std::string& name);

// Every call below returns -1 (or kInvalidSocket) on failure and sets
// LastSocketError().
SocketHandle CreateSocket(int family, int type, int protocol);
// Notifications of EVENTS (kSocketRead | kSocketConnect | kSocketClose) for
// SOCKET go to WINDOW as MSG; the socket becomes non-blocking. EVENTS 0 stops them.
int AsyncSelect(SocketHandle socket, uint64_t window, uint32_t msg, long events);
int SetOutOfBandInline(SocketHandle socket, bool on);
// Small writes leave at once instead of waiting for the peer's acknowledgement.
int SetNoDelay(SocketHandle socket, bool on);
// 0 when connected at once; -1 with kErrWouldBlock while a non-blocking connect runs.
int ConnectSocket(SocketHandle socket, const InetAddress& address);
// Bytes sent, or -1; never raises SIGPIPE.
long SendSocket(SocketHandle socket, const void* data, size_t count, int flags);
// Bytes received (0 when the peer has closed), or -1.
long ReceiveSocket(SocketHandle socket, void* buffer, size_t count, int flags);
int ShutdownSocket(SocketHandle socket, int how);
int CloseSocket(SocketHandle socket);
// Waits at most TIMEOUTMS until SOCKET can take more data; true when it can.
bool WaitSocketWritable(SocketHandle socket, int timeoutMs);
// Waits at most TIMEOUTMS until SOCKET has data, its peer's close or an error
// to report; true when it has.
bool WaitSocketReadable(SocketHandle socket, int timeoutMs);

}  // namespace platform
