#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "exec.h"

namespace korvidel {

namespace {

// What the C library's system() does, without its bookkeeping for threads and cancellation:
// korvidel ignores Ctrl-C and Ctrl-\ and holds SIGCHLD back while it waits, and the command
// gets the defaults and the signal mask korvidel had.
int system_status(const char *text) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  (void)sigemptyset(&ignore.sa_mask);
  struct sigaction saved_int {};
  struct sigaction saved_quit {};
  (void)sigaction(SIGINT, &ignore, &saved_int);
  (void)sigaction(SIGQUIT, &ignore, &saved_quit);
  sigset_t child_stop;
  (void)sigemptyset(&child_stop);
  (void)sigaddset(&child_stop, SIGCHLD);
  sigset_t saved_mask;
  (void)sigprocmask(SIG_BLOCK, &child_stop, &saved_mask);

  posix_spawnattr_t attr;
  (void)posix_spawnattr_init(&attr);
  sigset_t defaults;
  (void)sigemptyset(&defaults);
  (void)sigaddset(&defaults, SIGINT);
  (void)sigaddset(&defaults, SIGQUIT);
  (void)posix_spawnattr_setsigdefault(&attr, &defaults);
  (void)posix_spawnattr_setsigmask(&attr, &saved_mask);
  (void)posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::array<char, 3> sh = {'s', 'h', '\0'};
  std::array<char, 3> dash_c = {'-', 'c', '\0'};
  // The exec interface predates const; the interpreter never writes to its arguments.
  std::array<char *, 4> argv = {sh.data(), dash_c.data(), const_cast<char *>(text),  // NOLINT
                                nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv.data(), environ) == 0) {
    while (waitpid(pid, &status, 0) != pid) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
  }
  (void)posix_spawnattr_destroy(&attr);

  (void)sigaction(SIGINT, &saved_int, nullptr);
  (void)sigaction(SIGQUIT, &saved_quit, nullptr);
  (void)sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  return status;
}

}  // namespace

command_outcome run_command(const char *text) {
  const int status = system_status(text);
  command_outcome outcome;
  if (status == 0) return outcome;
  outcome.failed = true;
  // A terminal's Ctrl-C or Ctrl-\ reaches the whole foreground group, the interpreter among it;
  // korvidel itself is shielded while it waits, so the interpreter's death tells it.
  if (status != -1 && WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGINT || signal == SIGQUIT) outcome.stop_signal = signal;
  }
  return outcome;
}

void end_by_signal(int signal) {
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
  // Only reached when the signal is blocked; its conventional status is the next best thing.
  std::_Exit(128 + signal);
}

}  // namespace korvidel
