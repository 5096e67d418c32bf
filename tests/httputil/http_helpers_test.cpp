/*
 * Tests the HTTP helper functions through input and expected-result tables. They cover the GMT
 * date text under several local zones, reading environment variables, building file paths from a
 * program path, the program's own path, and finding the first file that matches a pattern.
 * TimeZone switches TZ for one scope and puts it back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "httputil/http_helpers.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

class TimeZone {
 public:
  // Sets TZ for its lifetime and restores the earlier value, or unsets it if there was none. tzset
  // after each change makes the C library take up the new zone.
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(FormatHttpDate, GivesTheUtcFormWhateverTheLocalZone) {
  struct Row {
    time_t when;
    const char* expected;
  };
  const Row rows[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1625140800, "Thu, 01 Jul 2021 12:00:00 GMT"},  // summer time in the zones below
      {1703980799, "Sat, 30 Dec 2023 23:59:59 GMT"},
      {4102444800, "Fri, 01 Jan 2100 00:00:00 GMT"},
  };
  // The last zone is a POSIX rule string rather than a zone name, so the result is checked under
  // both forms.
  for (const char* tz : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    TimeZone zone(tz);
    for (const Row& r : rows) EXPECT_EQ(FormatHttpDate(r.when), r.expected) << "TZ=" << tz;
  }
}

TEST(GetEnvVar, Table) {
  struct Row {
    const char* name;
    const char* value;  // nullptr: unset
    std::string expected;
  };
  const std::string longValue(10000, 'v');
  // A set-but-empty variable and an unset one both give empty. The value Server ZB/1.0 reads as
  // empty under SERVER_SOFTWARE alone, while the same text in lower case passes through.
  const Row rows[] = {
      {"TORVEX_TEST_UNSET", nullptr, ""},
      {"TORVEX_TEST_EMPTY", "", ""},
      {"TORVEX_TEST_PLAIN", "hello world", "hello world"},
      {"TORVEX_TEST_ZB", "Server ZB/1.0", "Server ZB/1.0"},  // the rule holds for one name only
      {"SERVER_SOFTWARE", "Server ZB/1.0", ""},
      {"SERVER_SOFTWARE", "zb-server", "zb-server"},          // capitals only
      {"SERVER_SOFTWARE", "Apache/2.4", "Apache/2.4"},
      {"TORVEX_TEST_LONG", longValue.c_str(), longValue},     // whole, past any buffer size
  };
  for (const Row& r : rows) {
    if (r.value)
      setenv(r.name, r.value, 1);
    else
      unsetenv(r.name);
    EXPECT_EQ(GetEnvVar(r.name), r.expected) << r.name;
    // Unset afterwards so no row leaks into the next one or into other tests.
    unsetenv(r.name);
  }
}

TEST(BuildFilePath, Table) {
  struct Row {
    std::string base, dir;
    bool useName;
    std::string file;
    bool useExt;
    std::string ext, expected;
  };
  // From the rows, an empty dir means the base's directory, and an absolute dir is used as given,
  // with or without a trailing slash. A relative dir is joined under the base's directory with ./
  // parts dropped, and an absolute file ignores dir. A nonempty ext replaces everything from the
  // file's first dot, so 4711report.final.txt becomes 4711report.tmp. With prog.bin as base and x
  // as file, useName gives progx.log and useExt gives x.bin.
  const Row rows[] = {
      {"/web/cgi/prog", "", false, "12ab.txt", false, "tmp", "/web/cgi/12ab.tmp"},
      {"/web/cgi/prog", "/temp", false, "12ab.txt", false, "tmp", "/temp/12ab.tmp"},
      {"/web/cgi/prog", "/temp/", false, "12ab.txt", false, "tmp", "/temp/12ab.tmp"},
      {"/web/cgi/prog", "up/down", false, "12ab.txt", false, "tmp", "/web/cgi/up/down/12ab.tmp"},
      {"/web/cgi/prog", "./sub", false, "12ab.txt", false, "tmp", "/web/cgi/sub/12ab.tmp"},
      {"/web/cgi/prog", "a/./b", false, "x", false, "tmp", "/web/cgi/a/b/x.tmp"},
      {"/web/cgi/prog", "/temp", false, "/abs/name.txt", false, "tmp", "/abs/name.txt"},
      {"/web/cgi/prog", "", false, "4711report.final.txt", false, "tmp", "/web/cgi/4711report.tmp"},
      {"/web/cgi/prog", "", false, "report.final.txt", false, "", "/web/cgi/report.final.txt"},
      {"/web/cgi/prog", "Log", false, "prog", false, "Log", "/web/cgi/Log/prog.Log"},
      {"/web/cgi/prog", "/var/log/tv", false, "prog", false, "Log", "/var/log/tv/prog.Log"},
      {"/web/cgi/prog.bin", "", true, "", true, "", "/web/cgi/prog.bin"},
      {"/web/cgi/prog.bin", "", true, "x", false, "log", "/web/cgi/progx.log"},
      {"/web/cgi/prog.bin", "", false, "x", true, "", "/web/cgi/x.bin"},
      {"/web/cgi/prog", "", true, "x", true, "", "/web/cgi/x."},  // a base without dot adds nothing
      {"/web/cgi/prog", "", false, "123", false, "tmp", "/web/cgi/123.tmp"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(BuildFilePath(r.base, r.dir, r.useName, r.file, r.useExt, r.ext), r.expected)
        << r.base << " | " << r.dir << " | " << r.file << " | " << r.ext;
}

TEST(OwnModuleName, IsThisTestProgram) {
  std::string own = OwnModuleName();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0], '/');
  // The path must name the same file as /proc/self/exe.
  EXPECT_TRUE(std::filesystem::equivalent(own, "/proc/self/exe"));
}

TEST(FindFileInfo, FirstMatchOrTheSystemError) {
  torvex_test::TempDir tmp("torvex-find");
  const std::string dir = tmp.path().string();
  torvex_test::WriteFile(dir + "/a.txt", "12345");

  platform::FileInfo info;
  // A match returns 0 and fills the name, size and directory flag. A pattern with no match returns
  // ENOENT, and a missing directory returns a nonzero code.
  EXPECT_EQ(FindFileInfo(dir + "/*.txt", info), 0);
  EXPECT_EQ(info.name, "a.txt");
  EXPECT_EQ(info.size, 5);
  EXPECT_FALSE(info.isDirectory);

  EXPECT_EQ(FindFileInfo(dir + "/*.none", info), ENOENT);
  EXPECT_NE(FindFileInfo(dir + "/missing/*", info), 0);
}

}  // namespace
}  // namespace torvex
