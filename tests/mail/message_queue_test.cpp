// The per-thread message queue: posting, timers and the bounded wait.
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The handler runs only inside ProcessMessages, never when PostMessage is called, so nothing is
// seen until the first call.
TEST(MessageQueue, PostedMessagesArriveInOrderOnlyWhenProcessed) {
  std::vector<uint64_t> seen;
  WindowHandle w = 0;
  w = CreateHiddenWindow([&](Message& m) {
    seen.push_back(m.wParam);
    if (m.wParam == 2) PostMessage(w, kWmUser, 99);  // waits for the next call
  });
  ASSERT_NE(w, 0u);
  PostMessage(w, kWmUser, 1);
  PostMessage(w, kWmUser, 2);
  PostMessage(w, kWmUser, 3);
  EXPECT_TRUE(seen.empty());
  ProcessMessages();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
  ProcessMessages();
  EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 99}));

  PostMessage(w, kWmUser, 4);
  DestroyHiddenWindow(w);
  ProcessMessages();
  EXPECT_EQ(seen.size(), 4u) << "a destroyed window's messages are dropped";
  // Posting to the destroyed handle reports failure.
  EXPECT_FALSE(PostMessage(w, kWmUser, 5));
}

TEST(MessageQueue, TimersFireOnceOrRepeatedly) {
  int once = 0, periodic = 0;
  WindowHandle w = CreateHiddenWindow([&](Message& m) {
    if (m.msg != kWmTimer) return;
    (m.wParam == 1 ? once : periodic)++;
  });
  // Timer 1 is one-shot and timer 2 repeats, both at 10 ms. The loop runs until the repeating one
  // has fired three times or five seconds have passed.
  SetTimer(w, 1, 10, false);
  SetTimer(w, 2, 10, true);
  auto end = Clock::now() + std::chrono::seconds(5);
  while (periodic < 3 && Clock::now() < end) {
    WaitMessage(100);
    ProcessMessages();
  }
  EXPECT_EQ(once, 1);
  EXPECT_GE(periodic, 3);
  // With the repeating timer killed and the one-shot already used, nothing is pending, so a 50 ms
  // wait times out and the count stays the same.
  EXPECT_TRUE(KillTimer(w, 2));
  int before = periodic;
  EXPECT_FALSE(WaitMessage(50));
  ProcessMessages();
  EXPECT_EQ(periodic, before);
  DestroyHiddenWindow(w);
}

TEST(MessageQueue, WaitWakesOnAPostFromAnotherThreadAndEndsAtItsLimit) {
  int got = 0;
  WindowHandle w = CreateHiddenWindow([&](Message&) { ++got; });
  auto start = Clock::now();
  // With nothing queued, the wait returns false and only after the full 60 ms.
  EXPECT_FALSE(WaitMessage(60));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));

  std::thread poster([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(w, kWmUser, 7);
  });
  start = Clock::now();
  // The post from the other thread, about 20 ms in, must end the wait well before its 5 s limit.
  // The message itself is delivered only by the ProcessMessages below.
  EXPECT_TRUE(WaitMessage(5000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  poster.join();
  ProcessMessages();
  EXPECT_EQ(got, 1);
  DestroyHiddenWindow(w);
}

}  // namespace
}  // namespace platform
