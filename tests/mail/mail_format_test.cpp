// Address lists, placeholders and the MIME text transformations, as tables.
#include <gtest/gtest.h>

#include "mail/mime_text.h"
#include "mail/smtp_send_mail.h"

namespace torvex {
namespace {

// Each list is formatted twice: once keeping display names, once with only the bracketed address.
// Both "," and ";" split entries, and the output joins them with "," and no space. A one-character
// entry such as the trailing "b" is dropped, while an empty entry between two commas yields "<>".
TEST(FormatAddressList, Table) {
  struct Row {
    const char* list;
    const char* withNames;
    const char* withoutNames;
  };
  const Row rows[] = {
      {"", "", ""},
      {"x", "", ""},  // a single character is dropped
      {"a@x.org", "<a@x.org>", "<a@x.org>"},
      {"  a@x.org  ", "<a@x.org>", "<a@x.org>"},
      {"<a@x.org>", "<a@x.org>", "<a@x.org>"},
      {"Ann <a@x.org>", "Ann <a@x.org>", "<a@x.org>"},
      {"Ann<a@x.org>", "Ann <a@x.org>", "<a@x.org>"},
      {"John Q Public <jqp@x.org>", "John Q Public <jqp@x.org>", "<jqp@x.org>"},
      {"a@x.org; b@y.org", "<a@x.org>,<b@y.org>", "<a@x.org>,<b@y.org>"},
      {"a@x.org, Bob <b@y.org>; c@z.org", "<a@x.org>,Bob <b@y.org>,<c@z.org>",
       "<a@x.org>,<b@y.org>,<c@z.org>"},
      {"a@x.org,b", "<a@x.org>", "<a@x.org>"},
      {"a@x.org,,b@y.org", "<a@x.org>,<>,<b@y.org>", "<a@x.org>,<>,<b@y.org>"},
      {"Ann <a@x.org>>", "Ann <a@x.org>", "<a@x.org>"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TSmtpSendMail::FormatAddressList(r.list, true), r.withNames) << "[" << r.list << "]";
    EXPECT_EQ(TSmtpSendMail::FormatAddressList(r.list, false), r.withoutNames) << "[" << r.list << "]";
  }
}

// Matching ignores case, but only the first occurrence is replaced, so the lowercase %s% in the
// second call stays.
TEST(ReplacePlaceholder, FirstOccurrenceInAnyCase) {
  EXPECT_EQ(TSmtpSendMail::ReplacePlaceholder("To: %MailTo%", "%MAILTO%", "<a@x>"), "To: <a@x>");
  EXPECT_EQ(TSmtpSendMail::ReplacePlaceholder("%S% and %s%", "%S%", "v"), "v and %s%");
  EXPECT_EQ(TSmtpSendMail::ReplacePlaceholder("plain", "%S%", "v"), "plain");
}

TEST(MimeText, Base64Vectors) {
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> rows[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : rows) EXPECT_EQ(Base64Encode(in), out) << in;
  // The explicit length keeps the trailing NUL in the input. Its zero bits give the final "A", so
  // the encoder must not stop at a NUL.
  EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

// A space or tab just before CR LF is escaped (=20, =09), while inner spaces stay. The
// 80-character row breaks after 75 characters plus the "=" soft break, giving a 76-character line.
TEST(MimeText, QuotedPrintable) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain text\r\n", "plain text\r\n"},
      {"a=b", "a=3Db"},
      {"end \r\nnext\t\r\n", "end=20\r\nnext=09\r\n"},
      {"in the middle stays", "in the middle stays"},
      {"K\xc3\xb6ln", "K=C3=B6ln"},
      {"\x01\x7f", "=01=7F"},
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
      // An escape is never split by a soft break.
      {std::string(74, 'a') + "=", std::string(74, 'a') + "=\r\n=3D"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(QuotedPrintableEncode(in), out) << in;
  // No encoded line is longer than 76 characters.
  std::string big;
  // Runs through 0..255 and then 0..243, so every control and high byte, each costing three
  // characters, appears in the text.
  for (int i = 0; i < 500; ++i) big += static_cast<char>(i % 256);
  std::string enc = QuotedPrintableEncode(big);
  size_t pos = 0;
  while (pos < enc.size()) {
    size_t end = enc.find("\r\n", pos);
    if (end == std::string::npos) end = enc.size();
    EXPECT_LE(end - pos, 76u);
    // Skips the CR LF. When no CR LF remained, pos goes past the end and the loop stops.
    pos = end + 2;
  }
}

TEST(MimeText, LineEndsAndDotStuffing) {
  // A lone LF and a lone CR each become CR LF, so the closing "\r\r\n" turns into two line ends.
  EXPECT_EQ(NormalizeLineEnds("a\nb\rc\r\nd\r\r\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
  // A dot that starts a line, including the very first line and a line already starting with two
  // dots, gets one more dot in front. A dot inside a line is left alone.
  EXPECT_EQ(DotStuff(".a\r\n.\r\nb.c\r\n..\r\n"), "..a\r\n..\r\nb.c\r\n...\r\n");
  EXPECT_EQ(DotStuff("x\n.y"), "x\n.y") << "only CR LF starts a line";
}

// The false rows cover plain ASCII, a Latin-1 byte, a truncated sequence, an overlong encoding, a
// UTF-16 surrogate and a code point above U+10FFFF.
TEST(MimeText, Utf8Detection) {
  const std::pair<std::string, bool> rows[] = {
      {"ascii only", false}, {"K\xc3\xb6ln", true}, {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true}, {"K\xf6ln", false}, {"\xc3", false},
      {"\xc0\xaf", false}, {"\xed\xa0\x80", false}, {"\xf4\x90\x80\x80", false}};
  for (const auto& [in, expected] : rows) EXPECT_EQ(IsUtf8WithNonAscii(in), expected) << in;
}

TEST(MimeText, HeaderTextEncodedWords) {
  // Plain ASCII, including the trailing space, passes through unchanged.
  EXPECT_EQ(EncodeHeaderText("Order #7 "), "Order #7 ");
  EXPECT_EQ(EncodeHeaderText("K\xc3\xb6ln"), "=?utf-8?B?S8O2bG4=?=");
  // Text that is not valid UTF-8 is labelled iso-8859-1 instead of utf-8.
  EXPECT_EQ(EncodeHeaderText("K\xf6ln"), "=?iso-8859-1?B?S/Zsbg==?=");
  // A long subject folds into words of at most 75 characters, never splitting
  // a character: the decoded words put together give the text back.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xc3\xa4";  // 80 bytes of a-umlaut
  const std::string encoded = EncodeHeaderText(text);
  size_t pos = 0, words = 0;
  while (pos < encoded.size()) {
    size_t end = encoded.find("\r\n ", pos);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(pos, end - pos);
    EXPECT_LE(word.size(), 75u);
    EXPECT_EQ(word.rfind("=?utf-8?B?", 0), 0u);
    ++words;
    // After the last word pos stays at the end; otherwise it skips the CR LF space fold.
    pos = end == encoded.size() ? end : end + 3;
  }
  EXPECT_EQ(words, 2u);
  // The first word's payload starts after the 10-character "=?utf-8?B?" prefix. Its 44 bytes (22
  // a-umlauts) encode to 60 Base64 characters; with the prefix and "?=" that makes a 72-character
  // word, and 46 bytes would need 76. The remaining 36 bytes form the second word.
  EXPECT_EQ(encoded.substr(10, 60), Base64Encode(text.substr(0, 44)));
}

}  // namespace
}  // namespace torvex
