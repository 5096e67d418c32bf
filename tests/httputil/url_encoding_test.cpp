/*
 * Table tests for the form decoding helpers: hex-digit classification, percent-decoding,
 * percent-encoding and field lookup in url-encoded text. Each table row pairs an input with the
 * exact expected output, and a round-trip test feeds all 256 byte values through UrlEncode and
 * then UrlDecode.
 */
#include <gtest/gtest.h>

#include <string>

#include "httputil/form_decoding.h"

namespace torvex {
namespace {

// Walks all 256 byte values, so chars on both sides of the signed range are covered; the expected
// answer is membership in the 22-character string.
TEST(IsHexDigit, AcceptsExactlyTheHexDigits) {
  const std::string hex = "0123456789ABCDEFabcdef";
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    EXPECT_EQ(IsHexDigit(c), hex.find(c) != std::string::npos) << "byte " << b;
  }
}

struct Row {
  std::string in, out;
};

// The rows show that a malformed escape is copied as-is and decoding resumes at the next byte. In
// "%%41" the first % is followed by a non-hex "%", so it stays, and the following "%41" still
// becomes A.
TEST(UrlDecode, Table) {
  const Row rows[] = {
      {"", ""},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"a+b", "a b"},
      {"%", "%"},
      {"100%", "100%"},
      {"x%4", "x%4"},       // one digit at the end
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"%%41", "%A"},       // only the lone % is kept
      {"%2B", "+"},         // decoded "+" is not a space
      {"%00z", std::string("\0z", 2)},
      {"%C3%A4", "\xC3\xA4"},
      {"a=b&c", "a=b&c"},
  };
  for (const Row& r : rows) EXPECT_EQ(UrlDecode(r.in), r.out) << "input: " << r.in;
}

TEST(UrlEncode, Table) {
  const Row rows[] = {
      {"", ""},
      {"a-b c", "a%2Db+c"},
      {"C:\\x.txt", "C%3A\\x.txt"},
      {"AZaz09./\\", "AZaz09./\\"},
      {"_@~\r\n", "%5F%40%7E%0D%0A"},
      {"50% off", "50%25+off"},
      {"&=+", "%26%3D%2B"},
      {"\xff\x80", "%FF%80"},
      {std::string("\0", 1), "%00"},
  };
  for (const Row& r : rows) EXPECT_EQ(UrlEncode(r.in), r.out) << "input: " << r.in;
}

// Each byte becomes at most a %XX triple, so the output is at most three times the input. None of
// the form separators, space, CR or LF may survive, which lets an encoded value sit inside
// url-encoded text.
TEST(UrlEncode, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string encoded = UrlEncode(all);
  EXPECT_LE(encoded.size(), all.size() * 3);
  EXPECT_EQ(encoded.find_first_of("&= \r\n"), std::string::npos);
  EXPECT_EQ(UrlDecode(encoded), all);
}

struct FieldRow {
  std::string name, text, expected;
};

// Lookups ignore case and join every match with CR LF. An empty value counts as a match, but a
// name with no "=" does not. A value ends at the first "&" and the next name runs from there to
// the next "=", so "a&b=c" has the single name "a&b", and in "x=a&&x=b" the second name is "&x".
TEST(GetUrlEncodedField, Table) {
  const std::string dflt = kNotAvailable;
  const FieldRow rows[] = {
      {"email", "Email=a&x=1&EMAIL=b", "a\r\nb"},     // every value, case-blind
      {" e mail ", "e+mail=x", "x"},                  // names decoded and trimmed
      {"\tX\r\n", "x=1", "1"},                        // control characters trimmed
      {"x", "%78=1", "1"},
      {"a", "a&b=c", dflt},                           // the only name is "a&b"
      {"a&b", "a&b=c", "c"},
      {"b", "a&b=c", dflt},
      {"x", "", dflt},
      {"x", "y=1", dflt},
      {"x", "x", dflt},
      {"x", "x=", ""},
      {"x", "x=1=2", "1=2"},                          // only the first "=" separates
      {"x", "x=%41+b%zz", "A b%zz"},
      {"x", "x=1&", "1"},
      {"x", "x=a&x=", "a\r\n"},
      {"x", "x=a&&x=b", "a"},                         // "&x" is a different name
      {"x", "=1&x=2", "2"},
      {"", "=1", "1"},
      {"x", "y=1&x=2&z=3&x=4", "2\r\n4"},
  };
  for (const FieldRow& r : rows)
    EXPECT_EQ(GetUrlEncodedField(r.name, r.text, dflt), r.expected) << "name '" << r.name << "' in '" << r.text << "'";
}

// The default comes back exactly as given, even when empty, so an empty result alone cannot tell a
// missing field from an empty value.
TEST(GetUrlEncodedField, ReturnsTheCallersDefault) {
  EXPECT_EQ(GetUrlEncodedField("x", "", "fallback"), "fallback");
  EXPECT_EQ(GetUrlEncodedField("x", "y=1", ""), "");
}

}  // namespace
}  // namespace torvex
