// Test driver for the concurrency test: runs the mailer's counter write-back
// (or editor-style saves) in its own process once a start file appears.
//   counter_driver count INI START     prints the message number, or "missing"
//   counter_driver edit INI START N    N times: read the record, save it back
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/config_file.h"
#include "platform/files.h"

using namespace torvex;

static bool WaitForStart(const std::string& start) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!platform::FileExists(start)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: counter_driver count|edit INI START [N]\n");
    return 64;
  }
  const std::string mode = argv[1], ini = argv[2];
  if (!WaitForStart(argv[3])) return 3;
  try {
    if (mode == "count") {
      ConfigRecordBuffer buffer;
      int32_t number = 0;
      // A generous lock wait: this test is about order, not speed, on a busy machine.
      if (!AdvanceMessageCounter(ini, buffer, number, {}, 60000)) {
        std::printf("missing\n");
        return 2;
      }
      std::printf("%d\n", number);
      return 0;
    }
    if (mode == "edit") {
      int n = argc > 4 ? std::atoi(argv[4]) : 1;
      for (int i = 0; i < n; ++i) {
        // Like the editor: an unlocked load, then a save under the lock.
        ConfigRecordBuffer buffer;
        if (ReadConfigFile(ini, buffer) == 0) {
          std::printf("empty\n");
          return 2;
        }
        ConfigRecord values = buffer.Get();
        values.Subject = "saved " + std::to_string(i);
        SaveConfigKeepingCounter(ini, buffer, values, 60000);
      }
      std::printf("edited %d\n", n);
      return 0;
    }
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
  return 64;
}
