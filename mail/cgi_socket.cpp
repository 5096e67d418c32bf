/*
 * Wraps the platform socket layer for a component. The constructor starts the socket library and
 * records what it reports, and the destructor closes the handle and cleans the library up again.
 * ResolveAddress builds an IPv4 address from a host and a decimal port or service name. SendString
 * and ReceiveString move text over a handle, and CloseGracefully shuts one down. Every failure
 * passes through SocketError, which stores LastError and calls OnSocketError with the message from
 * the code table, if one is set.
 */
#include "mail/cgi_socket.h"

#include <algorithm>
#include <stdexcept>

namespace torvex {

namespace {

struct ErrorEntry {
  int code;
  const char* text;
};

// Maps each socket error code to the message that ErrorText returns. A code that is not listed
// gets an empty message.
constexpr ErrorEntry kErrorTable[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references:can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name is too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory is not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {11001, "Host not found"},
    {11002, "Non authoritative - host not found"},
    {11003, "Non recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};
// Fails the build if an entry is added or removed without this count being changed.
static_assert(sizeof kErrorTable / sizeof kErrorTable[0] == 50);

// A decimal port number 0..65535, or nothing when TEXT is not one.
std::optional<uint16_t> DecimalPort(const std::string& text) {
  // Surrounding blanks and tabs and one leading '+' are allowed. "  +80 " gives 80, while "65536",
  // "-1" and "http" give nothing. The value is checked after each digit, so long inputs cannot
  // overflow.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  size_t end = text.size();
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (i < end && text[i] == '+') ++i;
  if (i == end) return std::nullopt;
  unsigned long value = 0;
  for (size_t k = i; k < end; ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[k] - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

// In design mode nothing is started. SocketState becomes idle only when startup succeeds, and the
// destructor relies on that to decide whether to call SocketCleanup.
TCustomCGISocket::TCustomCGISocket(platform::TComponent* owner) : platform::TComponent(owner) {
  if (Designing()) return;
  platform::SocketLibraryInfo info;
  int rc = platform::SocketStartup(0x0101, info);
  if (rc != 0) {
    SocketError(rc);
    return;
  }
  SocketState = kSocketIdle;
  // Written as high byte, dot, low byte, so 0x0101 gives "1.1".
  WinsockVersion = std::to_string(info.version >> 8) + "." + std::to_string(info.version & 0xff);
  WinsockDescription = info.description;
  WinsockStatus = info.systemStatus;
  MaxSockets = info.maxSockets;
  MaxUdpSize = info.maxUdpSize;
}

TCustomCGISocket::~TCustomCGISocket() {
  if (SocketHandle != platform::kInvalidSocket) platform::CloseSocket(SocketHandle);
  SocketHandle = platform::kInvalidSocket;
  if (SocketState != kSocketNotStarted && platform::SocketCleanup() != 0)
    SocketError(platform::LastSocketError());
}

bool TCustomCGISocket::ResolveAddress(const std::string& host, const std::string& port,
                                      platform::InetAddress& address) {
  // The address is cleared first, so a failed call never leaves values from an earlier one.
  address = platform::InetAddress{};
  address.family = platform::kAfInet;

  std::string protocolName;
  // The protocol's name is needed for the service lookup below. A failure is reported through
  // SocketError and returns false.
  if (!platform::ProtocolName(Protocol, protocolName)) {
    SocketError(platform::LastSocketError());
    return false;
  }

  // A decimal port needs no services database.
  if (auto number = DecimalPort(port)) {
    // A number is converted to network byte order here. A looked-up service port is stored as the
    // lookup returns it.
    address.port = platform::HostToNetwork16(*number);
  } else {
    uint16_t servicePort = 0;
    if (!platform::ServicePort(port, protocolName, servicePort))
      throw std::invalid_argument("'" + port + "' is not a valid port number or service name");
    address.port = servicePort;
  }

  // Dotted notation is tried first, and only if that fails is the host name resolved.
  if (!platform::ParseDottedAddress(host, address.address) &&
      !platform::ResolveHostIPv4(host, address.address)) {
    SocketError(platform::LastSocketError());
    return false;
  }
  return true;
}

void TCustomCGISocket::CloseGracefully(platform::SocketHandle& handle,
                                       platform::WindowHandle window) {
  if (handle == platform::kInvalidSocket) return;
  // Asks for no events (mask 0) before shutting down. On failure the handle stays open and
  // unchanged.
  if (platform::AsyncSelect(handle, window, kSocketMessage, 0) != 0) {
    SocketError(platform::LastSocketError());
    return;
  }
  // A socket that is not connected is not an error here, so closing still goes on.
  if (platform::ShutdownSocket(handle, platform::kShutdownSend) != 0 &&
      platform::LastSocketError() != platform::kErrNotConnected) {
    SocketError(platform::LastSocketError());
    return;
  }
  // Reads only what has already arrived: the socket does not block.
  while (platform::ReceiveSocket(handle, ReceiveBuffer, sizeof ReceiveBuffer, platform::kMsgDontWait) > 0) {
  }
  if (platform::CloseSocket(handle) != 0) {
    SocketError(platform::LastSocketError());
    return;
  }
  // The handle is marked invalid only after a successful close. Every failure before this point
  // leaves the caller's handle as it was.
  handle = platform::kInvalidSocket;
}

bool TCustomCGISocket::SendString(platform::SocketHandle handle, int flags,
                                  const std::string& text) {
  // Empty text succeeds without even checking the handle.
  if (text.empty()) return true;
  if (handle == platform::kInvalidSocket) {
    SocketError(platform::kErrNotConnected);
    return false;
  }
  size_t sent = 0;
  int failures = 0;
  // A partial send goes on from the first unsent byte.
  while (sent < text.size()) {
    long n = platform::SendSocket(handle, text.data() + sent, text.size() - sent, flags);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    int error = platform::LastSocketError();
    ++failures;
    if (error != platform::kErrWouldBlock) {
      SocketError(error);
      return false;
    }
    // Only "would block" is retried, and that case returns false without calling SocketError.
    // There are at most 1500 waits of up to 20 ms each, which is about 30 seconds without a
    // deadline.
    if (failures >= 1501) return false;
    int waitMs = 20;
    if (sendDeadline_) {
      // Rounded up, so 0.4 ms left still waits 1 ms instead of giving up at once.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*sendDeadline_ -
                                                               std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      waitMs = static_cast<int>(std::min<long long>(waitMs, left));
    }
    platform::WaitSocketWritable(handle, waitMs);
  }
  return true;
}

std::string TCustomCGISocket::ReceiveString(platform::SocketHandle handle, int flags) {
  if (handle == platform::kInvalidSocket) {
    SocketError(platform::kErrNotConnected);
    return {};
  }
  // One receive call, of at most the buffer's size. "Would block" and a closed connection both
  // return empty text.
  long n = platform::ReceiveSocket(handle, ReceiveBuffer, sizeof ReceiveBuffer, flags);
  if (n < 0) {
    int error = platform::LastSocketError();
    if (error != platform::kErrWouldBlock) SocketError(error);
    return {};
  }
  return std::string(ReceiveBuffer, static_cast<size_t>(n));
}

void TCustomCGISocket::SocketError(int code) {
  // LastError is set before the handler runs, so the handler sees the new code.
  LastError = code;
  if (OnSocketError) OnSocketError(this, code, ErrorText());
}

std::string TCustomCGISocket::ErrorText(int code) {
  // A linear search over the table, which is fine for its 50 entries.
  for (const ErrorEntry& e : kErrorTable)
    if (e.code == code) return e.text;
  return {};
}

}  // namespace torvex
