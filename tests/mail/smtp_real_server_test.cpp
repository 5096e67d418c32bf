// Mails sent to a real SMTP server (Debian's python3-aiosmtpd on 127.0.0.1) and
// parsed back by Python's mail reader.
#include <gtest/gtest.h>

#include <random>

#include "mail/smtp_send_mail.h"
#include "tests/mail/sink_process.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

using testing::SinkProcess;
using testing::StoredMessage;
using torvex_test::TempDir;
using torvex_test::WriteFile;

// The whole suite shares one sink process. Messages are numbered by count_ across all tests, so
// each test reads the next number in run order.
class RealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sink_ = new SinkProcess;
    // GTEST_SKIP in SetUpTestSuite skips every test in the suite when the sink cannot start.
    if (!sink_->Start()) GTEST_SKIP();
  }
  static void TearDownTestSuite() {
    delete sink_;
    sink_ = nullptr;
  }
  // A started sink has a port above 0. Otherwise every test fails here and shows the sink's error.
  void SetUp() override { ASSERT_GT(sink_->Port(), 0) << sink_->Error(); }

  std::unique_ptr<TSmtpSendMail> Sender() {
    auto mail = std::make_unique<TSmtpSendMail>();
    mail->RemoteHost = "127.0.0.1";
    mail->RemotePort = std::to_string(sink_->Port());
    // The display name goes into the From header, while the envelope sender is expected to be the
    // bare address.
    mail->MailFrom = "Web Form <form@example.org>";
    return mail;
  }
  // Sends and reads back the next stored message.
  StoredMessage SendAndRead(TSmtpSendMail& mail) {
    StoredMessage m;
    EXPECT_TRUE(mail.SendMail(20)) << mail.ErrorMessage();
    // count_ is incremented even when the send fails, so the message number follows the number of
    // sends made.
    EXPECT_TRUE(sink_->Read(++count_, m)) << "message " << count_ << " not stored";
    return m;
  }

  static SinkProcess* sink_;
  static int count_;
};
SinkProcess* RealServer::sink_ = nullptr;
int RealServer::count_ = 0;

// The mailer's own header template.
const std::vector<std::string> kMailerTemplate = {
    "From: %MAILFROM%", "To: %MAILTO%", "CC: %MAILCC%", "Subject: %SUBJECT% ", "Mime-Version: 1.0",
    "Content-Type: text/plain; charset=iso-8859-1", "Content-Transfer-Encoding: quoted-printable"};

// A seeded mt19937 gives the same bytes for the same seed. Only the low 8 bits of each output are
// kept.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TEST_F(RealServer, PlainMailArrivesAsSent) {
  auto mail = Sender();
  mail->MailTo = "Ann Example <ann@example.org>; bob@example.org";
  mail->MailCC = "carol@example.org";
  mail->MailBCC = "dave@example.org";
  mail->MailSubject = "Form result";
  mail->SetMailBody({"first line", ".", ".x", "", "last line"});
  StoredMessage m = SendAndRead(*mail);

  EXPECT_EQ(m.mailFrom, "form@example.org");
  // Envelope recipients are expected in the order To, CC, BCC, and BCC appears in no header.
  EXPECT_EQ(m.rcptTo, (std::vector<std::string>{"ann@example.org", "bob@example.org",
                                                "carol@example.org", "dave@example.org"}));
  EXPECT_EQ(m.Header("From"), "Web Form <form@example.org>");
  EXPECT_EQ(m.Header("To"), "Ann Example <ann@example.org>,<bob@example.org>");
  EXPECT_EQ(m.Header("CC"), "<carol@example.org>");
  EXPECT_EQ(m.Header("Subject"), "Form result ");
  EXPECT_EQ(m.HeaderCount("Bcc"), 0);
  EXPECT_EQ(m.HeaderCount("Date"), 1);
  EXPECT_EQ(m.HeaderCount("Message-ID"), 1);
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].contentType, "text/plain");
  // The sink reads back "." and ".x" unstuffed. The body ends with its own CRLF plus one extra
  // empty line.
  EXPECT_EQ(m.parts[0].data, "first line\r\n.\r\n.x\r\n\r\nlast line\r\n\r\n");
}

