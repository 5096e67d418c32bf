// TORVEX.ALL, .TOP and .BOT: line endings when read, CR LF when written.
#include <gtest/gtest.h>

#include "config/line_list.h"
#include "config/config_record.h"
#include "platform/files.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

using torvex_test::ReadFile;
using torvex_test::TempDir;
using torvex_test::WriteFile;
using Lines = std::vector<std::string>;

// CR LF, a lone LF and a lone CR each end a line. A final terminator adds no empty line, and
// "\n\r" counts as two endings, giving an empty line between them.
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
  // Every line, the last one included, is ended with CR LF; an empty list gives empty text.
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLines({}), "");
}

// A file with only LF endings and no final terminator loads as the same three lines and is written
// back with CR LF throughout.
TEST(LineList, LfOnlyFileReadsAsTheSameListAndIsWrittenWithCrLf) {
  TempDir dir;
  const std::string all = dir.path() / "TORVEX.ALL";
  WriteFile(all, "info@example.org\nsales@example.org\n@example.net");
  Lines lines;
  ASSERT_TRUE(LoadLineList(all, lines));
  EXPECT_EQ(lines, (Lines{"info@example.org", "sales@example.org", "@example.net"}));
  SaveLineList(all, lines);
  EXPECT_EQ(ReadFile(all), "info@example.org\r\nsales@example.org\r\n@example.net\r\n");
}

// A missing file returns false and leaves the caller's list untouched. An empty list truncates the
// file to zero bytes rather than deleting it, and a save into a missing folder throws ConfigError.
TEST(LineList, MissingFileKeepsTheListAndEmptyListWritesAnEmptyFile) {
  TempDir dir;
  Lines lines{"<--- Top of form ", "---------------->"};
  EXPECT_FALSE(LoadLineList(dir.path() / "TORVEX.TOP", lines));
  EXPECT_EQ(lines.size(), 2u);

  WriteFile(dir.path() / "TORVEX.BOT", "old\r\n");
  SaveLineList(dir.path() / "TORVEX.BOT", {});
  EXPECT_TRUE(platform::FileExists(dir.path() / "TORVEX.BOT"));
  EXPECT_EQ(ReadFile(dir.path() / "TORVEX.BOT"), "");
  EXPECT_THROW(SaveLineList(dir.path() / "gone/TORVEX.BOT", lines), ConfigError);
}

}  // namespace
}  // namespace torvex
