// The per-thread message queue: hidden-window objects with their own handler,
// posted messages, timers and watched sockets. A thread sees its windows'
// messages only while it calls ProcessMessages() or WaitMessage().
#pragma once
#include <cstdint>
#include <functional>

namespace platform {

// A hidden window; 0 is no window. Handles are never reused within a process.
using WindowHandle = uint64_t;

struct Message {
  uint32_t msg = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int64_t result = 0;
};

constexpr uint32_t kWmTimer = 0x0113;   // wParam = timer id
constexpr uint32_t kWmUser = 0x0400;    // first message number free for programs

using WindowProc = std::function<void(Message&)>;

// Makes a hidden window owned by the calling thread; its messages are handed to
// PROC on that thread.
WindowHandle CreateHiddenWindow(WindowProc proc);
// Removes the window, its timers, its socket watches and its waiting messages.
void DestroyHiddenWindow(WindowHandle window);
// The answer of a window to a message it does not handle: 0.
void DefWindowProc(Message& message);

// Queues a message for WINDOW; callable from any thread. False when the window
// does not exist.
bool PostMessage(WindowHandle window, uint32_t msg, uint64_t wParam = 0, int64_t lParam = 0);

// Timer ID of WINDOW fires kWmTimer every ELAPSEDMS (once, when not PERIODIC).
// Setting an existing id restarts it. Only the owning thread may call these.
bool SetTimer(WindowHandle window, uint64_t id, unsigned elapsedMs, bool periodic = true);
bool KillTimer(WindowHandle window, uint64_t id);

// Delivers everything that is due on the calling thread (posted messages, timers
// that have run out, socket notifications) and returns without blocking.
void ProcessMessages();

// Waits until something is due on the calling thread or TIMEOUTMS have passed;
// never longer. Returns true when something is due. Delivers nothing.
bool WaitMessage(int timeoutMs);

// Socket notifications for WINDOW's thread (used by platform/socket).
// EVENTS is a mask of kSocketRead, kSocketConnect and kSocketClose; 0 stops the
// watch and drops the socket's waiting notifications. Notifications arrive as
// MSG with wParam = socket and lParam = event | (error << 16).
constexpr long kSocketRead = 1;
constexpr long kSocketConnect = 16;
constexpr long kSocketClose = 32;
bool WatchSocket(int fd, WindowHandle window, uint32_t msg, long events);
// A receive re-enables the read notification of FD (one per arrival of data).
void RearmSocketRead(int fd);
// Forgets FD on every thread's queue (the socket is being closed).
void ForgetSocket(int fd);

}  // namespace platform
