/*
 * Emulates window message queues on POSIX threads: each thread lazily gets a Queue holding a deque
 * of posted messages, its timers and an eventfd for cross-thread wake-ups, and each hidden window
 * maps a handle to its thread's Queue and handler. The windows and socket watches live in global
 * maps behind one mutex, and handlers are called with the lock released so they may post, set
 * timers or destroy windows. ProcessMessages polls the thread's watched sockets, turns expired
 * timers into kWmTimer messages and delivers only what was queued at that point; WaitMessage
 * sleeps in poll until something is due.
 */
#include "platform/message_queue.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Turns an errno value into the error code carried in the upper bits of lParam.
int SocketErrorFromErrno(int e);  // socket.cpp

namespace {

using Clock = std::chrono::steady_clock;

struct Queue;

// The window shares ownership of its Queue, so it stays usable after the owning thread's own
// reference is gone; proc is shared so a handler survives its call even if the window is destroyed
// during it.
struct Window {
  std::shared_ptr<Queue> queue;
  std::shared_ptr<WindowProc> proc;
};

struct Posted {
  WindowHandle window;
  Message message;
};

struct Timer {
  WindowHandle window;
  uint64_t id;
  unsigned interval;
  bool periodic;
  Clock::time_point due;
};

enum class ConnectState { Waiting, Done, Failed };

// readArmed goes false after each read notification until RearmSocketRead, so one arrival of data
// gives one message; closePosted stops polling once a close was seen.
struct Watch {
  WindowHandle window = 0;
  uint32_t msg = 0;
  long events = 0;
  ConnectState connect = ConnectState::Done;
  bool readArmed = true;
  bool closePosted = false;
};

struct Queue {
  std::deque<Posted> posted;
  std::vector<Timer> timers;
  int wakeFd = -1;
  ~Queue() {
    if (wakeFd >= 0) close(wakeFd);
  }
};

// One lock guards windows, queues and watches; handlers always run outside it.
std::mutex registryLock;
std::map<WindowHandle, Window> windows;
std::map<int, Watch> watches;
WindowHandle nextWindow = 1;

// Made on the thread's first use; if eventfd fails, wakeFd stays -1 and Wake and DrainWake do
// nothing.
std::shared_ptr<Queue>& ThisQueue() {
  thread_local std::shared_ptr<Queue> queue = [] {
    auto q = std::make_shared<Queue>();
    q->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return q;
  }();
  return queue;
}

void Wake(Queue& q) {
  if (q.wakeFd < 0) return;
  uint64_t one = 1;
  // eventfd adds the value to its counter; the result is ignored because a full counter still
  // leaves the descriptor readable.
  ssize_t ignored = write(q.wakeFd, &one, sizeof one);
  (void)ignored;
}

void DrainWake(Queue& q) {
  if (q.wakeFd < 0) return;
  uint64_t value;
  // The non-blocking read empties the counter; the loop ends with EAGAIN.
  while (read(q.wakeFd, &value, sizeof value) > 0) {
  }
}

// Caller holds registryLock.
void PostLocked(Queue& q, WindowHandle window, uint32_t msg, uint64_t w, int64_t l) {
  Message m;
  m.msg = msg;
  m.wParam = w;
  m.lParam = l;
  q.posted.push_back({window, m});
}

// Drops FD's notifications still queued for the watching window, so none arrives after the watch
// ends.
void DropSocketMessagesLocked(int fd, const Watch& watch) {
  auto it = windows.find(watch.window);
  if (it == windows.end()) return;
  auto& posted = it->second.queue->posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(),
                              [&](const Posted& p) {
                                return p.window == watch.window && p.message.msg == watch.msg &&
                                       p.message.wParam == static_cast<uint64_t>(fd);
                              }),
               posted.end());
}

// The poll events that can still produce a notification for a watch; 0 when
// nothing can (the socket then stays out of the poll set).
short WantedEvents(const Watch& w) {
  // A failed connect reports nothing more; a pending connect waits only for writability.
  if (w.connect == ConnectState::Failed) return 0;
  if (w.connect == ConnectState::Waiting) return (w.events & kSocketConnect) ? POLLOUT : 0;
  // While a read notification is unanswered or after a close was reported, the socket leaves the
  // poll set, so poll does not return at once for data already announced.
  if (w.closePosted || !w.readArmed) return 0;
  if (w.events & (kSocketRead | kSocketClose)) return POLLIN | POLLRDHUP;
  return 0;
}

