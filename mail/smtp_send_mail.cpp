/*
 * Sends one mail over SMTP on top of TTCPClient. SendMail resets the per-thread MailBuffer and the
 * reply state and sets one deadline for the whole exchange. It then runs the greeting and HELO,
 * MAIL FROM, one RCPT TO per address, DATA, the content and QUIT, stopping at the first reply
 * whose code is not accepted. Command sends a line, and ReadReply collects a complete, possibly
 * multi-line reply from received_, which keeps any bytes that came after it for the next reply.
 * SendContent builds the header from the header_ template and expands the body into MailBuffer
 * through OnBodyEntry. It then writes either a single text message or a multipart message with
 * base64 attachments, and SendMail closes the socket on every way out, exceptions included.
 */
#include "mail/smtp_send_mail.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "mail/mail_context.h"
#include "mail/mime_text.h"
#include "platform/files.h"
#include "platform/random.h"

namespace torvex {

namespace {

using Clock = std::chrono::steady_clock;

// Connecting may take 20 seconds at most; while waiting, messages are pumped and the socket is
// checked again every 100 ms.
constexpr auto kConnectLimit = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A reply that grows past this without ending is not an SMTP reply.
constexpr size_t kMaxReplySize = 64 * 1024;

// Every control byte counts as blank, not only space and tab.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An outside value ends at its first line break: it can never add a line to a
// command or a header.
std::string CutAtLineBreak(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// The upper-cased field name of a header line ("" when it has no colon).
std::string FieldName(const std::string& line) {
  // Example: "subject : Hi" gives "SUBJECT", and FieldValue gives "Hi".
  size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : Upper(Trim(line.substr(0, colon)));
}

std::string FieldValue(const std::string& line) {
  size_t colon = line.find(':');
  return colon == std::string::npos ? std::string() : Trim(line.substr(colon + 1));
}

// The reply at the start of DATA: its length up to and including the CR LF of
// its last line (a line without "-" after the code), or 0 while incomplete.
size_t CompleteReplyLength(const std::string& data) {
  // Example: "250-a\r\n250 b\r\n" ends after the second line, while "250-a\r\n" alone yields 0. A
  // line shorter than four characters, or one without three leading digits, always ends the reply.
  size_t pos = 0;
  for (;;) {
    size_t end = data.find("\r\n", pos);
    if (end == std::string::npos) return 0;
    bool more = end - pos >= 4 && data[pos + 3] == '-' && std::isdigit(static_cast<unsigned char>(data[pos])) &&
                std::isdigit(static_cast<unsigned char>(data[pos + 1])) &&
                std::isdigit(static_cast<unsigned char>(data[pos + 2]));
    pos = end + 2;
    if (!more) return pos;
  }
}

// Returns the time left plus 1 ms, so a wait does not end just short of the moment, capped at 1000
// seconds; it returns 0 once the moment has passed.
int MillisecondsUntil(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 1000 * 1000));
}

// A file name for a quoted MIME parameter (RFC 2045 quoted-string).
std::string Quoted(const std::string& name) {
  // Example: a"b.txt becomes "a\"b.txt", quotes included.
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A file to attach: the path it is read from and the name the recipient sees.
struct AttachmentEntry {
  std::string path;
  std::string fileName;
};

// "path" or "display name <path>"; the name shown is the last component of the
// display name, or of the path when there is none.
AttachmentEntry ParseAttachment(const std::string& entry) {
  std::string e = Trim(CutAtLineBreak(entry));
  AttachmentEntry a;
  std::string display;
  size_t gt = e.find('>');
  // Only an entry that ends in ">" and holds a "<" is split, and the last "<" starts the path.
  // "Report <C:\docs\r.pdf>" reads C:\docs\r.pdf and shows "Report"; "C:\docs\r.pdf" alone shows
  // "r.pdf".
  if (e.find('<') != std::string::npos && gt != std::string::npos && gt + 1 == e.size()) {
    size_t lt = e.rfind('<');
    display = Trim(e.substr(0, lt));
    a.path = Trim(e.substr(lt + 1, gt - lt - 1));
  } else {
    a.path = e;
  }
  const std::string& source = display.empty() ? a.path : display;
  size_t cut = source.find_last_of("/\\:");
  a.fileName = cut == std::string::npos ? source : source.substr(cut + 1);
  return a;
}

std::string NewMessageId() {
  std::string host;
  // A missing host name, or one with characters other than letters, digits, "." and "-", is
  // replaced by "localhost".
  if (!platform::LocalHostName(host) || host.empty() ||
      !std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
      }))
    host = "localhost";
  auto now = std::chrono::system_clock::now().time_since_epoch();
  char buf[96];
  // The id joins the microseconds since the epoch in hex with two random values, each padded to
  // eight hex digits, before "@host".
  snprintf(buf, sizeof buf, "<%llx.%08x%08x@",
           static_cast<unsigned long long>(
               std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
           platform::RandomBelow(0xffffffffu), platform::RandomBelow(0xffffffffu));
  return buf + host + ">";
}

// In a Content-Type line, a charset of iso-8859-1 becomes utf-8.
std::string CharsetToUtf8(const std::string& line) {
  std::string up = Upper(line);
  size_t p = up.find("CHARSET=");
  if (p == std::string::npos) return line;
  size_t v = p + 8;
  bool quoted = v < up.size() && up[v] == '"';
  if (quoted) ++v;
  static const std::string kLatin1 = "ISO-8859-1";
  // The value may be quoted. ISO-8859-1 followed by a letter, digit or "-", as in iso-8859-15, is
  // another charset and stays as written.
  if (up.compare(v, kLatin1.size(), kLatin1) != 0) return line;
  size_t after = v + kLatin1.size();
  if (after < up.size() && (std::isalnum(static_cast<unsigned char>(up[after])) || up[after] == '-'))
    return line;
  // Only the charset value is replaced; the rest of the line keeps its own case.
  return line.substr(0, v) + "utf-8" + line.substr(after);
}

}  // namespace

