// The SMTP dialogue against a scripted peer: what a real server will not do on
// request, and the exact commands and message bytes on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "mail/smtp_send_mail.h"
#include "platform/socket.h"
#include "tests/mail/scripted_smtp_server.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

using testing::ScriptedSmtpServer;
using testing::Step;
using Clock = std::chrono::steady_clock;

// Gives the local host name as the platform reports it; kHelo is built from it, so every case
// expects the first HELO to carry this name.
std::string HostName() {
  std::string name;
  platform::LocalHostName(name);
  return name;
}

// Builds a mailer aimed at the scripted peer on loopback, with one sender, one recipient, a
// subject and a one-line body, so each test changes only the fields it checks.
std::unique_ptr<TSmtpSendMail> Sender(int port) {
  auto mail = std::make_unique<TSmtpSendMail>();
  mail->RemoteHost = "127.0.0.1";
  mail->RemotePort = std::to_string(port);
  mail->MailFrom = "sender@example.org";
  mail->MailTo = "rcpt@example.org";
  mail->MailSubject = "Test";
  mail->SetMailBody({"hello"});
  return mail;
}

// rfind with start position 0 can only match at index 0, which makes this a prefix test.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// One row of the table: the greeting chunks the peer writes, a responder that returns a scripted
// Step for the commands it handles and nullopt for the rest, the time-out for SendMail, the
// expected result and error text, and the leading commands the peer must have received.
struct DialogueCase {
  const char* name;
  std::vector<std::string> greeting;
  testing::Responder responder;
  int timeoutSeconds;
  bool ok;
  std::string error;                   // ErrorMessage after a failure
  std::vector<std::string> commands;   // the commands the peer must have seen, in order
};

// Built during static initialisation. The first command of every dialogue in this file is expected
// to equal it exactly.
const std::string kHelo = "HELO " + HostName() + "\r\n";
// The commands of a successful send to one recipient. The message text after DATA is not in this
// list; the peer returns it through Data() instead.
const std::vector<std::string> kFullDialogue = {
    kHelo, "MAIL FROM:<sender@example.org>\r\n", "RCPT TO:<rcpt@example.org>\r\n", "DATA\r\n",
    "QUIT\r\n"};

// Compares the whole command with the given text, not only its start. With kHelo it refuses "HELO
// <host>\r\n" but returns nullopt for the bare "HELO\r\n", which then gets the peer's usual reply.
std::optional<Step> Refuse(const std::string& command, const std::string& prefix,
                           const std::string& reply) {
  if (command == prefix) return Step{{reply}};
  return std::nullopt;
}

