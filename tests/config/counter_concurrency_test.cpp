// Forty processes count on one TORVEX.INI at once while an editor-style
// process keeps saving it: every number is given once, the counter advances
// by exactly forty, and no process finds the file missing or empty.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <set>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "tests/support/test_files.h"

// Declared for posix_spawn, so that each child gets the test's own environment.
extern char** environ;

namespace torvex {
namespace {

using torvex_test::ReadFile;
using torvex_test::TempDir;
using torvex_test::WriteFile;

// Starts a child with its standard output sent to outPath through a file action that opens
// descriptor 1. posix_spawn does not search PATH, so argv[0] must be a full path. Returns -1 if
// the spawn fails.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // posix_spawn takes char*, and the strings in args outlive the call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Returns the exit code, 128 plus the signal number for a killed child, or -1 if waitpid fails.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CounterConcurrency, FortyProcessesGetDistinctNumbersWhileTheEditorSaves) {
  TempDir dir;
  const std::string ini = dir.path() / "TORVEX.INI";
  const std::string start = dir.path() / "start";
  ConfigRecord r = NewFileDefaults();
  // Starting at 100, forty counts must hand out exactly 101 to 140.
  r.Counter = 100;
  r.Subject = "Order";
  WriteFile(ini, SerializeConfigRecord(r));

  const std::string driver = std::string(TORVEX_BIN_DIR) + "/counter_driver";
  const int kProcesses = 40;
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcesses; ++i) {
    // Each counter process blocks until the start file exists, so all forty begin together and
    // contend for the lock.
    pid_t pid = Spawn({driver, "count", ini, start}, dir.path() / ("out" + std::to_string(i)));
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  // The editor-style process makes 30 saves that overlap with the counting.
  pid_t editor = Spawn({driver, "edit", ini, start, "30"}, dir.path() / "editor");
  ASSERT_GT(editor, 0);
  // Creating the start file releases every waiting process at once.
  WriteFile(start, "go");

  std::set<int> numbers;
  for (int i = 0; i < kProcesses; ++i) {
    int rc = Wait(pids[i]);
    std::string out = ReadFile(dir.path() / ("out" + std::to_string(i)));
    EXPECT_EQ(rc, 0) << out;
    // A process that prints "missing" parses as 0, which breaks the size or lowest-number checks
    // below.
    numbers.insert(std::atoi(out.c_str()));
  }
  EXPECT_EQ(Wait(editor), 0) << ReadFile(dir.path() / "editor");
  EXPECT_EQ(ReadFile(dir.path() / "editor"), "edited 30\n");

  // Forty distinct numbers that run from 101 to 140 mean none was given twice and none was
  // skipped.
  EXPECT_EQ(numbers.size(), size_t(kProcesses));
  EXPECT_EQ(*numbers.begin(), 101);
  EXPECT_EQ(*numbers.rbegin(), 100 + kProcesses);
  const std::string after = ReadFile(ini);
  ASSERT_EQ(after.size(), 1188u);
  // The editor's saves must not roll the counter back below the last number handed out.
  EXPECT_EQ(ParseConfigRecord(after).Counter, 100 + kProcesses);
}

}  // namespace
}  // namespace torvex