TSmtpSendMail::TSmtpSendMail(platform::TComponent* owner) : TTCPClient(owner) {
  RemoteHost = kDefaultMailHost;
  RemotePort = "25";
  // The template fills each address list and the subject through placeholders that FilledHeader
  // replaces.
  header_ = DefaultMailHeader();
}

std::vector<std::string> TSmtpSendMail::DefaultMailHeader() {
  // SendContent drops the CC and BCC lines when their lists are empty, and it never sends the BCC
  // line.
  return {"From: %MAILFROM%", "To: %MAILTO%", "CC: %MAILCC%", "BCC: %MAILBCC%",
          "Subject: %SUBJECT% ", "Mime-Version: 1.0",
          "Content-Type: text/plain; charset=iso-8859-1"};
}

bool TSmtpSendMail::SendMail(int timeoutSeconds) {
  // Emptying MailBuffer here lets SendContent build the body from nothing. received_ and the reply
  // fields are cleared so nothing from an earlier send is read as a reply.
  MailContext().MailBuffer.clear();
  received_.clear();
  ReplyCode = -1;
  ReplyText.clear();
  LastError = 0;
  // One deadline covers connecting, every reply and every send; sendDeadline_ makes SendString
  // stop waiting on a full socket at the same moment.
  Deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  sendDeadline_ = Deadline;
  bool ok = false;
  try {
    // The && chain stops at the first step that fails, leaving its ReplyCode, ReplyText and
    // LastError for ErrorMessage. QUIT goes out only after the message was accepted.
    ok = OpenDialogue() && SendMailFrom() && SendRecipients() && StartData() && SendContent();
    if (ok) ok = SendQuit();
  } catch (...) {
    sendDeadline_.reset();
    Close();
    throw;
  }
  sendDeadline_.reset();
  Close();
  return ok;
}

