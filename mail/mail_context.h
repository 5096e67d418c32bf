// The mail sender's part of the per-thread request record.
#pragma once
#include <string>

namespace torvex {

struct MailRequestContext {
  // The message body being prepared by TSmtpSendMail; cleared by every SendMail.
  std::string MailBuffer;
};

// The calling thread's record.
MailRequestContext& MailContext();
// Back to the empty state at the start of a request.
void ResetMailContext();

}  // namespace torvex
