/*
 * Maps the system's BSD sockets onto the asynchronous-socket interface of socket.h. Each call
 * wraps one system call, turns errno or resolver codes into Windows Sockets numbers kept in a
 * per-thread last error, and returns -1 or false on failure. Event notification goes through
 * message_queue.h: AsyncSelect registers a socket, ReceiveSocket rearms it after every read, and
 * CloseSocket unregisters it before closing.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/message_queue.h"

namespace platform {

// Receive flags from callers are passed to recv unchanged, so the library's value must equal the
// native one.
static_assert(kMsgDontWait == MSG_DONTWAIT);

namespace {
// Per thread, so one thread's failure never shows in another thread's LastSocketError.
thread_local int lastSocketError = 0;

// Stores CODE and returns -1, so count and handle functions can return Fail(...) directly and bool
// functions write Fail(...), false.
int Fail(int code) {
  lastSocketError = code;
  return -1;
}
int FailErrno() { return Fail(SocketErrorFromErrno(errno)); }
}  // namespace

int SocketErrorFromErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    // Unlisted errno values are offset by 10000; for example, errno 5 becomes 10005.
    default: return 10000 + e;
  }
}

// EAI_SYSTEM defers to errno, and any getaddrinfo code not listed becomes 11003.
int SocketErrorFromResolver(int eaiCode) {
  switch (eaiCode) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return SocketErrorFromErrno(errno);
    default: return 11003;
  }
}

int LastSocketError() { return lastSocketError; }
void SetLastSocketError(int code) { lastSocketError = code; }

int SocketStartup(uint16_t requested, SocketLibraryInfo& info) {
  // Version 1.1 is what this layer speaks; anything from 1.1 up is granted 1.1.
  unsigned major = requested & 0xff, minor = requested >> 8;
  // The low byte is the major number: 0x0202 asks for 2.2 and is granted 0x0101, while 0x0001 asks
  // for 1.0 and gets 10092 with INFO left untouched.
  if (major < 1 || (major == 1 && minor < 1)) return 10092;
  info.version = 0x0101;
  info.description = "Linux sockets with per-thread message notification";
  info.systemStatus = "Running";
  rlimit lim{};
  // The open-file soft limit bounds the socket count; an unreadable limit, or one of 0x7fffffff
  // and above such as an unlimited one, reports 0x7fffffff.
  info.maxSockets = (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 0x7fffffff)
                        ? static_cast<int>(lim.rlim_cur)
                        : 0x7fffffff;
  info.maxUdpSize = 65507;
  return 0;
}

int SocketCleanup() { return 0; }

bool ProtocolName(int number, std::string& name) {
  // TCP and UDP have fixed numbers: no protocols database is asked for them
  // (a lookup loads the name-service modules, the dearest step of a send, and
  // a minimal machine may have no /etc/protocols at all).
  if (number == IPPROTO_TCP) {
    name = "tcp";
    return true;
  }
  if (number == IPPROTO_UDP) {
    name = "udp";
    return true;
  }
  // Other numbers use the reentrant lookup with a stack buffer; a failed lookup and a missing
  // entry both give 10043.
  protoent entry{}, *found = nullptr;
  char buf[1024];
  if (getprotobynumber_r(number, &entry, buf, sizeof buf, &found) == 0 && found) {
    name = found->p_name;
    return true;
  }
  return Fail(10043), false;
}

bool ServicePort(const std::string& name, const std::string& protocol, uint16_t& port) {
  servent entry{}, *found = nullptr;
  char buf[4096];
  if (getservbyname_r(name.c_str(), protocol.c_str(), &entry, buf, sizeof buf, &found) != 0 ||
      !found)
    return false;
  // s_port is already in network byte order and is copied as it is.
  port = static_cast<uint16_t>(found->s_port);
  return true;
}

bool ParseDottedAddress(const std::string& text, uint32_t& address) {
  if (text.empty()) return false;
  in_addr a{};
  if (inet_aton(text.c_str(), &a) == 0) return false;
  address = a.s_addr;
  return true;
}

bool ResolveHostIPv4(const std::string& name, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0) return Fail(SocketErrorFromResolver(rc)), false;
  bool ok = false;
  // The first IPv4 entry wins. The list is freed after the loop whatever was found, and a list
  // without an IPv4 entry gives 11004.
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      ok = true;
      break;
    }
  }
  freeaddrinfo(result);
  if (!ok) return Fail(11004), false;
  return true;
}

uint16_t HostToNetwork16(uint16_t v) { return htons(v); }
uint16_t NetworkToHost16(uint16_t v) { return ntohs(v); }

bool LocalHostName(std::string& name) {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return FailErrno(), false;
  // gethostname may leave a truncated name without a terminator, so the last byte is forced to
  // NUL.
  buf[sizeof buf - 1] = '\0';
  name = buf;
  return true;
}

SocketHandle CreateSocket(int family, int type, int protocol) {
  // Only the library's own constants are translated; any other family or type goes to the system
  // as given. SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  int f = family == kAfInet ? AF_INET : family;
  int t = type == kSockStream ? SOCK_STREAM : type == kSockRaw ? SOCK_RAW : type;
  int fd = socket(f, t | SOCK_CLOEXEC, protocol);
  if (fd < 0) return FailErrno();
  return fd;
}

int AsyncSelect(SocketHandle socket, uint64_t window, uint32_t msg, long events) {
  if (socket < 0) return Fail(kErrNotSocket);
  // Any event request makes the socket non-blocking and keeps its other flags; EVENTS 0 leaves the
  // blocking mode as it is.
  if (events != 0) {
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return FailErrno();
  }
  if (!WatchSocket(socket, window, msg, events)) return Fail(10022);
  return 0;
}

int SetOutOfBandInline(SocketHandle socket, bool on) {
  int v = on ? 1 : 0;
  if (setsockopt(socket, SOL_SOCKET, SO_OOBINLINE, &v, sizeof v) != 0) return FailErrno();
  return 0;
}

int SetNoDelay(SocketHandle socket, bool on) {
  int v = on ? 1 : 0;
  if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return FailErrno();
  return 0;
}

int ConnectSocket(SocketHandle socket, const InetAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = address.family == kAfInet ? AF_INET : address.family;
  sa.sin_port = address.port;
  sa.sin_addr.s_addr = address.address;
  if (connect(socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  // A non-blocking connect under way is told as "would block", as the old library did.
  if (errno == EINPROGRESS) return Fail(kErrWouldBlock);
  return FailErrno();
}

long SendSocket(SocketHandle socket, const void* data, size_t count, int flags) {
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as 10054, instead of raising
  // SIGPIPE.
  ssize_t n = send(socket, data, count, flags | MSG_NOSIGNAL);
  if (n < 0) return FailErrno();
  return n;
}

long ReceiveSocket(SocketHandle socket, void* buffer, size_t count, int flags) {
  ssize_t n = recv(socket, buffer, count, flags);
  // errno is captured before RearmSocketRead runs, so the error reported is the one from recv. The
  // rearm happens on data, end of stream and failure alike.
  int e = errno;
  RearmSocketRead(socket);
  if (n < 0) return Fail(SocketErrorFromErrno(e));
  return n;
}

int ShutdownSocket(SocketHandle socket, int how) {
  // 0 shuts reading, kShutdownSend shuts writing, and any other value shuts both directions.
  int h = how == 0 ? SHUT_RD : how == kShutdownSend ? SHUT_WR : SHUT_RDWR;
  if (shutdown(socket, h) != 0) return FailErrno();
  return 0;
}

int CloseSocket(SocketHandle socket) {
  if (socket < 0) return Fail(kErrNotSocket);
  // The watch is dropped while the descriptor number still belongs to this socket; after close,
  // the next open may reuse that number.
  ForgetSocket(socket);
  // EINTR from close counts as success.
  if (close(socket) != 0 && errno != EINTR) return FailErrno();
  return 0;
}

bool WaitSocketWritable(SocketHandle socket, int timeoutMs) {
  pollfd p{socket, POLLOUT, 0};
  // A negative timeout becomes 0, a single check without waiting, instead of poll's wait for ever.
  int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // Errors and hang-ups count as writable, so the caller's next send reports them.
  return r > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
}

bool WaitSocketReadable(SocketHandle socket, int timeoutMs) {
  pollfd p{socket, POLLIN | POLLRDHUP, 0};
  int r = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // Any event poll reports counts, so an error or a hang-up also returns true; a timeout or a
  // failed poll gives false.
  return r > 0;
}

}  // namespace platform
