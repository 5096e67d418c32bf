// The TCP client on real loopback sockets: resolution, refused and unknown
// peers, the order of notifications, and the error table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "mail/smtp_send_mail.h"
#include "mail/tcp_client.h"
#include "tests/mail/scripted_smtp_server.h"

namespace torvex {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback port nobody listens on.
int ClosedPort() {
  // Binding to port 0 lets the system choose a free loopback port. getsockname reads it back, and
  // closing the socket leaves nothing listening there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Lets the thread handle its messages until DONE or 5 seconds.
template <typename Done>
bool PumpUntil(Done done) {
  // done() is checked again after processing, so WaitMessage is called only when more messages are
  // still needed. The loop gives up after 5 seconds.
  auto end = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() >= end) return false;
    platform::ProcessMessages();
    if (!done()) platform::WaitMessage(100);
  }
  return true;
}

// Either of two codes is accepted; the table gives 11001 as "Host not found".
bool IsHostNotFound(int code) { return code == 11001 || code == 11002; }

TEST(SocketErrorText, TableHasFiftyCodesAndNothingElse) {
  EXPECT_EQ(TCustomCGISocket::ErrorText(10004), "Interrupted system call");
  EXPECT_EQ(TCustomCGISocket::ErrorText(10059), "Too many references:can't splice");
  EXPECT_EQ(TCustomCGISocket::ErrorText(10061), "Connection refused");
  EXPECT_EQ(TCustomCGISocket::ErrorText(11001), "Host not found");
  EXPECT_EQ(TCustomCGISocket::ErrorText(11004), "Valid name, no data record of requested type");
  for (int unknown : {-1, 0, 10000, 10001, 10072, 10090, 10094, 11000, 11005, 61})
    EXPECT_EQ(TCustomCGISocket::ErrorText(unknown), "") << unknown;
  int known = 0;
  // Scanning 9000 to 11999 counts every non-empty text. Exactly 50 proves that the codes outside
  // this table, such as those above, have none.
  for (int code = 9000; code < 12000; ++code) known += !TCustomCGISocket::ErrorText(code).empty();
  EXPECT_EQ(known, 50);
}

TEST(TcpClient, ResolveAddress) {
  TTCPClient client;
  EXPECT_EQ(client.SocketState, kSocketIdle);
  EXPECT_EQ(client.WinsockVersion, "1.1");
  platform::InetAddress byNumber, byName, byHost;
  ASSERT_TRUE(client.ResolveAddress("10.1.2.3", "25", byNumber));
  EXPECT_EQ(byNumber.family, platform::kAfInet);
  EXPECT_EQ(byNumber.address, htonl(0x0a010203));
  EXPECT_EQ(byNumber.port, htons(25));
  ASSERT_TRUE(client.ResolveAddress("10.1.2.3", "smtp", byName));
  EXPECT_EQ(byName.port, byNumber.port);
  ASSERT_TRUE(client.ResolveAddress("localhost", "8025", byHost));
  EXPECT_EQ(byHost.address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(byHost.port, htons(8025));

  // A bad service or a port above 65535 raises invalid_argument, while an unknown host only
  // returns false and sets LastError.
  EXPECT_THROW(client.ResolveAddress("127.0.0.1", "no-such-service", byHost), std::invalid_argument);
  EXPECT_THROW(client.ResolveAddress("127.0.0.1", "70000", byHost), std::invalid_argument);

  EXPECT_FALSE(client.ResolveAddress("no-such-host.invalid", "25", byHost));
  EXPECT_TRUE(IsHostNotFound(client.LastError)) << client.LastError;
}

TEST(TcpClient, RefusedConnectionIsReportedByItsNotification) {
  TTCPClient client;
  client.RemoteHost = "127.0.0.1";
  client.RemotePort = std::to_string(ClosedPort());
  std::vector<std::pair<int, std::string>> errors;
  client.OnSocketError = [&](TCustomCGISocket*, int code, const std::string& text) {
    errors.emplace_back(code, text);
  };
  client.Connect();
  // Either refused at once (state stays idle) or told by the connect notification.
  if (client.SocketState == kSocketConnecting) {
    ASSERT_TRUE(PumpUntil([&] { return client.ConnectNotified(); }));
    EXPECT_EQ(client.SocketState, kSocketConnecting);
  }
  EXPECT_EQ(client.LastError, 10061);
  EXPECT_EQ(client.ErrorText(), "Connection refused");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(10061, std::string("Connection refused")));
  // Close has to release the handle even after a failed connect.
  client.Close();
  EXPECT_EQ(client.SocketState, kSocketIdle);
  EXPECT_EQ(client.SocketHandle, platform::kInvalidSocket);
}

