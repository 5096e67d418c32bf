/*
 * Runs a program as a child process with its standard input, output and error on pipes, then
 * collects the results in a CgiRun. One poll loop feeds the input in nonblocking pieces while it
 * drains both output pipes, all under one deadline. Because writing and reading take turns, a
 * child that writes a lot before it reads its whole body cannot stall the runner. The loop ends
 * when both output pipes reach end of file or the deadline passes; the child is then reaped, and
 * its exit code is recorded only for a normal exit.
 */
#include "tests/formecho/cgi_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <tuple>

namespace torvex_test {

namespace {

// A steady clock keeps the deadline immune to wall-clock changes.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CgiRun RunCgi(const std::string& program, const CgiRequest& request) {
  CgiRun run;
  // The program may stop reading early (a refused body); that must not kill us.
  signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // O_CLOEXEC stops the parent's pipe ends from leaking into the child; dup2 onto 0, 1 and 2 gives
  // copies without that flag, so the child keeps them.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // argv[0] is the program path, and the request's arguments follow it.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : request.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The child gets only the request's entries, nothing inherited.
  for (const std::string& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that end of file on output and error arrives once the
  // child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    run.errors = "spawn failed";
    return run;
  }

  // Nonblocking, so a full pipe never blocks the loop while output waits to be read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  int inFd = in[1];
  size_t sent = 0;
  // With no input to send, closing at once gives the child end of file right away.
  if (request.input.empty() && request.closeInput) {
    close(inFd);
    inFd = -1;
  }
  int outFd = out[0], errFd = err[0];
  const long long deadline = NowMs() + request.timeoutMs;
  char buf[65536];
  while (outFd >= 0 || errFd >= 0) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      run.timedOut = true;
      // After the kill, WIFEXITED is false, so exitCode stays -1.
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    int inIdx = -1, outIdx = -1, errIdx = -1;
    // Standard input is polled for writing only while bytes remain to be sent.
    if (inFd >= 0 && sent < request.input.size()) {
      inIdx = n;
      fds[n++] = {inFd, POLLOUT, 0};
    }
    if (outFd >= 0) {
      outIdx = n;
      fds[n++] = {outFd, POLLIN, 0};
    }
    if (errFd >= 0) {
      errIdx = n;
      fds[n++] = {errFd, POLLIN, 0};
    }
    if (poll(fds, n, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (inIdx >= 0 && fds[inIdx].revents) {
      ssize_t w = write(inFd, request.input.data() + sent, request.input.size() - sent);
      if (w > 0) sent += static_cast<size_t>(w);
      // A hard write error counts the rest as sent, so the loop stops polling input that the child
      // no longer reads.
      if (w < 0 && errno != EAGAIN && errno != EINTR) sent = request.input.size();  // reader gone
      if (sent == request.input.size() && request.closeInput) {
        close(inFd);
        inFd = -1;
      }
    }
    // Both streams are handled the same way: data is appended, and end of file or a hard error
    // closes the pipe and takes it out of the poll set.
    for (auto [idx, fd, text] : {std::tuple{outIdx, &outFd, &run.output}, std::tuple{errIdx, &errFd, &run.errors}}) {
      if (idx >= 0 && fds[idx].revents) {
        ssize_t r = read(*fd, buf, sizeof buf);
        if (r > 0)
          text->append(buf, static_cast<size_t>(r));
        else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          close(*fd);
          *fd = -1;
        }
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int status = 0;
  // Retried on EINTR; this also reaps a child that was killed at the deadline.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace torvex_test
