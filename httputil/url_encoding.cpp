// Url-encoded form text: decoding, encoding and field look-up
// (application/x-www-form-urlencoded, HTML 4.01 section 17.13.4).
#include <string>
#include <vector>

#include "httputil/form_decoding.h"

namespace torvex {

namespace {

// Meant only for characters that IsHexDigit accepts. Anything that is not a digit or an upper-case
// letter is treated as a lower-case letter.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// The comparison is unsigned, so bytes from 0x80 upwards are kept as text and not trimmed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Upper case (ASCII letters only, so multi-byte texts keep their bytes) with
// leading and trailing blanks and control characters removed.
std::string NormaliseName(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankOrControl(text[b])) ++b;
  while (e > b && IsBlankOrControl(text[e - 1])) --e;
  std::string out = text.substr(b, e - b);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    // A '%' without two hex digits after it is copied as it is. "%4" at the end stays "%4", while
    // "%41" becomes "A".
    if (c == '%' && i + 2 < n && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    // Digits, letters, '.', '/' and '\' pass unchanged, and a space becomes '+'. Every other byte
    // becomes %XX in upper-case hex, so "a b&c" gives "a+b%26c".
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '.' ||
        b == '/' || b == '\\') {
      out.push_back(c);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::string GetUrlEncodedField(const std::string& name, const std::string& text,
                               const std::string& defaultValue) {
  const std::string key = NormaliseName(name);
  // The trailing "&" gives the last field an end, so every value can be cut at the next "&".
  const std::string work = text + "&";
  std::vector<std::string> values;
  size_t pos = 0;
  for (;;) {
    size_t eq = work.find('=', pos);
    if (eq == std::string::npos) break;
    // A segment without "=" before this one becomes part of this field's name.
    std::string fieldName = NormaliseName(UrlDecode(work.substr(pos, eq - pos)));
    size_t amp = work.find('&', eq + 1);  // always found: work ends with "&"
    // Names are compared after decoding and normalising, so "A", " a" and "a" all match the key
    // "A". Each match is kept.
    if (fieldName == key) values.push_back(UrlDecode(work.substr(eq + 1, amp - eq - 1)));
    pos = amp + 1;
  }
  // A field that is present with an empty value returns an empty string, not DEFAULTVALUE.
  if (values.empty()) return defaultValue;
  std::string result = values[0];
  // Repeated fields are joined by CR LF. For example, "a=1&A=2" looked up with "a" gives "1\r\n2".
  for (size_t i = 1; i < values.size(); ++i) result += "\r\n" + values[i];
  return result;
}

}  // namespace torvex