std::string TSmtpSendMail::ErrorMessage() const {
  // A socket error text comes first; when ErrorText gives nothing, the server's last reply or the
  // timeout message is shown.
  std::string text = ErrorText();
  return text.empty() ? ReplyText : text;
}

// Every body piece ends up in the calling thread's MailBuffer, which SendContent later reads back.
void TSmtpSendMail::AppendToMessage(const std::string& text) { MailContext().MailBuffer += text; }

void TSmtpSendMail::WriteMessageText(const std::string& text) { AppendToMessage(text); }

bool TSmtpSendMail::Send(const std::string& text) {
  // Nothing more goes out once the time for the whole send is up.
  if (Clock::now() >= Deadline) {
    ReplyCode = -1;
    ReplyText = kSendMessageTimeout;
    return false;
  }
  if (SendText(text)) return true;
  if (LastError == 0) {
    // The socket stayed full until the deadline.
    ReplyCode = -1;
    ReplyText = kSendMessageTimeout;
  }
  return false;
}

// Succeeds only when the reply's code is in CODES. A failed send skips reading, and a missing
// reply leaves ReplyCode at -1, which none of the lists used here holds.
bool TSmtpSendMail::Command(const std::string& text, std::initializer_list<int> codes) {
  if (!Send(text)) return false;
  ReadReply();
  return std::find(codes.begin(), codes.end(), ReplyCode) != codes.end();
}

bool TSmtpSendMail::ReadReply() {
  // Each call starts with no code and no error, so a failure always belongs to this reply.
  ReplyText.clear();
  ReplyCode = -1;
  LastError = 0;
  bool complete = false;
  for (;;) {
    // Buffered bytes are checked first, so a reply that arrived together with the previous one is
    // taken without touching the socket.
    if (size_t n = CompleteReplyLength(received_)) {
      ReplyText = received_.substr(0, n);
      received_.erase(0, n);
      complete = true;
      break;
    }
    // Past 64 KB without a final line, the data is dropped and the reply fails, keeping its first
    // 512 characters as text.
    if (received_.size() > kMaxReplySize) {
      ReplyText = received_.substr(0, 512);
      received_.clear();
      break;
    }
    // A connection that has ended brings no more reply.
    if (SocketState != kSocketConnected) {
      // When the connection has ended, whatever partial text arrived becomes ReplyText. The
      // not-connected error is set unless another error was recorded first.
      ReplyText = received_;
      received_.clear();
      if (LastError == 0) SocketError(platform::kErrNotConnected);
      break;
    }
    std::string got = ReceiveText();
    received_ += got;
    // When the deadline passes with a complete reply in hand, one more pass takes it; otherwise
    // the wait ends without a code.
    if (Clock::now() >= Deadline) {
      if (CompleteReplyLength(received_)) continue;
      break;
    }
    // Data that has just arrived may be followed by more, so the socket is read again without
    // waiting.
    if (!got.empty()) continue;
    platform::ProcessMessages();
    // Waits on the socket itself, so the reply is read the moment it arrives.
    if (SocketState == kSocketConnected)
      platform::WaitSocketReadable(SocketHandle,
                                   std::min<int>(MillisecondsUntil(Deadline),
                                                 static_cast<int>(kPollInterval.count())));
  }
  // The code comes from the first line only, and an incomplete reply never gets one:
  // "250-hello\r\n250 OK\r\n" gives 250.
  if (complete && ReplyText.size() >= 3 && std::isdigit(static_cast<unsigned char>(ReplyText[0])) &&
      std::isdigit(static_cast<unsigned char>(ReplyText[1])) &&
      std::isdigit(static_cast<unsigned char>(ReplyText[2])))
    ReplyCode = std::stoi(ReplyText.substr(0, 3));
  // A failed reply after the deadline reports the timeout message instead of partial data.
  if (ReplyCode < 0 && Clock::now() >= Deadline) ReplyText = kSendMessageTimeout;
  return ReplyCode >= 0;
}

