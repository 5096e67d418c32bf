#include <stdexcept>

#include "config/config_file.h"
#include "engine/http_engine.h"
#include "httputil/http_helpers.h"
#include "mailer/form_rules.h"
#include "mailer/hauptmenue.h"

namespace torvex {

namespace {

// A form field's value, empty when absent; "given" means not empty.
std::string Field(const char* name) { return ExtractFormField(name, ""); }

// A form may name the mail server only where the site owner allows it in the
// web server's configuration; otherwise a form could make the server connect
// anywhere.
bool FormMayChooseMailHost() { return GetEnvVar("TORVEX_FORM_MAILHOST") == "1"; }

// A configured path relative to the mailer's folder.
std::string BesideMailer(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : MailerPaths.ConfigDir + path;
}

// The form's overrides, read once per request.
struct TFormOverrides {
  std::string MailFrom, MailCc, MailSubject, MailHost, MailPort, HtmlFile, MailTo;
};

TFormOverrides ReadOverrides() {
  TFormOverrides f;
  f.MailFrom = CutFormValue(Field("mailfrom"), 80, true);
  f.MailCc = CutFormValue(Field("mailcc"), 80, true);
  f.MailSubject = CutFormValue(Field("mailsubject"), 80, true);
  f.MailHost = CutFormValue(Field("mailhost"), 80, false);
  f.MailPort = CutFormValue(Field("mailport"), 20, false);
  f.HtmlFile = CutFormValue(Field("htmlfile"), 255, false);
  f.MailTo = CutFormValue(Field("mailto"), 80, true);
  // "mailat" is never taken from a form: the attachment is the configured one.
  return f;
}

}  // namespace

void THauptmenue::HTTPExecRequest(THttpEngine*) {
  if (!platform::FileExists(MailerPaths.IniFileName)) return;

  const TFormOverrides form = ReadOverrides();
  const bool hostAllowed = FormMayChooseMailHost();
  if (!hostAllowed && (!form.MailHost.empty() || !form.MailPort.empty()))
    THttpEngine::WriteLog("form field mailhost/mailport ignored (TORVEX_FORM_MAILHOST is not 1)");
  if (!form.HtmlFile.empty() && !IsSafeAnswerFile(form.HtmlFile))
    THttpEngine::WriteLog("form field htmlfile ignored: not a relative path below the mailer");

  ConfigRecord effective;  // the values of the last record read, with the form's changes
  AdvanceMessageCounter(MailerPaths.IniFileName, MailerState.Record, MailerState.MessageNumber,
                        [&](const ConfigRecord& stored) {
                          MailerState.RecipientAllowed = false;
                          ConfigRecord r = stored;
                          if (!form.MailFrom.empty()) r.FromAddress = form.MailFrom;
                          bool ccAllowed = true;
                          if (!form.MailCc.empty()) {
                            ccAllowed = AddressesAllowed(form.MailCc, Allowed);
                            if (ccAllowed) r.CcAddress = form.MailCc;
                          }
                          if (!form.MailSubject.empty()) r.Subject = form.MailSubject;
                          if (hostAllowed && !form.MailHost.empty()) r.MailHost = form.MailHost;
                          if (hostAllowed && !form.MailPort.empty()) r.MailPort = form.MailPort;
                          if (!form.HtmlFile.empty() && IsSafeAnswerFile(form.HtmlFile))
                            r.AnswerFile = form.HtmlFile;
                          if (form.MailTo.empty()) {
                            MailerState.RecipientAllowed = true;
                          } else if (AddressesAllowed(form.MailTo, Allowed)) {
                            MailerState.RecipientAllowed = true;
                            r.ToAddress = form.MailTo;
                          }
                          if (!ccAllowed) MailerState.RecipientAllowed = false;
                          ApplyRecord(r);
                          effective = r;
                        });

  zuordnen();

  if (!MailerState.RecipientAllowed) {
    WriteNotAllowedPage();
    return;
  }

  bool sent = false;
  std::string error;
  THttpEngine* engine = CurrentEngine();
  if (engine && engine->FormInputRefused()) {
    // The engine left a body over its read limit unread: a mail without the
    // form's fields would report a loss as a success.
    error = "the form is larger than " + std::to_string(engine->AutoReadLimit) + " bytes";
  } else {
    try {
      std::vector<std::string> attachments;
      if (!effective.AttachmentFile.empty()) attachments.push_back(BesideMailer(effective.AttachmentFile));
      Nachricht->SetAttachments(attachments);
      sent = Nachricht->SendMail(20);
      if (!sent) error = Nachricht->ErrorMessage();
    } catch (const std::exception& e) {
      // An attachment that cannot be read fails the send like a server refusal.
      error = e.what();
    }
  }

  if (sent) {
    const std::string url = Field("htmlurl");
    if (IsSafeRedirectUrl(url))
      WriteRedirectPage(url);
    else if (!RueckgabeHTML->FileName.empty())
      SendAnswerFile();
    else
      WriteThankYouPage();
  } else if (!Field("Erroroff").empty()) {
    if (!RueckgabeHTML->FileName.empty()) SendAnswerFile();
  } else {
    WriteFailurePage(error);
  }
}

void THauptmenue::SendAnswerFile() {
  // The header goes first whatever the file begins with (a byte-order mark or
  // plain text would otherwise leave the header behind the page).
  if (THttpEngine* engine = CurrentEngine()) engine->CompleteAutoHeader();
  RueckgabeHTML->Execute();
}

void THauptmenue::ApplyRecord(const ConfigRecord& r) {
  RueckgabeHTML->FileName = r.AnswerFile;
  Nachricht->MailFrom = r.FromAddress;
  Nachricht->MailTo = r.ToAddress;
  Nachricht->MailCC = r.CcAddress;
  Nachricht->RemoteHost = r.MailHost;
  Nachricht->RemotePort = r.MailPort;
  MailerState.DateLine = DateLineOption(r.Options);
  MailerState.NumberMail = NumberMailOption(r.Options);
  Nachricht->MailSubject =
      MailerState.NumberMail ? r.Subject + " #" + std::to_string(MailerState.MessageNumber) : r.Subject;
}

void THauptmenue::WriteNotAllowedPage() {
  WriteText("<HTML><HEAD><TITLE>Message from KELDRAN - TORVEX</TITLE></HEAD><BODY>");
  WriteText("<center>Destination EMail-Adress not allowed.<br>" + HtmlEscape(MailerState.Record.Get().ToAddress) +
            "<p><br>Allowed EMail-Adresses :<br>");
  for (const std::string& line : Allowed) {
    WriteText(HtmlEscape(line));
    WriteText("<br>");
  }
  WriteText("</center></BODY></HTML>");
}

void THauptmenue::WriteRedirectPage(const std::string& url) {
  WriteText("<html><head>");
  WriteText("<meta http-equiv=\"REFRESH\" content=\"0;URL=" + HtmlEscape(url) + "\">");
  WriteText(
      "<title>Form</title></head><body bgcolor=\"#FFFFFF\"><p><font color=\"#FFFFFF\">Torvex</font></p></body>"
      "</html>");
}

void THauptmenue::WriteThankYouPage() {
  WriteText("<HTML><HEAD><TITLE>Message</TITLE></HEAD><BODY>");
  WriteText("<center>Thank you.<br>We received your message.</center>");
  WriteText("</BODY></HTML>");
}

void THauptmenue::WriteFailurePage(const std::string& error) {
  WriteText("<HTML><HEAD><TITLE>Message from KELDRAN - TORVEX Error</TITLE></HEAD><BODY>");
  WriteText("unable to deliver mail : " + HtmlEscape(error));
  WriteText("</BODY></HTML>");
}

}  // namespace torvex