TEST(SmtpDialogue, TableOfPeerBehaviours) {
  const std::vector<DialogueCase> cases = {
      {"greeting split over packets", {"22", "0 mail.exa", "mple ready\r\n"}, nullptr, 10, true, "",
       kFullDialogue},
      {"multi-line greeting in pieces", {"220-first\r\n", "220-second\r\n22", "0 ready\r\n"}, nullptr,
       10, true, "", kFullDialogue},
      {"multi-line HELO reply",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         // The first chunk carries two continuation lines ("250-") and the second carries the
         // final "250 " line. The sender must keep reading until that final line arrives, or it
         // would send MAIL FROM too early.
         if (StartsWith(c, "HELO")) return Step{{"250-scripted\r\n250-8BITMIME\r\n", "250 HELP\r\n"}};
         return std::nullopt;
       },
       10, true, "", kFullDialogue},
      {"HELO with name refused, bare HELO accepted",
       {"220 ready\r\n"},
       [](const std::string& c) { return Refuse(c, kHelo, "501 bad name\r\n"); },
       10, true, "",
       {kHelo, "HELO\r\n", "MAIL FROM:<sender@example.org>\r\n"}},
      {"two HELOs refused, address literal accepted",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         if (c == kHelo || c == "HELO\r\n") return Step{{"501 no\r\n"}};
         return std::nullopt;
       },
       10, true, "",
       {kHelo, "HELO\r\n", "HELO [127.0.0.1]\r\n", "MAIL FROM:<sender@example.org>\r\n"}},
      {"every HELO refused",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         // After all three HELO forms are refused, the send fails and reports the last reply line
         // verbatim as its error.
         if (StartsWith(c, "HELO")) return Step{{"504 go away\r\n"}};
         return std::nullopt;
       },
       10, false, "504 go away\r\n",
       {kHelo, "HELO\r\n", "HELO [127.0.0.1]\r\n"}},
      {"550 to one RCPT TO",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         if (c == "RCPT TO:<b@example.org>\r\n") return Step{{"550 5.1.1 no such user\r\n"}};
         return std::nullopt;
       },
       10, false, "550 5.1.1 no such user\r\n",
       {kHelo, "MAIL FROM:<sender@example.org>\r\n", "RCPT TO:<a@example.org>\r\n",
        "RCPT TO:<b@example.org>\r\n"}},
      {"QUIT not answered with 221",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         if (c == "QUIT\r\n") return Step{{"250 whatever\r\n"}, true};
         return std::nullopt;
       },
       10, false, "250 whatever\r\n", kFullDialogue},
      {"peer closes after MAIL FROM without a reply",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         // An empty reply list plus a close: the sender sees the connection end without any reply,
         // and the expected error is the socket text, not a reply line.
         if (StartsWith(c, "MAIL")) return Step{{}, true};
         return std::nullopt;
       },
       10, false, "Socket is not connected",
       {kHelo, "MAIL FROM:<sender@example.org>\r\n"}},
      {"peer replies 421 and closes at once",
       {"220 ready\r\n"},
       [](const std::string& c) -> std::optional<Step> {
         // A reply followed by an immediate close: the reply text, not the socket error, is
         // expected as the error message.
         if (StartsWith(c, "MAIL")) return Step{{"421 shutting down\r\n"}, true};
         return std::nullopt;
       },
       10, false, "421 shutting down\r\n",
       {kHelo, "MAIL FROM:<sender@example.org>\r\n"}},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSmtpServer server(c.greeting, c.responder);
    auto mail = Sender(server.Port());
    // This row is picked by its name, so renaming it in the table quietly drops its second
    // recipient.
    if (std::string(c.name) == "550 to one RCPT TO") mail->MailTo = "a@example.org, b@example.org";
    auto start = Clock::now();
    bool ok = mail->SendMail(c.timeoutSeconds);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(mail->ErrorMessage(), c.error);
    }
    // None of these waits for the time-out.
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    // On success and on failure alike, SendMail must leave the socket idle.
    EXPECT_EQ(mail->SocketState, kSocketIdle);
    std::vector<std::string> seen = server.Commands();
    // Asserted first so that begin() + c.commands.size() below cannot run past the end of seen.
    ASSERT_GE(seen.size(), c.commands.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + c.commands.size()), c.commands);
    // After any failure other than the QUIT row, the peer must have seen nothing beyond the listed
    // commands. That includes QUIT.
    if (!c.ok && !StartsWith(c.error, "250")) {
      EXPECT_EQ(seen.size(), c.commands.size()) << "no command after the failure, no QUIT";
    }
  }
}

TEST(SmtpDialogue, SilentServerFailsAtTheDeadline) {
  ScriptedSmtpServer server(std::vector<std::string>{});  // accepts the connection, never says a word
  auto mail = Sender(server.Port());
  auto start = Clock::now();
  // A one-second time-out with no greeting. ReplyCode is expected to stay -1 because no reply line
  // was ever parsed.
  EXPECT_FALSE(mail->SendMail(1));
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(mail->ErrorMessage(), "SendMessage timeout");
  EXPECT_EQ(mail->ReplyCode, -1);
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  // Ends at the deadline, not at a later limit (the margin absorbs a loaded machine).
  EXPECT_LT(elapsed, std::chrono::seconds(3));
  EXPECT_TRUE(server.Commands().empty()) << "nothing is sent after the deadline";
}

TEST(SmtpDialogue, PeerThatStopsReadingFailsTheSendAtTheDeadline) {
  torvex_test::TempDir dir;
  std::string big = dir.path() / "big.bin";
  // 32 << 20 is 33,554,432 bytes. That is enough to fill the socket buffers once the peer stops
  // reading, so the write itself must respect the deadline.
  torvex_test::WriteFile(big, std::string(32 << 20, 'x'));
  ScriptedSmtpServer server({"220 ready\r\n"}, [](const std::string& c) -> std::optional<Step> {
    // The peer accepts DATA with 354. The send must then end with "SendMessage timeout" about one
    // second later, while the attachment is still being written.
    if (StartsWith(c, "DATA")) return Step{{"354 go ahead\r\n"}, false, 1500};
    return std::nullopt;
  });
  auto mail = Sender(server.Port());
  mail->SetAttachments({big});
  auto start = Clock::now();
  EXPECT_FALSE(mail->SendMail(1));
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(mail->ErrorMessage(), "SendMessage timeout");
  EXPECT_GE(elapsed, std::chrono::seconds(1));
  EXPECT_LT(elapsed, std::chrono::seconds(5)) << "a full socket waits for the deadline, not for retries after it";
}

