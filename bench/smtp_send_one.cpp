// Sends one mail of 20 body lines through TSmtpSendMail to HOST PORT and exits:
// the sender's side of smtp_vs_msmtp.sh, timed as a whole process.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/smtp_send_mail.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  torvex::TSmtpSendMail mail;
  mail.RemoteHost = argv[1];
  mail.RemotePort = argv[2];
  mail.MailFrom = "form@example.org";
  mail.MailTo = "rcpt@example.org";
  mail.MailSubject = "Benchmark";
  std::vector<std::string> body;
  for (int i = 1; i <= 20; ++i)
    body.push_back("Field " + std::to_string(i) + " : a value typed into the form, line " +
                   std::to_string(i));
  mail.SetMailBody(body);
  if (!mail.SendMail(20)) {
    fprintf(stderr, "send failed: %s\n", mail.ErrorMessage().c_str());
    return 1;
  }
  return 0;
}