bool TSmtpSendMail::OpenDialogue() {
  Connect();
  // The connect wait never runs past the deadline for the whole send.
  auto limit = std::min(Clock::now() + kConnectLimit, Deadline);
  // Waits on the socket itself: ends as soon as the connect notification has
  // arrived, with or without an error.
  while (SocketState == kSocketConnecting && !ConnectNotified()) {
    platform::ProcessMessages();
    if (SocketState != kSocketConnecting || ConnectNotified()) break;
    if (Clock::now() >= limit) break;
    platform::WaitMessage(
        std::min<int>(MillisecondsUntil(limit), static_cast<int>(kPollInterval.count())));
  }
  // A connect that failed already carries its own LastError; one still pending at the limit is
  // recorded with code 10060.
  if (SocketState != kSocketConnected) {
    if (LastError == 0 && SocketState == kSocketConnecting) SocketError(10060);
    return false;
  }
  ReadReply();  // the greeting; its code is not examined

  // HELO needs the local host name, so failing to get it ends the dialogue with the platform's
  // socket error.
  std::string hostName;
  if (!platform::LocalHostName(hostName)) {
    SocketError(platform::LastSocketError());
    return false;
  }
  // HELO is tried with the host name, then bare, then with the fallback address. The first 250
  // ends the tries, so the later forms are sent only after a refusal.
  return Command("HELO " + hostName + "\r\n", {250}) || Command("HELO\r\n", {250}) ||
         Command(std::string("HELO ") + kHeloFallbackAddress + "\r\n", {250});
}

bool TSmtpSendMail::SendMailFrom() {
  return Command("MAIL FROM:" + FormatAddressList(CutAtLineBreak(MailFrom), false) + "\r\n",
                 {250});
}

bool TSmtpSendMail::SendRecipients() {
  // The three lists are joined with trailing commas and split again, so each address gets its own
  // RCPT TO; empty items from empty lists are skipped.
  std::string list = FormatAddressList(CutAtLineBreak(MailTo), false) + ",";
  std::string cc = CutAtLineBreak(MailCC), bcc = CutAtLineBreak(MailBCC);
  if (!cc.empty()) list += FormatAddressList(cc, false) + ",";
  if (!bcc.empty()) list += FormatAddressList(bcc, false) + ",";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    std::string item = Trim(list.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    // Codes 250 and 251 both mean the recipient was taken; any other reply stops the send before
    // DATA.
    if (!Command("RCPT TO:" + item + "\r\n", {250, 251})) return false;
  }
  return true;
}

bool TSmtpSendMail::StartData() { return Command("DATA\r\n", {354}); }

bool TSmtpSendMail::SendQuit() { return Command("QUIT\r\n", {221}); }

std::string TSmtpSendMail::FilledHeader(const std::string& headerText) const {
  // Values are never searched for placeholders: a value that holds one is
  // sent as it is.
  struct Segment {
    std::string text;
    bool value;
  };
  std::vector<Segment> segments{{headerText, false}};
  // Replaces the first occurrence of PLACEHOLDER, which is upper case and matched without regard
  // to case, in text that no value produced. The segment is split into the text before it, the
  // value and the text after it.
  auto replace = [&](const std::string& placeholder, const std::string& value) {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (segments[i].value) continue;
      size_t p = Upper(segments[i].text).find(placeholder);
      if (p == std::string::npos) continue;
      std::string text = segments[i].text;
      segments[i] = {text.substr(p + placeholder.size()), false};
      segments.insert(segments.begin() + static_cast<long>(i), {value, true});
      segments.insert(segments.begin() + static_cast<long>(i), {text.substr(0, p), false});
      return;
    }
  };
  // A subject of non-ASCII text travels as encoded-words, so it reaches the
  // reader intact through servers that speak only 7-bit headers.
  std::string subject = EncodeHeaderText(CutAtLineBreak(MailSubject));
  // The header shows each list with display names, unlike the bare addresses of the envelope
  // commands; only the first occurrence of each placeholder is filled.
  replace("%MAILTO%", FormatAddressList(CutAtLineBreak(MailTo), true));
  replace("%MAILCC%", FormatAddressList(CutAtLineBreak(MailCC), true));
  replace("%MAILBCC%", FormatAddressList(CutAtLineBreak(MailBCC), true));
  replace("%MAILFROM%", FormatAddressList(CutAtLineBreak(MailFrom), true));
  replace("%MAILSUBJECT%", subject);
  replace("%SUBJECT%", subject);
  std::string out;
  for (const Segment& s : segments) out += s.text;
  return out;
}

