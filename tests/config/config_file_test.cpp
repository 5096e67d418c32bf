// TORVEX.INI on disk: several records, fragments, the counter write-back, the
// editor's new file and save, and the lock.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "config/config_file.h"
#include "tests/config/fixture_record.h"

namespace torvex {
namespace {

using cfgtest::FixtureRecord;
using torvex_test::ReadFile;
using torvex_test::TempDir;
using torvex_test::WriteFile;

// A second record that differs from the fixture in counter (7), AnswerFile, ToAddress and Options,
// serialized through the buffer.
std::string OtherRecord() {
  ConfigRecord r;
  r.Counter = 7;
  r.AnswerFile = "x.htm";
  r.ToAddress = "first@example.org";
  r.Options = "jn";
  ConfigRecordBuffer b;
  b.Set(r);
  return b.ToString();
}

// RAW with only its counter replaced; expected file contents are built this way.
std::string WithCounter(std::string raw, int32_t counter) {
  ConfigRecordBuffer b(raw);
  b.SetCounter(counter);
  return b.ToString();
}

TEST(ConfigFileRead, LastRecordWinsAndFragmentReplacesOnlyFirstBytes) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";

  WriteFile(ini, OtherRecord() + FixtureRecord());
  ConfigRecordBuffer buffer;
  std::vector<ConfigRecord> seen;
  // Whole records are counted and passed to the callback in file order, and the buffer keeps the
  // last one.
  EXPECT_EQ(ReadConfigFile(ini, buffer, [&](const ConfigRecord& r) { seen.push_back(r); }), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].ToAddress, "first@example.org");
  EXPECT_EQ(buffer.ToString(), FixtureRecord());

  // Ten bytes of another record after the fixture: counter and AnswerFile
  // ("x.htm", length byte and five characters) come from it, the rest stays.
  WriteFile(ini, FixtureRecord() + OtherRecord().substr(0, 10));
  ConfigRecordBuffer buffer2;
  // One full record plus a fragment counts as 2.
  EXPECT_EQ(ReadConfigFile(ini, buffer2), 2);
  ConfigRecord r = buffer2.Get();
  EXPECT_EQ(r.Counter, 7);
  EXPECT_EQ(r.AnswerFile, "x.htm");
  EXPECT_EQ(r.ToAddress, "orders@example.org");
  EXPECT_EQ(buffer2.ToString().substr(10), FixtureRecord().substr(10));

  WriteFile(ini, "");
  // An empty file yields 0 records.
  EXPECT_EQ(ReadConfigFile(ini, buffer2), 0);
  EXPECT_EQ(buffer2.Get().Counter, 7) << "an empty file leaves the buffer alone";
}

TEST(ConfigFileRead, UnreadableOrUnwritableFileThrows) {
  TempDir dir;
  ConfigRecordBuffer buffer;
  EXPECT_THROW(ReadConfigFile(dir.path() / "TORVEX.INI", buffer), ConfigError);  // missing
  // A folder is refused like a missing file, and a write into a missing folder throws too.
  EXPECT_THROW(ReadConfigFile(dir.path(), buffer), ConfigError);                 // a folder
  EXPECT_THROW(WriteConfigFile(dir.path() / "no/such/TORVEX.INI", buffer), ConfigError);
}

TEST(CounterWriteBack, OneRecordAdvancesOnlyTheCounter) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  WriteFile(ini, FixtureRecord());
  ConfigRecordBuffer buffer;
  int32_t number = 0;
  int firstPass = 0;
  ASSERT_TRUE(AdvanceMessageCounter(ini, buffer, number, [&](const ConfigRecord& r) {
    ++firstPass;
    EXPECT_EQ(r.Subject, "Order");
  }));
  EXPECT_EQ(firstPass, 1);
  // The stored counter 0x12345678 plus one.
  EXPECT_EQ(number, 0x12345679);
  const std::string expected = WithCounter(FixtureRecord(), 0x12345679);
  EXPECT_EQ(ReadFile(ini), expected) << "tails, Reserved, FormatMark and padding copied";
  EXPECT_EQ(buffer.ToString(), expected);
}

TEST(CounterWriteBack, TwoRecordsLeaveTheLastOneAdvanced) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  WriteFile(ini, OtherRecord() + WithCounter(FixtureRecord(), 41));
  // The buffer's earlier contents do not matter when the file has records.
  ConfigRecordBuffer buffer(std::string(1188, '\x55'));  // whatever the last request left
  int32_t number = 0;
  std::vector<int32_t> counters;
  ASSERT_TRUE(AdvanceMessageCounter(ini, buffer, number,
                                    [&](const ConfigRecord& r) { counters.push_back(r.Counter); }));
  EXPECT_EQ(counters, (std::vector<int32_t>{7, 41}));
  // 41 from the last record, plus one; the file then holds only that advanced record, not two.
  EXPECT_EQ(number, 42);
  EXPECT_EQ(ReadFile(ini), WithCounter(FixtureRecord(), 42));
}

