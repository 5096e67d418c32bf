/*
 * Fills the sender's MailBody with the Top lines, then one line per form field that is not
 * reserved, then the Bottom lines, and a date line when MailerState.DateLine is set.
 */
#include <array>
#include <string_view>

#include "engine/http_engine.h"
#include "httputil/form_decoding.h"
#include "mailer/hauptmenue.h"
#include "platform/clock.h"

namespace torvex {

namespace {

// Fields that steer the mailer and never appear in the body (exact case).
constexpr std::array<std::string_view, 11> kReservedNames = {
    "MAILFROM", "MAILTO",  "MAILCC",   "MAILAT",   "MAILSUBJECT", "HTMLFILE",
    "HTMLURL",  "MAILHOST", "VARNAMES", "MAILPORT", "CHAR"};

bool IsReserved(const std::string& name) {
  for (std::string_view r : kReservedNames)
    if (name == r) return true;
  return false;
}

}  // namespace

void THauptmenue::zuordnen() {
  // The kNotAvailable sentinel tells an absent CHAR from an empty one, so an empty CHAR joins name
  // and value with no separator.
  std::string separator = ExtractFormField("CHAR", kNotAvailable);
  if (separator == kNotAvailable) separator = ":";
  // Only an exact "NO" selects values only, and then empty values still get a line. Otherwise
  // empty values are skipped, and "Ort"/"Bern" gives "Ort:Bern".
  const bool valuesOnly = ExtractFormField("VARNAMES", "") == "NO";

  std::vector<std::string>& body = Nachricht->MailBody();
  body.clear();
  VarNames = GetFormFieldNames();
  vars = VarNames;

  body.insert(body.end(), Top.begin(), Top.end());
  for (const std::string& name : vars) {
    // The match is case-sensitive, so a field named "mailto" does appear in the body.
    if (IsReserved(name)) continue;
    const std::string value = ExtractFormField(name, "");
    if (valuesOnly)
      body.push_back(value);
    else if (!value.empty())
      body.push_back(name + separator + value);
  }
  body.insert(body.end(), Bottom.begin(), Bottom.end());
  if (MailerState.DateLine) {
    const time_t now = platform::NowUtc();
    body.push_back(platform::FormatShortDate(now) + " " + platform::FormatLongTime(now));
  }
}

}  // namespace torvex