void TSmtpSendMail::ExpandBodyEntries(const std::string& text) {
  // Without a handler the text is copied as it is, placeholders included.
  if (!OnBodyEntry) {
    WriteMessageText(text);
    return;
  }
  size_t pos = 0;
  for (;;) {
    size_t first = text.find('%', pos);
    if (first == std::string::npos) {
      WriteMessageText(text.substr(pos));
      return;
    }
    WriteMessageText(text.substr(pos, first - pos));
    size_t second = text.find('%', first + 1);
    // A pair of "%" with no space between them marks an entry: "Hi %NAME%!" writes "Hi ", passes
    // "NAME" to OnBodyEntry and writes "!". In "50% of 10%" the space keeps the first "%" literal,
    // and the search goes on after it.
    if (second != std::string::npos &&
        text.find(' ', first) >= second) {
      OnBodyEntry(this, Trim(text.substr(first + 1, second - first - 1)));
      pos = second + 1;
    } else {
      WriteMessageText("%");
      pos = first + 1;
    }
  }
}

std::string TSmtpSendMail::EncodedBody(bool quotedPrintable) const {
  // SMTP carries lines ended by CR LF only; a lone CR or LF from a form field
  // would otherwise let a line begin unseen by the dot-stuffing.
  std::string body = NormalizeLineEnds(MailContext().MailBuffer);
  // Dot-stuffing comes last because quoted-printable keeps "." literal and may start a soft-broken
  // line with it.
  if (quotedPrintable) body = QuotedPrintableEncode(body);
  return DotStuff(body);
}

