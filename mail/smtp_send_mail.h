// TSmtpSendMail: delivers one mail per SendMail call to an SMTP server, within
// one time-out: connect, greeting, HELO, MAIL FROM, one RCPT TO per recipient,
// DATA, the message, the end of data, QUIT. The message is built from a header
// template with placeholders and the body lines; with attachments it becomes a
// multipart/mixed message with one base64 part per file.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "mail/tcp_client.h"

namespace torvex {

class TSmtpSendMail;

// Fired for each "%name%" entry of the body; the handler writes the entry's
// value with WriteMessageText.
using TBodyEntryEvent = std::function<void(TSmtpSendMail* sender, const std::string& entryName)>;

// The boundary between the parts of a message with attachments.
inline constexpr char kMimeBoundary[] = "64fd12hzzZ146r703k319Ap";
// The text of ReplyText when no reply line arrived in time.
inline constexpr char kSendMessageTimeout[] = "SendMessage timeout";
// The host of a new component, and the address named by the last HELO try.
inline constexpr char kDefaultMailHost[] = "mailhost";
inline constexpr char kHeloFallbackAddress[] = "[127.0.0.1]";

class TSmtpSendMail : public TTCPClient {
 public:
  explicit TSmtpSendMail(platform::TComponent* owner = nullptr);

  // RemoteHost and RemotePort are TTCPClient's (defaults "mailhost" and "25").

  // One entry per file: a path, or a display name followed by "<path>".
  const std::vector<std::string>& Attachments() const { return attachments_; }
  std::vector<std::string>& Attachments() { return attachments_; }
  virtual void SetAttachments(const std::vector<std::string>& lines) { attachments_ = lines; }

  // Address lists: items separated by "," or ";", each an address or a
  // display name followed by "<address>".
  std::string MailFrom;
  std::string MailTo;
  std::string MailBCC;
  std::string MailCC;
  std::string MailSubject;

  // The message text, one line per entry.
  const std::vector<std::string>& MailBody() const { return body_; }
  std::vector<std::string>& MailBody() { return body_; }
  virtual void SetMailBody(const std::vector<std::string>& lines) { body_ = lines; }

  // The header template; placeholders %MAILTO%, %MAILCC%, %MAILBCC%, %MAILFROM%,
  // %MAILSUBJECT% and %SUBJECT% in any letter case.
  const std::vector<std::string>& MailHeader() const { return header_; }
  std::vector<std::string>& MailHeader() { return header_; }
  virtual void SetMailHeader(const std::vector<std::string>& lines) { header_ = lines; }
  static std::vector<std::string> DefaultMailHeader();

  TBodyEntryEvent OnBodyEntry;

  // The moment by which the whole send must be done; set by SendMail.
  std::chrono::steady_clock::time_point Deadline{};
  // Code of the last reply, -1 when there was none.
  int ReplyCode = -1;
  // The last reply as received (every line of a multi-line reply, with the
  // line ends), or "SendMessage timeout".
  std::string ReplyText;

  // Sends the mail within TIMEOUTSECONDS; true only when the server accepted
  // the message and answered QUIT with 221. The connection is always closed
  // on return. An attachment that cannot be read raises std::runtime_error.
  bool SendMail(int timeoutSeconds);
  // After a failed send: the socket error text, or else the server's reply.
  std::string ErrorMessage() const;

  // Appends TEXT to the body being prepared (the thread's MailBuffer).
  virtual void AppendToMessage(const std::string& text);
  // For OnBodyEntry handlers: inserts TEXT at the entry's place in the body.
  virtual void WriteMessageText(const std::string& text);

  // The address list LIST as "<a>,<b>" (WITHNAMES: "Name <a>,<b>").
  static std::string FormatAddressList(const std::string& list, bool withNames);
  // TEXT with the first occurrence of PLACEHOLDER (upper case, matched in any
  // case) replaced by VALUE.
  static std::string ReplacePlaceholder(const std::string& text, const std::string& placeholder,
                                        const std::string& value);

  // The dialogue's steps, each true on success.
  bool OpenDialogue();
  bool SendMailFrom();
  bool SendRecipients();
  bool StartData();
  bool SendContent();
  bool SendQuit();
  // Reads one whole reply (all lines of a multi-line reply) until Deadline.
  bool ReadReply();
  // Sends the file at PATH in base64 lines of 60 characters.
  bool SendFileBase64(const std::string& path);

 private:
  // Sends TEXT, reads the reply, and tells whether its code is one of CODES.
  bool Command(const std::string& text, std::initializer_list<int> codes);
  bool Send(const std::string& text);
  // Writes TEXT to MailBuffer, handing each "%name%" entry to OnBodyEntry.
  void ExpandBodyEntries(const std::string& text);
  std::string EncodedBody(bool quotedPrintable) const;
  std::string FilledHeader(const std::string& headerText) const;

  std::vector<std::string> attachments_;
  std::vector<std::string> body_;
  std::vector<std::string> header_;
  std::string received_;  // bytes after the last reply, kept for the next one
};

}  // namespace torvex