TEST(SmtpDialogue, ReplySplitAtEveryOffsetIsReadWhole) {
  const std::string reply = "250-scripted\r\n250 OK\r\n";
  // Cuts run from 1 to 21 on this 22-byte reply, so both chunks are non-empty. Each cut gets a
  // fresh peer and a full dialogue.
  for (size_t cut = 1; cut < reply.size(); ++cut) {
    SCOPED_TRACE(cut);
    ScriptedSmtpServer server({"220 ready\r\n"}, [&](const std::string& c) -> std::optional<Step> {
      if (StartsWith(c, "HELO")) return Step{{reply.substr(0, cut), reply.substr(cut)}};
      return std::nullopt;
    });
    auto mail = Sender(server.Port());
    EXPECT_TRUE(mail->SendMail(10)) << mail->ErrorMessage();
    EXPECT_EQ(server.Commands(), kFullDialogue);
  }
}

TEST(SmtpDialogue, ExactMessageOnTheWire) {
  ScriptedSmtpServer server;
  auto mail = Sender(server.Port());
  // The test expects MAIL FROM to carry only the address inside the angle brackets, while the From
  // header keeps the display name.
  mail->MailFrom = "Sender Name <sender@example.org>";
  mail->MailTo = "Ann <ann@x.org>; bob@x.org";
  mail->MailCC = "cc@x.org";
  // The BCC address gets its own RCPT TO, but the regex below allows no Bcc header line.
  mail->MailBCC = "hidden@x.org";
  // The expected subject line is "Subject: Hi " and nothing more. The text after the CRLF must not
  // become a header of its own.
  mail->MailSubject = "Hi\r\nBcc: evil@x.org";
  // Lines "." and ".x" must go out as ".." and "..x", so neither can end the data early. The data
  // ends with an empty line and then "\r\n.\r\n".
  mail->SetMailBody({"line1", ".", ".x", "end"});
  ASSERT_TRUE(mail->SendMail(10)) << mail->ErrorMessage();
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{kHelo, "MAIL FROM:<sender@example.org>\r\n",
                                      "RCPT TO:<ann@x.org>\r\n", "RCPT TO:<bob@x.org>\r\n",
                                      "RCPT TO:<cc@x.org>\r\n", "RCPT TO:<hidden@x.org>\r\n",
                                      "DATA\r\n", "QUIT\r\n"}));
  std::string data = server.Data();
  // regex_match must cover the whole data, so any extra or reordered header line fails. Only Date
  // and Message-ID are matched by shape, because they change on every run.
  std::regex shape(
      "From: Sender Name <sender@example\\.org>\r\n"
      "To: Ann <ann@x\\.org>,<bob@x\\.org>\r\n"
      "CC: <cc@x\\.org>\r\n"
      "Subject: Hi \r\n"
      "Mime-Version: 1\\.0\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\n"
      "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"
      "Message-ID: <[^<>@ ]+@[^<> ]+>\r\n"
      "\r\n"
      "line1\r\n"
      "\\.\\.\r\n"
      "\\.\\.x\r\n"
      "end\r\n"
      "\r\n"
      "\\.\r\n");
  EXPECT_TRUE(std::regex_match(data, shape)) << data;
}

// Sends a mail to an accepting scripted peer and returns the message data.
std::string Capture(const std::function<void(TSmtpSendMail&)>& setUp) {
  // Each call starts its own peer, so Data() holds only this mail.
  ScriptedSmtpServer server;
  auto mail = Sender(server.Port());
  setUp(*mail);
  EXPECT_TRUE(mail->SendMail(10)) << mail->ErrorMessage();
  return server.Data();
}

