/*
 * Holds string checks with no shared state: cutting form values, taking the address out of "Name
 * <addr>" items, matching lists against the allowed lines, and vetting answer paths and redirect
 * targets. AddressesAllowed runs both sides through AddressOf and ASCII lower-casing before it
 * compares them. Trim drops bytes up to and including space, and 0x7f; HasControl flags bytes
 * below space, and 0x7f.
 */
#include "mailer/form_rules.h"

namespace torvex {

namespace {

bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == 0x7f; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlankOrControl(static_cast<unsigned char>(s[e - 1]))) --e;
  // " a@b " gives "a@b"; a string made only of blanks gives an empty string.
  return s.substr(b, e - b);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < ' ' || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string CutFormValue(const std::string& value, size_t limit, bool cutLine) {
  std::string v = value;
  if (cutLine) {
    // The line is cut before the length limit applies: "ab\r\ncd" with limit 1 gives "a".
    size_t end = v.find_first_of("\r\n");
    if (end != std::string::npos) v.resize(end);
  }
  if (v.size() > limit) v.resize(limit);
  return v;
}

std::string AddressOf(const std::string& item) {
  size_t open = item.find('<');
  if (open != std::string::npos) {
    // A "<" with no later ">" falls back to the whole item trimmed; "Ann <a@b>" gives "a@b".
    size_t close = item.find('>', open + 1);
    if (close != std::string::npos) return Trim(item.substr(open + 1, close - open - 1));
  }
  return Trim(item);
}

bool AddressesAllowed(const std::string& given, const std::vector<std::string>& allowed) {
  std::vector<std::string> allowedAddresses;
  for (const std::string& line : allowed) {
    std::string a = LowerAscii(AddressOf(line));
    // Allowed lines whose address is empty are dropped, so a blank line can never match.
    if (!a.empty()) allowedAddresses.push_back(a);
  }
  size_t start = 0;
  bool any = false;
  for (;;) {
    size_t end = given.find_first_of(",;", start);
    // "a@x, B@Y;" splits into "a@x", " B@Y" and "", and the empty last item refuses the whole
    // list.
    std::string item = given.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string address = LowerAscii(AddressOf(item));
    if (address.empty()) return false;
    bool found = false;
    for (const std::string& a : allowedAddresses)
      if (a == address) found = true;
    if (!found) return false;
    any = true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return any;
}

bool IsSafeAnswerFile(const std::string& path) {
  // Only "/" separates components, so "a/../b" is refused while "a..b" passes.
  if (path.empty() || path[0] == '/' || HasControl(path)) return false;
  if (path.find('\\') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool IsSafeRedirectUrl(const std::string& url) {
  if (url.empty() || HasControl(url) || url.find(' ') != std::string::npos) return false;
  if (url.find('\\') != std::string::npos) return false;
  std::string lower = LowerAscii(url);
  for (const char* scheme : {"http://", "https://"}) {
    const std::string prefix = scheme;
    if (lower.rfind(prefix, 0) == 0) return lower.size() > prefix.size() && lower[prefix.size()] != '/';
  }
  if (lower.rfind("//", 0) == 0) return false;  // another host, not a relative path
  // A relative reference has no scheme: no ":" before the first "/", "?" or "#".
  size_t colon = url.find(':');
  size_t stop = url.find_first_of("/?#");
  // In "page.html?x=a:b" the "?" (index 9) comes before the colon (index 13), so it is accepted;
  // "javascript:x" has no "/", "?" or "#" and is refused.
  return colon == std::string::npos || (stop != std::string::npos && stop < colon);
}

}  // namespace torvex
