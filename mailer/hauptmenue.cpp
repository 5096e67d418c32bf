#include "mailer/hauptmenue.h"

#include "config/config_file.h"
#include "config/line_list.h"
#include "httputil/http_helpers.h"

namespace torvex {

TMailerPaths MailerPaths;
TMailerState MailerState;
THauptmenue* Hauptmenue = nullptr;

// The mail server used until a request's configuration names one.
static constexpr char kDefaultMailServer[] = "localhost";

THauptmenue::THauptmenue() : platform::TComponent(nullptr) {
  SetName("Hauptmenue");
  Hauptmenue = this;

  // The sender and the filter first: the general engine may serve the request
  // as soon as loading ends, and the handlers use both.
  Nachricht = new TSmtpSendMail(this);
  Nachricht->SetName("Nachricht");
  Nachricht->RemoteHost = kDefaultMailServer;
  Nachricht->RemotePort = "25";
  Nachricht->SetMailHeader({"From: %MAILFROM%", "To: %MAILTO%", "CC: %MAILCC%", "Subject: %SUBJECT% ",
                            "Mime-Version: 1.0", "Content-Type: text/plain; charset=iso-8859-1",
                            "Content-Transfer-Encoding: quoted-printable"});

  RueckgabeHTML = new THttpFileFilter(this);
  RueckgabeHTML->SetName("RueckgabeHTML");

  HTTP = new TGeneralHttpEngine(this);
  HTTP->SetName("HTTP");
  HTTP->SetAutoContentType("text/html");
  HTTP->SetAutoReadLimit(10000);
  HTTP->SetBufferedOutput(false);
  HTTP->SetCGIMode(NormalMode);
  HTTP->SetCgiAutoTerminate(true);
  HTTP->SetSessionName("Mail");
  HTTP->SetNoCache(false);
  HTTP->SetOnExecRequest([this](THttpEngine* sender) { HTTPExecRequest(sender); });
  HTTP->SetOnFirstExecRequest([this](THttpEngine* sender) { HTTPFirstExecRequest(sender); });
}

void THauptmenue::HTTPFirstExecRequest(THttpEngine*) {
  const std::string own = OwnModuleName();
  const size_t slash = own.rfind('/');
  MailerPaths.ConfigDir = slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
  MailerPaths.IniFileName = MailerPaths.ConfigDir + kIniFileName;
  MailerPaths.AllowedFileName = MailerPaths.ConfigDir + kAllowedFileName;
  MailerPaths.TopFileName = MailerPaths.ConfigDir + kTopFileName;
  MailerPaths.BottomFileName = MailerPaths.ConfigDir + kBottomFileName;

  // A missing file leaves its list as it is.
  LoadLineList(MailerPaths.AllowedFileName, Allowed);
  LoadLineList(MailerPaths.TopFileName, Top);
  LoadLineList(MailerPaths.BottomFileName, Bottom);
}

}  // namespace torvex