// Turns what poll reported for FD into notifications. Caller holds registryLock.
void ExamineSocketLocked(Queue& q, int fd, Watch& w, short revents) {
  if (w.connect == ConnectState::Waiting) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    // SO_ERROR tells how the non-blocking connect ended; a refused connect posts kSocketConnect |
    // (code << 16) and marks the watch Failed.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    w.connect = err ? ConnectState::Failed : ConnectState::Done;
    int64_t code = err ? SocketErrorFromErrno(err) : 0;
    PostLocked(q, w.window, w.msg, static_cast<uint64_t>(fd), kSocketConnect | (code << 16));
    return;
  }
  if (!(revents & (POLLIN | POLLRDHUP | POLLERR | POLLHUP))) return;
  // Data first; the close is told only once nothing is left to read, so a
  // reply that arrives together with the peer's close is never lost.
  char probe;
  // A one-byte peek removes nothing: above 0 means data, 0 an orderly close by the peer, below 0
  // an error.
  ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    if (w.readArmed && (w.events & kSocketRead)) {
      w.readArmed = false;
      PostLocked(q, w.window, w.msg, static_cast<uint64_t>(fd), kSocketRead);
    }
    return;
  }
  // A wake-up with nothing readable yet is ignored.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // An orderly close carries code 0; closePosted is set even when kSocketClose is not wanted, so
  // the socket stops being polled.
  int64_t code = n < 0 ? SocketErrorFromErrno(errno) : 0;
  w.closePosted = true;
  if (w.events & kSocketClose)
    PostLocked(q, w.window, w.msg, static_cast<uint64_t>(fd), kSocketClose | (code << 16));
}

// Polls the calling thread's sockets for at most TIMEOUTMS (plus its wake-up
// descriptor) and posts what they report.
void PollQueue(const std::shared_ptr<Queue>& q, int timeoutMs) {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> g(registryLock);
    // The wake descriptor is polled too so a PostMessage from another thread ends the wait.
    if (q->wakeFd >= 0) fds.push_back({q->wakeFd, POLLIN, 0});
    for (auto& [fd, w] : watches) {
      auto win = windows.find(w.window);
      // Only sockets whose window belongs to this thread's queue are polled.
      if (win == windows.end() || win->second.queue != q) continue;
      short ev = WantedEvents(w);
      if (ev) fds.push_back({fd, ev, 0});
    }
  }
  // With an empty set and a positive time-out poll just sleeps, which serves as the timed wait.
  if (fds.empty() && timeoutMs <= 0) return;
  int r;
  do {
    r = poll(fds.data(), fds.size(), timeoutMs);
  } while (r < 0 && errno == EINTR && timeoutMs == 0);
  if (r <= 0) return;
  // The lock is taken again after poll, so a watch removed meanwhile is skipped.
  std::lock_guard<std::mutex> g(registryLock);
  for (const pollfd& p : fds) {
    if (!p.revents) continue;
    if (p.fd == q->wakeFd) {
      DrainWake(*q);
      continue;
    }
    auto it = watches.find(p.fd);
    if (it == watches.end()) continue;
    ExamineSocketLocked(*q, p.fd, it->second, p.revents);
  }
}

// Posts kWmTimer for each timer that has run out. Caller holds registryLock.
void FireTimersLocked(Queue& q, Clock::time_point now) {
  for (size_t i = 0; i < q.timers.size();) {
    Timer& t = q.timers[i];
    if (t.due > now) {
      ++i;
      continue;
    }
    // A timer whose previous kWmTimer is still queued adds no second one, so a slow handler gets
    // no backlog.
    bool queued = std::any_of(q.posted.begin(), q.posted.end(), [&](const Posted& p) {
      return p.window == t.window && p.message.msg == kWmTimer && p.message.wParam == t.id;
    });
    if (!queued) PostLocked(q, t.window, kWmTimer, t.id, 0);
    if (t.periodic) {
      // Rescheduled from now, not from the old due time: a 100 ms timer checked 250 ms late fires
      // once and is next due 100 ms later.
      t.due = now + std::chrono::milliseconds(t.interval);
      ++i;
    } else {
      // Erase shifts the next timer into slot i, so i stays.
      q.timers.erase(q.timers.begin() + static_cast<long>(i));
    }
  }
}

bool SomethingDueLocked(const Queue& q, Clock::time_point now) {
  if (!q.posted.empty()) return true;
  for (const Timer& t : q.timers)
    if (t.due <= now) return true;
  return false;
}

}  // namespace

WindowHandle CreateHiddenWindow(WindowProc proc) {
  auto q = ThisQueue();
  std::lock_guard<std::mutex> g(registryLock);
  // Handles only grow, so a destroyed window's handle is not handed out again.
  WindowHandle h = nextWindow++;
  windows[h] = Window{q, std::make_shared<WindowProc>(std::move(proc))};
  return h;
}

void DestroyHiddenWindow(WindowHandle window) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = windows.find(window);
  if (it == windows.end()) return;
  Queue& q = *it->second.queue;
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [&](const Posted& p) { return p.window == window; }),
                 q.posted.end());
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [&](const Timer& t) { return t.window == window; }),
                 q.timers.end());
  for (auto w = watches.begin(); w != watches.end();)
    w = (w->second.window == window) ? watches.erase(w) : std::next(w);
  windows.erase(it);
}

void DefWindowProc(Message& message) { message.result = 0; }

