#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "exec.h"

extern char **environ;

namespace korvidel {

namespace {

// What the C library's system() does, signals included, without its cost per command: there the
// child gets a stack mapped for it alone and checks the disposition of every signal, a system
// call or two each, before it execs; here the child borrows korvidel's memory and stack until
// the exec (vfork) and puts back only what korvidel changed.
int system_status(const char *text) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved_int {};
  struct sigaction saved_quit {};
  sigaction(SIGINT, &ignore, &saved_int);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigset_t child_stop;
  sigemptyset(&child_stop);
  sigaddset(&child_stop, SIGCHLD);
  sigset_t saved_mask;
  sigprocmask(SIG_BLOCK, &child_stop, &saved_mask);

  char sh[] = "sh";
  char dash_c[] = "-c";
  char *const argv[] = {sh, dash_c, const_cast<char *>(text), nullptr};
  int status = -1;
  const pid_t pid = vfork();
  if (pid == 0) {
    // Ctrl-C and Ctrl-\ reach the command as they reached korvidel, and so does SIGCHLD.
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    execve("/bin/sh", argv, environ);
    _exit(127);
  }
  if (pid > 0) {
    while (waitpid(pid, &status, 0) != pid) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
  }

  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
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
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  // Only reached when the signal is blocked; its conventional status is the next best thing.
  std::_Exit(128 + signal);
}

}  // namespace korvidel
