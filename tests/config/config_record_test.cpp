// The record layout against record_fixture.ini, a 1188-byte record made by hand:
//   Counter 0x12345678; AnswerFile "answer.htm" over the tail of the longer
//   "/var/www/old/answer-page.html"; FromAddress "shop@example.org"; ToAddress
//   "orders@example.org"; CcAddress empty over "copy@example.org";
//   AttachmentFile "price-list.txt"; Subject "Order" over "Order from the web
//   shop"; MailHost "mail.example.org"; MailPort "25" over "25xyz"; Options "nj";
//   Reserved empty; FormatMark "v1"; padding A5 5A C3.
#include <gtest/gtest.h>

#include "config/config_record.h"
#include "tests/config/fixture_record.h"

namespace torvex {
namespace {

using cfgtest::FixtureRecord;

// Pairs the offset of a field's length byte with the value expected there and a pointer to the
// matching member, so one table drives both the raw byte checks and the parsed field checks.
struct FieldAt {
  size_t offset;
  std::string value;
  // Pointer to member, applied as r.*f.member to pick the same field out of any ConfigRecord.
  std::string ConfigRecord::*member;
};

// Offsets written out here on purpose, independent of the library's table.
const FieldAt kFixtureFields[] = {
    {4, "answer.htm", &ConfigRecord::AnswerFile},
    {260, "shop@example.org", &ConfigRecord::FromAddress},
    {341, "orders@example.org", &ConfigRecord::ToAddress},
    {422, "", &ConfigRecord::CcAddress},
    {503, "price-list.txt", &ConfigRecord::AttachmentFile},
    {759, "Order", &ConfigRecord::Subject},
    {840, "mail.example.org", &ConfigRecord::MailHost},
    {921, "25", &ConfigRecord::MailPort},
    {942, "nj", &ConfigRecord::Options},
    {1023, "", &ConfigRecord::Reserved},
    {1104, "v1", &ConfigRecord::FormatMark},
};

// Reads each field two ways, straight from the bytes and through ParseConfigRecord, and requires
// both to give the same value.
TEST(ConfigRecordLayout, FixtureReadsFieldByFieldAtItsOffset) {
  const std::string raw = FixtureRecord();
  // ASSERT rather than EXPECT, so that a short fixture stops here before the offset reads below
  // run past its end.
  ASSERT_EQ(raw.size(), 1188u);
  const ConfigRecord r = ParseConfigRecord(raw);
  EXPECT_EQ(r.Counter, 0x12345678);
  for (const auto& f : kFixtureFields) {
    SCOPED_TRACE(f.offset);
    // The byte at the offset is the length prefix, e.g. 10 for "answer.htm"; the cast to unsigned
    // char keeps lengths above 127 from comparing as negative.
    EXPECT_EQ(static_cast<unsigned char>(raw[f.offset]), f.value.size());
    EXPECT_EQ(raw.substr(f.offset + 1, f.value.size()), f.value);
    // The parser must return only the counted characters, so "answer.htm" comes back without the
    // old "/var/www/old/answer-page.html" tail that follows it in the bytes.
    EXPECT_EQ(r.*f.member, f.value);
  }
}

TEST(ConfigRecordLayout, StoringValuesChangesOnlyLengthBytesAndCharacters) {
  const std::string raw = FixtureRecord();
  ConfigRecordBuffer buffer(raw);
  ConfigRecord r = buffer.Get();
  // Storing unchanged values must give back the exact input bytes, old tails and the A5 5A C3
  // padding included.
  buffer.Set(r);
  EXPECT_EQ(buffer.ToString(), raw) << "tails and padding must be kept as read";

  r.Counter = 42;
  r.Subject = "Hi";
  r.CcAddress = "cc@x.de";
  buffer.Set(r);
  std::string expected = raw;
  // 42 is 0x2a, stored little-endian in four bytes; the explicit length 4 keeps the embedded NULs.
  expected.replace(0, 4, std::string("\x2a\0\0\0", 4));
  // Subject at 759 becomes length 2 and "Hi", replacing three bytes; byte 762 onward still holds
  // "der from the web shop" from the old "Order from the web shop".
  expected.replace(759, 3, "\x02Hi");
  // Split literal: written as one string, "\x07cc" would be read as a single hex escape.
  expected.replace(422, 8, "\x07" "cc@x.de");
  EXPECT_EQ(buffer.ToString(), expected);
  // The longer earlier subject's tail is still there behind the new value.
  EXPECT_EQ(buffer.ToString().substr(762, 20), "der from the web sho");
  EXPECT_EQ(buffer.ToString().substr(1185), "\xa5\x5a\xc3");
}

// A record built from scratch has no old bytes behind its values, so every byte past a value is
// zero.
TEST(ConfigRecordLayout, FreshRecordHasZeroTailsAndCutsLongValues) {
  ConfigRecord r;
  r.Counter = -2;
  r.AnswerFile = std::string(300, 'a');
  r.MailPort = std::string(30, '9');
  r.Subject = "S";
  const std::string raw = SerializeConfigRecord(r);
  ASSERT_EQ(raw.size(), 1188u);
  // -2 in two's complement, little-endian: FE FF FF FF.
  EXPECT_EQ(raw.substr(0, 4), std::string("\xfe\xff\xff\xff", 4));
  // 300 characters are cut to the AnswerFile capacity of 255.
  EXPECT_EQ(static_cast<unsigned char>(raw[4]), 255);
  EXPECT_EQ(raw.substr(5, 255), std::string(255, 'a'));
  // MailPort holds at most 20 characters, so 30 nines become 20.
  EXPECT_EQ(static_cast<unsigned char>(raw[921]), 20);
  EXPECT_EQ(raw.substr(922, 20), std::string(20, '9'));
  EXPECT_EQ(raw.substr(759, 2), "\x01S");
  // Covers Subject's unused 79 bytes and also MailHost's length byte at 840, zero because MailHost
  // is empty.
  EXPECT_EQ(raw.substr(761, 80), std::string(80, '\0'));
  EXPECT_EQ(raw.substr(1185), std::string(3, '\0'));
  EXPECT_EQ(ParseConfigRecord(raw).AnswerFile, std::string(255, 'a'));
}

// A length byte larger than the field's capacity must never make the parser read into the next
// field or past the record.
TEST(ConfigRecordLayout, LengthByteAboveCapacityReadsAsCapacity) {
  struct Case {
    size_t offset;
    unsigned char length;
    std::string ConfigRecord::*member;
    size_t expected;
  };
  // FormatMark at 1104 with length 200 would reach byte 1305, past the 1188-byte record; it reads
  // as its capacity of 80.
  const Case cases[] = {
      {921, 21, &ConfigRecord::MailPort, 20},
      {921, 255, &ConfigRecord::MailPort, 20},
      {942, 81, &ConfigRecord::Options, 80},
      {1104, 200, &ConfigRecord::FormatMark, 80},  // would run past the record end
  };
  for (const auto& c : cases) {
    // Non-zero filler, so the resulting size shows the clamp and not a stop at a zero byte.
    std::string raw(1188, 'x');
    raw[c.offset] = static_cast<char>(c.length);
    EXPECT_EQ((ParseConfigRecord(raw).*c.member).size(), c.expected) << c.offset;
  }
}

// New-file defaults are Counter 1, MailPort "25", Options "jj" and FormatMark "v1", with every
// other byte zero.
TEST(ConfigRecordLayout, NewFileDefaultsBytes) {
  const std::string raw = SerializeConfigRecord(NewFileDefaults());
  std::string expected(1188, '\0');
  expected[0] = 1;
  // Split literal, because '2' is a hex digit and would join "\x02".
  expected.replace(921, 3, "\x02" "25");
  expected.replace(942, 3, "\x02jj");
  expected.replace(1104, 3, "\x02v1");
  EXPECT_EQ(raw, expected);
}

// As the table fixes it, the first letter turns the date line on and the second turns numbering
// on, and only a lowercase 'j' means on; an empty string gives both on, yet the one-letter "j"
// leaves numbering off.
TEST(ConfigRecordOptions, LettersTable) {
  struct Case {
    const char* options;
    bool dateLine, numberMail;
  };
  const Case cases[] = {
      {"", true, true},  {"jj", true, true}, {"nj", false, true}, {"jn", true, false},
      {"J", false, false}, {"j", true, false}, {"nn", false, false}, {"JJ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateLineOption(c.options), c.dateLine) << '"' << c.options << '"';
    EXPECT_EQ(NumberMailOption(c.options), c.numberMail) << '"' << c.options << '"';
  }
  // MakeOptions writes the date-line letter first and the numbering letter second, 'j' for on and
  // 'n' for off.
  EXPECT_EQ(MakeOptions(true, false), "jn");
  EXPECT_EQ(MakeOptions(false, true), "nj");
}

}  // namespace
}  // namespace torvex