bool PostMessage(WindowHandle window, uint32_t msg, uint64_t wParam, int64_t lParam) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = windows.find(window);
  if (it == windows.end()) return false;
  PostLocked(*it->second.queue, window, msg, wParam, lParam);
  // A post to the calling thread's own queue needs no wake-up, since that thread is not waiting in
  // poll.
  if (it->second.queue != ThisQueue()) Wake(*it->second.queue);
  return true;
}

bool SetTimer(WindowHandle window, uint64_t id, unsigned elapsedMs, bool periodic) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = windows.find(window);
  if (it == windows.end()) return false;
  Queue& q = *it->second.queue;
  // A timer with the same window and id is restarted from now with the new settings instead of
  // being added twice.
  auto due = Clock::now() + std::chrono::milliseconds(elapsedMs);
  for (Timer& t : q.timers) {
    if (t.window == window && t.id == id) {
      t.interval = elapsedMs;
      t.periodic = periodic;
      t.due = due;
      return true;
    }
  }
  q.timers.push_back({window, id, elapsedMs, periodic, due});
  return true;
}

bool KillTimer(WindowHandle window, uint64_t id) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = windows.find(window);
  if (it == windows.end()) return false;
  Queue& q = *it->second.queue;
  auto before = q.timers.size();
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [&](const Timer& t) { return t.window == window && t.id == id; }),
                 q.timers.end());
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [&](const Posted& p) {
                                  return p.window == window && p.message.msg == kWmTimer &&
                                         p.message.wParam == id;
                                }),
                 q.posted.end());
  // True only when a timer was removed; queued kWmTimer messages for the id are dropped either
  // way.
  return q.timers.size() != before;
}

void ProcessMessages() {
  auto q = ThisQueue();
  // Sockets are checked without waiting before timers fire and the batch size is fixed.
  PollQueue(q, 0);
  size_t count;
  {
    std::lock_guard<std::mutex> g(registryLock);
    FireTimersLocked(*q, Clock::now());
    count = q->posted.size();
  }
  // Only what is due now: messages posted by the handlers wait for the next call.
  for (size_t i = 0; i < count; ++i) {
    Posted p;
    std::shared_ptr<WindowProc> proc;
    {
      std::lock_guard<std::mutex> g(registryLock);
      // DestroyHiddenWindow on another thread may have emptied the queue meanwhile.
      if (q->posted.empty()) break;
      p = q->posted.front();
      q->posted.pop_front();
      auto it = windows.find(p.window);
      // A message for a window destroyed after the post is dropped.
      if (it == windows.end()) continue;
      proc = it->second.proc;
    }
    // The handler runs with the lock released, so it may post, set timers or destroy windows.
    if (proc && *proc) (*proc)(p.message);
  }
}

bool WaitMessage(int timeoutMs) {
  auto q = ThisQueue();
  // A negative TIMEOUTMS counts as 0: one check, no wait.
  auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    auto now = Clock::now();
    int waitMs;
    {
      std::lock_guard<std::mutex> g(registryLock);
      if (SomethingDueLocked(*q, now)) return true;
      if (now >= end) return false;
      auto until = end;
      // The wait ends at the deadline or at the next timer's due time, whichever is earlier.
      for (const Timer& t : q->timers) until = std::min(until, t.due);
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
      // Rounded up to whole milliseconds so the wait does not end just before a timer is due: 1500
      // microseconds left gives 2 ms.
      waitMs = static_cast<int>((left + 999) / 1000);
    }
    // poll returns early on socket activity or a wake-up; the loop then checks again.
    PollQueue(q, waitMs);
  }
}

bool WatchSocket(int fd, WindowHandle window, uint32_t msg, long events) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = watches.find(fd);
  // Events 0 removes the watch; an unwatched socket is not an error.
  if (events == 0) {
    if (it != watches.end()) {
      DropSocketMessagesLocked(fd, it->second);
      watches.erase(it);
    }
    return true;
  }
  if (windows.find(window) == windows.end()) return false;
  if (it == watches.end()) {
    Watch w;
    // The connect state is set only for a new watch; changing the events of an existing watch
    // keeps its state.
    w.connect = (events & kSocketConnect) ? ConnectState::Waiting : ConnectState::Done;
    it = watches.emplace(fd, w).first;
  }
  it->second.window = window;
  it->second.msg = msg;
  it->second.events = events;
  return true;
}

void RearmSocketRead(int fd) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = watches.find(fd);
  // The socket rejoins the poll set on the owning thread's next poll.
  if (it != watches.end()) it->second.readArmed = true;
}

// Has the effect of WatchSocket with events 0, without needing a window.
void ForgetSocket(int fd) {
  std::lock_guard<std::mutex> g(registryLock);
  auto it = watches.find(fd);
  if (it == watches.end()) return;
  DropSocketMessagesLocked(fd, it->second);
  watches.erase(it);
}

}  // namespace platform