TEST(CounterWriteBack, EmptyFileIsWrittenFromTheBufferWithTheLastNumber) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";

  // Fresh process: zero buffer, number 0.
  WriteFile(ini, "");
  ConfigRecordBuffer fresh;
  int32_t number = 0;
  // An empty file is filled from the buffer, and the number is written as it is, not advanced.
  ASSERT_TRUE(AdvanceMessageCounter(ini, fresh, number));
  EXPECT_EQ(number, 0);
  // 1188 zero bytes: one record taken from the zeroed buffer.
  EXPECT_EQ(ReadFile(ini), std::string(1188, '\0'));

  // Resident process: the buffer and number of its previous request.
  WriteFile(ini, "");
  ConfigRecordBuffer held(FixtureRecord());
  number = 42;
  ASSERT_TRUE(AdvanceMessageCounter(ini, held, number));
  EXPECT_EQ(number, 42);
  EXPECT_EQ(ReadFile(ini), WithCounter(FixtureRecord(), 42));
}

TEST(CounterWriteBack, MissingFileDoesNothing) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  ConfigRecordBuffer buffer;
  int32_t number = 5;
  // No file means no change: false, the number untouched, and neither the file nor its lock
  // created.
  EXPECT_FALSE(AdvanceMessageCounter(ini, buffer, number));
  EXPECT_EQ(number, 5);
  EXPECT_FALSE(platform::FileExists(ini));
  EXPECT_FALSE(platform::FileExists(ConfigLockPath(ini))) << "no lock file in an unconfigured folder";
}

TEST(CounterWriteBack, HighestCounterWrapsWithoutOverflow) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  WriteFile(ini, WithCounter(FixtureRecord(), INT32_MAX));
  ConfigRecordBuffer buffer;
  int32_t number = 0;
  ASSERT_TRUE(AdvanceMessageCounter(ini, buffer, number));
  // INT32_MAX plus one wraps to INT32_MIN instead of overflowing.
  EXPECT_EQ(number, INT32_MIN);
}

TEST(CounterWriteBack, HeldLockTimesOutWithAnErrorAndLeavesTheFile) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  WriteFile(ini, FixtureRecord());
  // Holds the lock for the whole test, so both calls below wait 50 and then throw.
  ConfigLock holder(ini);
  ConfigRecordBuffer buffer;
  int32_t number = 0;
  try {
    // {} passes no callback; 50 is the lock wait.
    AdvanceMessageCounter(ini, buffer, number, {}, 50);
    ADD_FAILURE() << "no error";
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("kept it locked"), std::string::npos) << e.what();
  }
  EXPECT_THROW(SaveConfigFile(ini, buffer, 50), ConfigError);
  // Neither timed-out call touched the file.
  EXPECT_EQ(ReadFile(ini), FixtureRecord());
}

TEST(EditorFile, DefaultFileIsCreatedOnlyWhenMissing) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  EXPECT_TRUE(CreateDefaultConfigFile(ini));
  // A missing file gets the new-file defaults, and the call returns true.
  EXPECT_EQ(ReadFile(ini), SerializeConfigRecord(NewFileDefaults()));
  WriteFile(ini, FixtureRecord());
  // An existing file is never overwritten; the call returns false.
  EXPECT_FALSE(CreateDefaultConfigFile(ini));
  EXPECT_EQ(ReadFile(ini), FixtureRecord());
}

TEST(EditorFile, SaveKeepsTheStoredCounterAndTheBufferTails) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  WriteFile(ini, FixtureRecord());
  ConfigRecordBuffer buffer;
  // The editor's view: the buffer and the values loaded from the file.
  ReadConfigFile(ini, buffer);
  ConfigRecord values = buffer.Get();  // loaded with counter 0x12345678

  // The mailer counts meanwhile.
  ConfigRecordBuffer mailer;
  int32_t number = 0;
  // The mailer advances the file to 0x12345679 while the editor still holds 0x12345678.
  AdvanceMessageCounter(ini, mailer, number);

  values.Subject = "New";
  // The save writes the counter found in the file, not the loaded one, and returns it.
  EXPECT_EQ(SaveConfigKeepingCounter(ini, buffer, values), 0x12345679);
  std::string expected = WithCounter(FixtureRecord(), 0x12345679);
  // Subject sits at byte 759 as a length byte followed by text: \x05Order becomes \x03Newer, and
  // the two bytes past the new length are kept as buffer tail.
  expected.replace(759, 4, "\x03New");
  EXPECT_EQ(ReadFile(ini), expected);

  // No file (or an empty one): the loaded counter is written.
  platform::DeleteFile(ini);
  // With no file, the loaded counter 9 is written and returned.
  values.Counter = 9;
  EXPECT_EQ(SaveConfigKeepingCounter(ini, buffer, values), 9);
  EXPECT_EQ(ParseConfigRecord(ReadFile(ini)).Counter, 9);
}

}  // namespace
}  // namespace torvex
