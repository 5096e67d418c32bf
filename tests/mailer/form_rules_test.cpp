// What a form may name: recipients, answer files, redirect addresses.
#include "mailer/form_rules.h"

#include <gtest/gtest.h>

namespace torvex {
namespace {

TEST(FormRules, RecipientsMustEqualAnAllowedAddress) {
  // The padded display entry, the empty entry and "x" show that matching is on the whole trimmed
  // address, so "" and "example.org" still fail.
  const std::vector<std::string> allowed = {"sales@example.org", " Support Desk <Help@Example.org> ", "", "x"};
  struct Case {
    const char* given;
    bool ok;
  } cases[] = {
      {"sales@example.org", true},
      {"SALES@Example.ORG", true},
      {"  sales@example.org ", true},
      {"help@example.org", true},
      {"Anyone <help@example.org>", true},
      {"sales@example.org, help@example.org", true},
      {"sales@example.org;help@example.org", true},
      {"example.org", false},                       // a part of a line is not enough
      {"sales@example.org.evil", false},
      {"sales@example.org, evil@example.net", false},
      {"sales@example.org,", false},                // empty item
      {"", false},
      {"Support Desk", false},
  };
  // Every item split on ',' or ';' must match an allowed address after trimming, ignoring case and
  // any display name. An empty item, such as after a trailing comma, fails.
  for (const Case& c : cases) EXPECT_EQ(AddressesAllowed(c.given, allowed), c.ok) << c.given;
  // An empty allow list rejects every address.
  EXPECT_FALSE(AddressesAllowed("sales@example.org", {}));
}

TEST(FormRules, AnswerFileStaysBelowTheMailer) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"answer.html", true},     {"pages/answer.html", true}, {"./answer.html", true},
      {"/etc/passwd", false},    {"../answer.html", false},   {"pages/../../x", false},
      {"pages/..", false},       {"a\\..\\b", false},         {"a\nb", false},
      {"", false},
  };
  // Absolute paths, any ".." segment, backslashes, line breaks and the empty path are refused.
  for (const Case& c : cases) EXPECT_EQ(IsSafeAnswerFile(c.path), c.ok) << c.path;
}

TEST(FormRules, RedirectOnlyToWebAddressesOrRelativePaths) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://example.org/thanks", true},
      {"HTTPS://example.org", true},
      {"thanks.html", true},
      {"/thanks.html?a=b:c", true},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"//evil.example/", false},
      {"http://", false},
      {"http:///x", false},
      {"a b", false},
      {"x\r\nSet-Cookie: a", false},
      {"", false},
  };
  // Only http and https in any case pass, and each needs a host. Relative paths pass even with ':'
  // after '?', but "//host", spaces and CRLF fail.
  for (const Case& c : cases) EXPECT_EQ(IsSafeRedirectUrl(c.url), c.ok) << c.url;
}

TEST(FormRules, CutFormValue) {
  // With true, the value is cut at its first line end. With false, line breaks are kept and only
  // the length limit applies, so 30 characters become 20.
  EXPECT_EQ(CutFormValue("line one\r\nline two", 80, true), "line one");
  EXPECT_EQ(CutFormValue("a\nb", 80, false), "a\nb");
  EXPECT_EQ(CutFormValue(std::string(30, '9'), 20, false), std::string(20, '9'));
}

}  // namespace
}  // namespace torvex