TEST_F(RealServer, TwoAttachmentsArriveByteExact) {
  TempDir dir;
  // 307,201 and 204,802 bytes each leave one byte over a multiple of three, so each encoding ends
  // in a padded Base64 group.
  std::string a = RandomBytes(300 * 1024 + 1, 1), b = RandomBytes(200 * 1024 + 2, 2);
  std::string pathA = dir.path() / "scan.pdf", pathB = dir.path() / "b.bin";
  WriteFile(pathA, a);
  WriteFile(pathB, b);
  auto mail = Sender();
  mail->MailTo = "ann@example.org";
  mail->MailSubject = "With files";
  mail->SetMailHeader(kMailerTemplate);
  mail->SetMailBody({"See the files, Gr\xc3\xbc\xc3\x9f" "e.", ".hidden dot"});
  mail->SetAttachments({pathA, "Quarterly report.dat <" + pathB + ">"});
  StoredMessage m = SendAndRead(*mail);

  EXPECT_EQ(m.Header("Content-Type"), "multipart/mixed; boundary=\"64fd12hzzZ146r703k319Ap\"");
  EXPECT_EQ(m.HeaderCount("Mime-Version"), 1);
  ASSERT_EQ(m.parts.size(), 3u);
  EXPECT_EQ(m.parts[0].contentType, "text/plain");
  // The template declares iso-8859-1, but the body bytes are valid UTF-8, and the stored part is
  // expected to say utf-8.
  EXPECT_EQ(m.parts[0].charset, "utf-8");
  // The line end before a boundary belongs to the boundary (RFC 2046 5.1.1).
  EXPECT_EQ(m.parts[0].data, "See the files, Gr\xc3\xbc\xc3\x9f" "e.\r\n.hidden dot");
  EXPECT_EQ(m.parts[1].fileName, "scan.pdf");
  EXPECT_EQ(m.parts[1].contentType, "application/octet-stream");
  EXPECT_TRUE(m.parts[1].data == a) << "first attachment differs";
  EXPECT_EQ(m.parts[2].fileName, "Quarterly report.dat");
  EXPECT_TRUE(m.parts[2].data == b) << "second attachment differs";
  // Base64 lines of 60 characters.
  size_t at = m.raw.find("filename=\"scan.pdf\"");
  // The Base64 starts after the blank line that ends the part headers of the first attachment, and
  // its first line is measured.
  size_t line = m.raw.find("\r\n\r\n", at) + 4;
  EXPECT_EQ(m.raw.find("\r\n", line) - line, 60u);
}

TEST_F(RealServer, QuotedPrintableUtf8BodyReadsBackIntact) {
  auto mail = Sender();
  mail->MailTo = "ann@example.org";
  mail->MailSubject = "Umlaute";
  mail->SetMailHeader(kMailerTemplate);
  std::string longLine(200, 'w');
  // '=' has to be encoded in quoted-printable. Reading back "=3D" literally shows that a typed
  // "=3D" was encoded and not passed through. The 200-character line needs soft breaks to fit
  // within 76 characters.
  mail->SetMailBody({"Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln", "a=b and =3D stay", "trailing space ",
                     longLine, ".", "end"});
  StoredMessage m = SendAndRead(*mail);
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=utf-8");
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].charset, "utf-8");
  EXPECT_EQ(m.parts[0].data, "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln\r\na=b and =3D stay\r\n"
                             "trailing space \r\n" + longLine + "\r\n.\r\nend\r\n\r\n");
  // Every line on the wire within the 76-character limit.
  size_t pos = m.raw.find("\r\n\r\n") + 4;
  while (pos < m.raw.size()) {
    size_t end = m.raw.find("\r\n", pos);
    if (end == std::string::npos) end = m.raw.size();
    EXPECT_LE(end - pos, 76u);
    pos = end + 2;
  }
}

TEST_F(RealServer, Latin1BodyKeepsItsCharset) {
  auto mail = Sender();
  mail->MailTo = "ann@example.org";
  // A byte above 0x7f that does not form valid UTF-8, so the declared iso-8859-1 is expected to
  // stay.
  mail->SetMailBody({"K\xf6ln"});  // not UTF-8: the declared iso-8859-1 is right
  StoredMessage m = SendAndRead(*mail);
  EXPECT_EQ(m.Header("Content-Type"), "text/plain; charset=iso-8859-1");
  ASSERT_EQ(m.parts.size(), 1u);
  EXPECT_EQ(m.parts[0].data, "K\xf6ln\r\n\r\n");
}

}  // namespace
}  // namespace torvex
