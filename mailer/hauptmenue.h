// The mailer's never-shown main object: the general engine, the mail sender,
// the answer-file filter and the line lists, with the two request handlers
// and the mail body composition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "engine/general_engine.h"
#include "httputil/html_filter.h"
#include "mail/smtp_send_mail.h"
#include "platform/component.h"

namespace torvex {

// Where the four configuration files are: beside the program file.
struct TMailerPaths {
  std::string ConfigDir;  // with its final "/"
  std::string IniFileName;
  std::string AllowedFileName;
  std::string TopFileName;
  std::string BottomFileName;
};
extern TMailerPaths MailerPaths;

// Kept between requests of one process.
struct TMailerState {
  ConfigRecordBuffer Record;   // the record the file passes read into
  int32_t MessageNumber = 0;   // Counter + 1 of the last record read
  bool RecipientAllowed = false;
  bool DateLine = false;
  bool NumberMail = false;
};
extern TMailerState MailerState;

class THauptmenue : public platform::TComponent {
 public:
  THauptmenue();

  std::string Caption = "KELDRAN - TORVEX";

  TGeneralHttpEngine* HTTP;
  TSmtpSendMail* Nachricht;
  THttpFileFilter* RueckgabeHTML;

  // Never shown; only their lines are used.
  std::vector<std::string> Allowed;
  std::vector<std::string> Top{"<--- Top of form ", "---------------->"};
  std::vector<std::string> Bottom{"<--- Bottom of form ", "---------------->"};
  std::vector<std::string> VarNames;
  std::vector<std::string> vars;
  std::vector<std::string> VarInhalt;
  std::vector<std::string> Varerg;

  // Finds the configuration beside the program and loads the three lists.
  void HTTPFirstExecRequest(THttpEngine* sender);
  // Handles one form submission.
  void HTTPExecRequest(THttpEngine* sender);
  // Composes the mail body from the top lines, the form fields and the bottom lines.
  void zuordnen();

 private:
  void ApplyRecord(const ConfigRecord& stored);
  void SendAnswerFile();
  void WriteNotAllowedPage();
  void WriteRedirectPage(const std::string& url);
  void WriteThankYouPage();
  void WriteFailurePage(const std::string& error);
};

// The program's main object, once made.
extern THauptmenue* Hauptmenue;

}  // namespace torvex
