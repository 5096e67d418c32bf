// TORVEX.ALL, .TOP and .BOT: line endings when read, CR LF when written.
#include <gtest/gtest.h>

#include "config/line_list.h"
#include "config/config_record.h"
#include "platform/files.h"
#include "test_dir.h"

namespace torvex {
namespace {

using cfgtest::ReadBytes;
using cfgtest::TempDir;
using cfgtest::WriteBytes;
using Lines = std::vector<std::string>;

TEST(LineList, SplitTable) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
      {" x \r\n", {" x "}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

TEST(LineList, LfOnlyFileReadsAsTheSameListAndIsWrittenWithCrLf) {
  TempDir dir;
  const std::string all = dir.File("TORVEX.ALL");
  WriteBytes(all, "info@example.org\nsales@example.org\n@example.net");
  Lines lines;
  ASSERT_TRUE(LoadLineList(all, lines));
  EXPECT_EQ(lines, (Lines{"info@example.org", "sales@example.org", "@example.net"}));
  SaveLineList(all, lines);
  EXPECT_EQ(ReadBytes(all), "info@example.org\r\nsales@example.org\r\n@example.net\r\n");
}

TEST(LineList, MissingFileKeepsTheListAndEmptyListWritesAnEmptyFile) {
  TempDir dir;
  Lines lines{"<--- Top of form ", "---------------->"};
  EXPECT_FALSE(LoadLineList(dir.File("TORVEX.TOP"), lines));
  EXPECT_EQ(lines.size(), 2u);

  WriteBytes(dir.File("TORVEX.BOT"), "old\r\n");
  SaveLineList(dir.File("TORVEX.BOT"), {});
  EXPECT_TRUE(platform::FileExists(dir.File("TORVEX.BOT")));
  EXPECT_EQ(ReadBytes(dir.File("TORVEX.BOT")), "");
  EXPECT_THROW(SaveLineList(dir.File("gone/TORVEX.BOT"), lines), ConfigError);
}

}  // namespace
}  // namespace torvex
