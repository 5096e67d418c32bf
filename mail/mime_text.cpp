/*
 * Turns message text into forms SMTP and MIME accept. It covers base64 built from three-byte
 * blocks, quoted-printable that keeps CR LF as hard breaks and folds long lines with soft breaks,
 * CR LF line ends, dot-stuffing, RFC 2047 encoded-words for header text, and a local-time date.
 * Every function keeps no state and returns a new string, so callers chain them. The mail sender
 * normalizes line ends first, then applies quoted-printable, then dot-stuffs, so each step gets
 * the line structure the next one relies on.
 */
#include "mail/mime_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace torvex {

namespace {
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

// Bytes past the end count as zero. One byte "M" (77) gives v = 77 << 16, and only the first two
// characters are set, giving "TQ==".
std::string Base64Group(std::string_view bytes) {
  unsigned b0 = bytes.size() > 0 ? static_cast<unsigned char>(bytes[0]) : 0;
  unsigned b1 = bytes.size() > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
  unsigned b2 = bytes.size() > 2 ? static_cast<unsigned char>(bytes[2]) : 0;
  unsigned v = (b0 << 16) | (b1 << 8) | b2;
  std::string out(4, '=');
  out[0] = kBase64Alphabet[(v >> 18) & 63];
  out[1] = kBase64Alphabet[(v >> 12) & 63];
  if (bytes.size() > 1) out[2] = kBase64Alphabet[(v >> 6) & 63];
  if (bytes.size() > 2) out[3] = kBase64Alphabet[v & 63];
  return out;
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  // Each started block of three bytes makes four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) out += Base64Group(data.substr(i, 3));
  return out;
}

std::string QuotedPrintableEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t start = 0;
  // The <= lets an empty text, or what follows a final CR LF, pass once as an empty last line;
  // that pass finds no CR LF and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    bool hardBreak = end != std::string_view::npos;
    if (!hardBreak) end = text.size();
    std::string_view line = text.substr(start, end - start);
    size_t width = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool last = i + 1 == line.size();
      char token[3];
      size_t n = 1;
      // Printable ASCII other than "=" stays literal. Space and tab do too, except at a line's
      // end, where they are encoded so trailing white space survives: "a " gives "a=20".
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
        token[0] = static_cast<char>(c);
      } else {
        token[0] = '=';
        token[1] = kHex[c >> 4];
        token[2] = kHex[c & 15];
        n = 3;
      }
      // 75 characters and the soft break "=" make the longest line, 76.
      if (width + n > 75) {
        // A three-character token is never split: with 74 characters written, "=E9" would reach
        // 77, so it starts the next line whole.
        out += "=\r\n";
        width = 0;
      }
      out.append(token, n);
      width += n;
    }
    // Text that does not end in CR LF gets no line break added at its end.
    if (!hardBreak) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // CR LF counts as one break, so "a\r\nb" stays as it is while "a\rb" and "a\nb" gain the
      // missing half.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (lineStart && text[i] == '.') out += '.';
    out += text[i];
    // A line begins only after the pair CR LF, the form NormalizeLineEnds produces; the very start
    // of the text counts as a line start too.
    lineStart = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
  }
  return out;
}

bool IsUtf8WithNonAscii(std::string_view text) {
  bool nonAscii = false;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    nonAscii = true;
    size_t len;
    unsigned cp;
    // The lead byte gives the sequence length and its payload bits. C0, C1, F5 to FF and a stray
    // continuation byte (80 to BF) cannot begin a sequence, so they are refused.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    // A sequence cut off by the end of the text is malformed.
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  // Pure ASCII is valid UTF-8 but gives false, so callers treat it as needing no charset change.
  return nonAscii;
}

std::string EncodeHeaderText(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80) ascii = false;
  // Plain ASCII needs no encoded-word and is returned unchanged.
  if (ascii) return std::string(text);
  const bool utf8 = IsUtf8WithNonAscii(text);
  const std::string prefix = utf8 ? "=?utf-8?B?" : "=?iso-8859-1?B?";
  // 45 bytes give 60 base64 characters: with the prefix and "?=" a word stays
  // within 75 characters.
  const size_t chunk = 45;
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    // Each word takes up to 45 bytes. In UTF-8 text a two-byte character at bytes 44 and 45 moves
    // the cut back to 44, so the character goes whole into the next word.
    size_t end = std::min(text.size(), pos + chunk);
    // Back off to the start of a UTF-8 sequence so no character is split.
    while (utf8 && end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      --end;
    // Words after the first start on a continuation line (CR LF, then a space), which header
    // folding reads as the same field.
    if (!out.empty()) out += "\r\n ";
    out += prefix + Base64Encode(text.substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

std::string Rfc5322Date(time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  platform::LocalTime t = platform::ToLocal(when);
  // The offset becomes minutes and is written as hours and minutes: 3600 seconds gives "+0100",
  // and -5400 gives "-0130".
  long offset = t.utcOffsetSeconds / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  // month runs from 1 to 12 here, so (month + 11) % 12 maps 1 to "Jan" and 12 to "Dec".
  snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
           kDays[t.dayOfWeek % 7], t.day, kMonths[(t.month + 11) % 12], t.year, t.hour,
           t.minute, t.second, sign, offset / 60, offset % 60);
  return buf;
}

}  // namespace torvex