TEST(TcpClient, SendMailFailsAtOnceOnRefusedPortAndUnknownHost) {
  TSmtpSendMail mail;
  mail.MailTo = "a@example.org";
  mail.RemoteHost = "127.0.0.1";
  mail.RemotePort = std::to_string(ClosedPort());
  auto start = Clock::now();
  EXPECT_FALSE(mail.SendMail(20));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // A refused port must fail at once, well inside the 20-second time-out, with the table text as
  // the error message.
  EXPECT_EQ(mail.LastError, 10061);
  EXPECT_EQ(mail.ErrorMessage(), "Connection refused");
  EXPECT_EQ(mail.SocketState, kSocketIdle);

  mail.RemoteHost = "no-such-host.invalid";
  EXPECT_FALSE(mail.SendMail(20));
  EXPECT_TRUE(IsHostNotFound(mail.LastError)) << mail.LastError;
  EXPECT_EQ(mail.ErrorMessage(), TCustomCGISocket::ErrorText(mail.LastError));
}

TEST(TcpClient, NotificationsArriveInOrderAndPeerCloseEndsTheConnection) {
  // The greeting comes in two chunks. Any command is answered "bye\r\n", and then the peer closes.
  testing::ScriptedSmtpServer server({"hello ", "world\r\n"},
                                     [](const std::string&) { return testing::Step{{"bye\r\n"}, true}; });
  TTCPClient client;
  client.RemoteHost = "127.0.0.1";
  client.RemotePort = std::to_string(server.Port());
  std::vector<std::string> events;
  std::string received;
  client.OnSocketConnect = [&](TTCPClient*, platform::SocketHandle) { events.push_back("connect"); };
  client.OnSocketRead = [&](TTCPClient* c, platform::SocketHandle) {
    // Consecutive reads are recorded as one "read" event, since the greeting may arrive in one
    // read or in several.
    if (events.empty() || events.back() != "read") events.push_back("read");
    received += c->ReceiveText();
  };
  client.OnSocketClose = [&](TTCPClient*, platform::SocketHandle) { events.push_back("close"); };

  // Close on an idle client changes nothing and fires no close event.
  client.Close();  // idle: nothing happens
  EXPECT_EQ(client.SocketState, kSocketIdle);
  client.Connect();
  EXPECT_EQ(client.SocketState, kSocketConnecting);
  ASSERT_TRUE(PumpUntil([&] { return received == "hello world\r\n"; }));
  EXPECT_EQ(client.SocketState, kSocketConnected);
  // Sending an empty string reports success, and the peer sees no command for it.
  EXPECT_TRUE(client.SendText(""));
  EXPECT_TRUE(client.SendText("QUIT\r\n"));
  ASSERT_TRUE(PumpUntil([&] { return client.SocketState == kSocketIdle; }));
  // The reply sent just before the close must be delivered before the close event.
  EXPECT_EQ(received, "hello world\r\nbye\r\n") << "the last reply is read before the close";
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "read", "close"}));
  EXPECT_EQ(client.SocketHandle, platform::kInvalidSocket);
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"QUIT\r\n"}));
}

}  // namespace
}  // namespace torvex
