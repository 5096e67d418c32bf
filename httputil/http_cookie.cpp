/*
 * Keeps a cookie's name tied to its component's name: on each rename the cookie name follows, as
 * long as it still equals the previous component name.
 */
#include "httputil/http_cookie.h"

namespace torvex {

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void THttpCookie::SetName(const std::string& name) {
  TComponent::SetName(name);
  // While designing, an empty cookie name takes the new name. Otherwise it follows only while it
  // matched the old name, ignoring ASCII case, so "Sess" follows a rename from "SESS".
  if (Designing() && CookieName.empty())
    CookieName = name;
  else if (SameTextIgnoringCase(CookieName, PreviousName))
    CookieName = name;
  PreviousName = name;
}

}  // namespace torvex