bool TSmtpSendMail::SendContent() {
  std::vector<AttachmentEntry> attachments;
  // Entries that are blank up to their first line break are ignored; when none remain, the mail
  // goes out as a single text message.
  for (const std::string& entry : attachments_)
    if (!Trim(CutAtLineBreak(entry)).empty()) attachments.push_back(ParseAttachment(entry));
  bool withAttachments = !attachments.empty();

  std::string bodyText;
  // Each body line gets CR LF, and the joined text is expanded into MailBuffer, which SendMail
  // emptied.
  for (const std::string& line : body_) bodyText += line + "\r\n";
  ExpandBodyEntries(bodyText);
  const std::string& body = MailContext().MailBuffer;

  bool ccEmpty = CutAtLineBreak(MailCC).empty(), bccEmpty = CutAtLineBreak(MailBCC).empty();
  std::vector<std::string> mailLines, partLines;
  bool hasDate = false, hasMessageId = false, hasMimeVersion = false;
  // With attachments, the template's Content lines belong to the text part, not to the message.
  // Blank template lines are dropped because a blank line would end the header.
  for (const std::string& line : header_) {
    if (Trim(line).empty()) continue;
    std::string up = Upper(line);
    if (withAttachments && up.rfind("CONTENT", 0) == 0) {
      partLines.push_back(line);
      continue;
    }
    // A CC or BCC line that holds its placeholder is dropped when that list is empty, so no empty
    // field is sent.
    if (ccEmpty && up.find("CC:") != std::string::npos && up.find("%MAILCC%") != std::string::npos)
      continue;
    if (bccEmpty && up.find("BCC:") != std::string::npos &&
        up.find("%MAILBCC%") != std::string::npos)
      continue;
    std::string field = FieldName(line);
    // Blind copies are never shown to the other recipients (RFC 5322 3.6.3).
    if (field == "BCC") continue;
    // Whether the template supplies these fields decides which of them are added below.
    hasDate |= field == "DATE";
    hasMessageId |= field == "MESSAGE-ID";
    hasMimeVersion |= field == "MIME-VERSION";
    mailLines.push_back(line);
  }

  std::string headerText;
  for (const std::string& line : mailLines) headerText += line + "\r\n";
  headerText = FilledHeader(headerText);
  // The filled header gets a Date and a Message-ID when the template has none.
  if (!hasDate) headerText += "Date: " + Rfc5322Date(time(nullptr)) + "\r\n";
  if (!hasMessageId) headerText += "Message-ID: " + NewMessageId() + "\r\n";

  // The text part's own header: the template's Content lines.
  std::string partHeader;
  for (const std::string& line : partLines) partHeader += line + "\r\n";
  // textHeader aliases whichever header holds the Content lines, so the pass below edits the part
  // header of a multipart message and the main header otherwise.
  std::string& textHeader = withAttachments ? partHeader : headerText;

  bool quotedPrintable = false;
  // The body decides the charset: UTF-8 text with non-ASCII bytes switches an iso-8859-1
  // Content-Type to utf-8.
  bool utf8 = IsUtf8WithNonAscii(body);
  std::string rebuilt;
  size_t pos = 0;
  while (pos < textHeader.size()) {
    size_t end = textHeader.find("\r\n", pos);
    if (end == std::string::npos) end = textHeader.size();
    std::string line = textHeader.substr(pos, end - pos);
    std::string field = FieldName(line);
    // A quoted-printable transfer encoding among the Content lines makes EncodedBody encode the
    // body to match.
    if (field == "CONTENT-TRANSFER-ENCODING" && Upper(FieldValue(line)) == "QUOTED-PRINTABLE")
      quotedPrintable = true;
    if (utf8 && field == "CONTENT-TYPE") line = CharsetToUtf8(line);
    rebuilt += line + "\r\n";
    pos = end + 2;
  }
  textHeader = rebuilt;

  // Header lines get the same dot-stuffing as the body, so none can be taken for the end-of-data
  // line.
  std::string out = DotStuff(headerText);
  if (withAttachments) {
    // The multipart header needs a MIME version; one from the template is kept instead of a
    // second.
    if (!hasMimeVersion) out += "Mime-Version: 1.0\r\n";
    out += std::string("Content-Type: multipart/mixed; boundary=\"") + kMimeBoundary + "\"\r\n";
    out += "\r\nThis is a multipart message in MIME format\r\n\r\n";
    out += std::string("--") + kMimeBoundary + "\r\n";
    out += DotStuff(partHeader);
  }
  // The empty line ends the header block, whether of the message or of the text part.
  out += "\r\n";
  std::string encoded = EncodedBody(quotedPrintable);
  // MailBuffer is left holding the body as it was encoded for sending.
  MailContext().MailBuffer = encoded;
  out += encoded;
  if (!withAttachments) {
    // The whole message and its end in one write.
    return Command(out + "\r\n.\r\n", {250});
  }
  // With attachments the message is written in pieces, and only the last write waits for a reply.
  if (!Send(out)) return false;

  for (const AttachmentEntry& a : attachments) {
    std::string name = Quoted(a.fileName);
    // Each attachment is a part of generic binary type, named by the quoted file name in both
    // Content-Type and Content-Disposition.
    if (!Send(std::string("--") + kMimeBoundary + "\r\n" +
              "Content-Type: application/octet-stream; name=" + name + "\r\n" +
              "Content-Transfer-Encoding: Base64\r\n" +
              "Content-Disposition: attachment; filename=" + name + "\r\n\r\n"))
      return false;
    if (!SendFileBase64(a.path)) return false;
    if (!Send("\r\n")) return false;
  }
  // The closing boundary ends in "--"; "\r\n.\r\n" then ends the data, and a 250 accepts the whole
  // message.
  return Command(std::string("\r\n--") + kMimeBoundary + "--\r\n" + "\r\n.\r\n", {250});
}