// Keeps everything up to and including the CRLF of the last header line. Without a blank line,
// find gives npos, npos + 2 wraps to 1, and only the first character is returned.
std::string HeaderPart(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

TEST(SmtpContent, HeaderTemplateRules) {
  // Only MailTo: no CC or BCC line.
  std::string h = HeaderPart(Capture([](TSmtpSendMail&) {}));
  // With the default template and no CC value, no CC line is written at all, and the bare
  // recipient is wrapped in brackets.
  EXPECT_EQ(h.find("CC:"), std::string::npos) << h;
  EXPECT_NE(h.find("To: <rcpt@example.org>\r\n"), std::string::npos) << h;

  // Placeholders in any letter case; a value is never searched for placeholders;
  // given Date and Message-ID lines are kept and not doubled.
  h = HeaderPart(Capture([](TSmtpSendMail& m) {
    // The address contains "%subject%". The expected To line keeps it literally, which shows that
    // replaced values are not scanned again.
    m.MailTo = "x%subject%@example.org";
    m.MailSubject = "S";
    // Placeholder names appear in mixed case. The blank "   " line is absent from the expected
    // output. The empty CC still leaves "X-Copy: ". The given Date and Message-ID lines stand
    // alone, with no generated ones added.
    m.SetMailHeader({"To: %mailto%", "Subject: [%MailSubject%]", "Date: Mon, 1 Jan 2024 00:00:00 +0000",
                     "Message-ID: <fixed@example.org>", "   ", "X-Copy: %MAILCC%"});
  }));
  EXPECT_EQ(h,
            "To: <x%subject%@example.org>\r\nSubject: [S]\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
            "Message-ID: <fixed@example.org>\r\nX-Copy: \r\n");

  // A BCC line never reaches the recipients, even when the template names one.
  h = HeaderPart(Capture([](TSmtpSendMail& m) { m.MailBCC = "secret@example.org"; }));
  EXPECT_EQ(h.find("secret"), std::string::npos) << h;
}

TEST(SmtpContent, BodyEntriesAndLineEnds) {
  std::string data = Capture([](TSmtpSendMail& m) {
    // Only "%name%" and "%trap%" count as entries. A lone '%', "50%" and "%a b%" all pass through
    // unchanged. The callback gets the entry name without its percent signs.
    m.SetMailBody({"Dear %name%,", "100 % sure", "%trap%", "50% or %a b% %", "tail %"});
    m.OnBodyEntry = [](TSmtpSendMail* sender, const std::string& entry) {
      if (entry == "name") sender->WriteMessageText("Ann");
      // A value with lone line ends cannot start an unstuffed "." line.
      if (entry == "trap") sender->WriteMessageText("a\n.\rb\n.\r\nQUIT");
    };
  });
  std::string body = data.substr(data.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, "Dear Ann,\r\n100 % sure\r\na\r\n..\r\nb\r\n..\r\nQUIT\r\n50% or %a b% %\r\ntail %\r\n\r\n.\r\n");
}

TEST(SmtpContent, AttachmentPartsOnTheWire) {
  torvex_test::TempDir dir;
  std::string path = dir.path() / "data.bin";
  std::string empty = dir.path() / "empty.txt";
  // The explicit length 4 keeps the leading NUL byte. The expected "AAEC/w==" is the standard
  // Base64 of these four bytes, ending in two padding characters.
  torvex_test::WriteFile(path, std::string("\x00\x01\x02\xff", 4));
  torvex_test::WriteFile(empty, "");
  std::string data = Capture([&](TSmtpSendMail& m) {
    // The "name <path>" form sets the file name shown to readers. Quotes in it are escaped with a
    // backslash in both name= and filename=. The empty file gives an empty encoded line.
    m.SetAttachments({path, "Nice \"name\".txt <" + empty + ">"});
  });
  // The boundary is a fixed string, and the real-server test expects the same value.
  const std::string b = "64fd12hzzZ146r703k319Ap";
  std::string expectedTail =
      "Mime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n"
      "\r\nThis is a multipart message in MIME format\r\n\r\n"
      "--" + b + "\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\n"
      "\r\n"
      "hello\r\n"
      "--" + b + "\r\n"
      "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: Base64\r\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n"
      "AAEC/w==\r\n\r\n"
      "--" + b + "\r\n"
      "Content-Type: application/octet-stream; name=\"Nice \\\"name\\\".txt\"\r\n"
      "Content-Transfer-Encoding: Base64\r\n"
      "Content-Disposition: attachment; filename=\"Nice \\\"name\\\".txt\"\r\n\r\n"
      "\r\n"
      "\r\n--" + b + "--\r\n"
      "\r\n.\r\n";
  // The first "Mime-Version" marks where the generated MIME header starts. The next check proves
  // that no second such line follows it.
  size_t at = data.find("Mime-Version: 1.0\r\n");
  ASSERT_NE(at, std::string::npos) << data;
  // The template's Mime-Version line is the only one.
  EXPECT_EQ(data.find("Mime-Version", at + 1), std::string::npos) << data;
  // Date and Message-ID follow the template lines, before the MIME lines.
  std::string rest = data.substr(at);
  size_t date = rest.find("Date: ");
  size_t mid = rest.find("Message-ID: ");
  ASSERT_NE(date, std::string::npos);
  // Cuts from the start of Date through the end of the Message-ID line. This assumes Message-ID
  // comes after Date, as the regex test above also requires.
  rest.erase(date, rest.find("\r\n", mid) + 2 - date);
  EXPECT_EQ(rest, expectedTail);
}

TEST(SmtpContent, MissingAttachmentRaisesAndClosesTheConnection) {
  ScriptedSmtpServer server;
  auto mail = Sender(server.Port());
  mail->SetAttachments({"/nonexistent/torvex/file.bin"});
  // An unreadable attachment raises instead of returning false. The checks below show the socket
  // is closed and idle even so.
  EXPECT_THROW(mail->SendMail(10), std::runtime_error);
  EXPECT_EQ(mail->SocketState, kSocketIdle);
  EXPECT_EQ(mail->SocketHandle, platform::kInvalidSocket);
  std::vector<std::string> seen = server.Commands();
  // DATA is the last command seen, so the file is opened only after the peer has accepted DATA.
  EXPECT_EQ(seen.back(), "DATA\r\n") << "no end of data and no QUIT after the error";
}

}  // namespace
}  // namespace torvex