bool TSmtpSendMail::SendFileBase64(const std::string& path) {
  platform::File file;
  // A file that cannot be opened raises instead of returning false; SendMail then closes the
  // socket and passes the exception on.
  if (!file.Open(path, platform::File::Mode::Read))
    throw std::runtime_error("Cannot open file \"" + path + "\". " + platform::LastErrorText());
  // 45 bytes make one 60-character line; a chunk of whole lines goes out at once.
  constexpr size_t kLineBytes = 45, kChunkBytes = kLineBytes * 256;
  std::string pending;
  char buf[kChunkBytes];
  bool atEnd = false;
  while (!atEnd) {
    long n = file.Read(buf, sizeof buf);
    if (n < 0)
      throw std::runtime_error("Cannot read file \"" + path + "\". " + platform::LastErrorText());
    if (n == 0) atEnd = true;
    pending.append(buf, static_cast<size_t>(n));
    // Until the end of the file, only whole 45-byte lines are encoded, so no "=" padding appears
    // mid-file. For 100 bytes followed by end of file, the first 90 bytes make two lines and the
    // last 10 make one 16-character line ending in "==".
    size_t usable = atEnd ? pending.size() : pending.size() / kLineBytes * kLineBytes;
    // A read that yields less than one line waits for more data.
    if (usable == 0) continue;
    std::string lines;
    lines.reserve(usable / kLineBytes * 62 + 64);
    for (size_t i = 0; i < usable; i += kLineBytes) {
      lines += Base64Encode(std::string_view(pending).substr(i, std::min(kLineBytes, usable - i)));
      lines += "\r\n";
    }
    pending.erase(0, usable);
    // Each chunk goes out through Send, so the deadline for the whole send also bounds a large
    // file.
    if (!Send(lines)) return false;
  }
  return true;
}

std::string TSmtpSendMail::FormatAddressList(const std::string& list, bool withNames) {
  std::string result;
  std::string rest = list;
  // Items are split at "," when the rest holds one, else at ";". The loop runs only while at least
  // two characters remain.
  while (rest.size() > 1) {
    size_t sep = rest.find(',');
    if (sep == std::string::npos) sep = rest.find(';');
    std::string item;
    if (sep == std::string::npos) {
      item = rest;
      rest.clear();
    } else {
      item = rest.substr(0, sep);
      rest = Trim(rest.substr(sep + 1));
    }
    item = Trim(item);

    std::string name, address;
    size_t split = std::string::npos;
    for (size_t i = item.size(); i-- > 0;) {
      if (IsBlank(item[i]) || item[i] == '<') {
        split = i;
        break;
      }
    }
    if (split == std::string::npos) {
      address = item;
    } else {
      name = Trim(item.substr(0, split));
      address = name.empty() ? item : Trim(item.substr(split + 1));
    }
    // Angle brackets and commas are removed, so an address cannot split the comma-separated result
    // built here.
    address.erase(std::remove_if(address.begin(), address.end(),
                                 [](char c) { return c == '<' || c == '>' || c == ','; }),
                  address.end());

    if (!result.empty()) result += ",";
    if (withNames && !name.empty())
      result += Trim(name + " <" + address + ">");
    else
      result += "<" + address + ">";
  }
  return result;
}

std::string TSmtpSendMail::ReplacePlaceholder(const std::string& text,
                                              const std::string& placeholder,
                                              const std::string& value) {
  // PLACEHOLDER must be upper case, because only the text is upper-cased; only its first
  // occurrence is replaced.
  size_t p = Upper(text).find(placeholder);
  if (p == std::string::npos) return text;
  return text.substr(0, p) + value + text.substr(p + placeholder.size());
}

}  // namespace torvex
