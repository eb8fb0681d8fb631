#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "run/exec.h"

namespace korvidel {

namespace {

// Signal dispositions around one command. The C library's system() ignores SIGINT and SIGQUIT
// while it waits, and its command gets them at their defaults unless they were ignored already,
// as they are in a background job of a script or under nohup: then they stay ignored. Every
// other disposition and the signal mask reach the command as korvidel had them, and korvidel
// has them as it was started, since it changes none outside a command.
struct signal_setup {
  struct sigaction saved_int {};
  struct sigaction saved_quit {};
  // The command gets SIGCHLD ignored when korvidel was started so. korvidel itself must not
  // ignore it meanwhile: the system would reap the command at its end and its status would be
  // lost, as it is to system() (which then reports failure for every command).
  bool child_ignored = false;
  sigset_t saved_mask{};
};

struct sigaction disposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  (void)sigemptyset(&action.sa_mask);
  return action;
}

command_outcome wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) return {command_outcome::end::unknown, errno};
  }
  if (WIFSIGNALED(status)) return {command_outcome::end::signalled, WTERMSIG(status)};
  return {command_outcome::end::exited, WEXITSTATUS(status)};
}

// Set once, before any command: korvidel ignores SIGPIPE only for itself, and its commands get
// the disposition it was started with. Written once at start, read by every command's child.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
bool pipe_by_default = false;

// The signals that korvidel catches. It installs no handler itself, but a sanitizer's runtime
// does, at start; dispositions do not change later, so they are looked up once per run.
const sigset_t &caught_signals() {
  static const sigset_t caught = [] {
    sigset_t set;
    (void)sigemptyset(&set);
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) != 0) continue;
      if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
        (void)sigaddset(&set, signal);
      }
    }
    return set;
  }();
  return caught;
}

// Starts "/bin/sh -c TEXT" as glibc's system() does and waits for it. system() spawns the
// interpreter with posix_spawn, whose child, sharing the caller's memory, looks up and resets
// every one of the 64 signals before the exec: about 130 system calls a command, a tenth of its
// whole cost. Here the child is made by vfork and makes only the few changes that differ from
// korvidel's own state. The command sees what system()'s command sees:
//  - SIGINT and SIGQUIT at their defaults, or ignored when korvidel was started with them
//    ignored; every other disposition as korvidel has it (caught signals are reset to their
//    defaults, as the exec would), SIGCHLD's included;
//  - korvidel's signal mask, which is the one it was started with;
//  - korvidel's environment and descriptors; the command file is opened close-on-exec.
// Why the child's few calls are sound: vfork shares memory with korvidel, which is suspended
// until the exec, but on Linux the child has dispositions and a mask of its own, and sigaction
// and sigprocmask are system calls that write no memory here (no old value is asked for, and
// they cannot fail with these arguments, so errno stays). Everything they are given is prepared
// before the vfork. The child never returns from this function; it ends in the exec or, when
// that fails, in _exit, having written errno and one variable that korvidel reads after the
// vfork. It starts with every signal blocked and resets every caught signal before it unblocks
// any, so no signal handler ever runs on the borrowed stack; a signal sent to it meanwhile stays
// pending (Linux never discards a blocked signal as ignored) and meets the command's
// dispositions, as in system()'s child.
command_outcome start_and_wait(const char *text) {
  const sigset_t &caught = caught_signals();
  const struct sigaction ignore = disposition(SIG_IGN);
  const struct sigaction by_default = disposition(SIG_DFL);
  signal_setup setup;
  (void)sigaction(SIGINT, &ignore, &setup.saved_int);
  (void)sigaction(SIGQUIT, &ignore, &setup.saved_quit);
  struct sigaction saved_child {};
  (void)sigaction(SIGCHLD, nullptr, &saved_child);
  setup.child_ignored = saved_child.sa_handler == SIG_IGN;
  if (setup.child_ignored) (void)sigaction(SIGCHLD, &by_default, nullptr);
  const bool int_ignored = setup.saved_int.sa_handler == SIG_IGN;
  const bool quit_ignored = setup.saved_quit.sa_handler == SIG_IGN;
  sigset_t all;
  (void)sigfillset(&all);
  (void)sigprocmask(SIG_SETMASK, &all, &setup.saved_mask);

  std::array<char, 3> sh = {'s', 'h', '\0'};
  std::array<char, 3> dash_c = {'-', 'c', '\0'};
  // The exec interface predates const; the interpreter never writes to its arguments.
  std::array<char *, 4> argv = {sh.data(), dash_c.data(), const_cast<char *>(text),  // NOLINT
                                nullptr};
  volatile int exec_error = 0;
  // NOLINTBEGIN(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork): see above
  const pid_t pid = vfork();
  if (pid == 0) {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&caught, signal) == 1) (void)sigaction(signal, &by_default, nullptr);
    }
    if (!int_ignored) (void)sigaction(SIGINT, &by_default, nullptr);
    if (!quit_ignored) (void)sigaction(SIGQUIT, &by_default, nullptr);
    if (setup.child_ignored) (void)sigaction(SIGCHLD, &ignore, nullptr);
    if (pipe_by_default) (void)sigaction(SIGPIPE, &by_default, nullptr);
    (void)sigprocmask(SIG_SETMASK, &setup.saved_mask, nullptr);
    (void)execve("/bin/sh", argv.data(), environ);
    // As system(), an interpreter that cannot be run ends with 127; korvidel also learns why.
    exec_error = errno;
    _exit(127);
  }
  // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
  command_outcome outcome{command_outcome::end::not_started, errno};
  // While the command runs, only SIGINT and SIGQUIT are kept from korvidel.
  (void)sigprocmask(SIG_SETMASK, &setup.saved_mask, nullptr);
  if (pid > 0) {
    outcome = wait_for(pid);
    if (exec_error != 0) outcome = {command_outcome::end::not_started, exec_error};
  }

  (void)sigaction(SIGINT, &setup.saved_int, nullptr);
  (void)sigaction(SIGQUIT, &setup.saved_quit, nullptr);
  if (setup.child_ignored) (void)sigaction(SIGCHLD, &saved_child, nullptr);

  // A terminal's Ctrl-C or Ctrl-\ reaches the whole foreground group, the interpreter among it;
  // korvidel itself is shielded while it waits, so the interpreter's death tells it. A signal
  // that korvidel's caller ignores is no request to stop: the command only failed.
  if (outcome.how == command_outcome::end::signalled) {
    const int signal = outcome.code;
    if ((signal == SIGINT && setup.saved_int.sa_handler != SIG_IGN) ||
        (signal == SIGQUIT && setup.saved_quit.sa_handler != SIG_IGN)) {
      outcome.stop_signal = signal;
    }
  }
  return outcome;
}

}  // namespace

void survive_broken_output() {
  const struct sigaction ignore = disposition(SIG_IGN);
  struct sigaction saved {};
  (void)sigaction(SIGPIPE, &ignore, &saved);
  pipe_by_default = saved.sa_handler == SIG_DFL;
}

command_outcome run_command(const char *text) { return start_and_wait(text); }

void end_by_signal(int signal) {
  // The signal is the user's, not a crash: korvidel leaves no core file of its own, neither in
  // the working directory nor through a crash collector that core_pattern pipes to, which
  // would ignore the size limit of zero.
  const rlimit no_core{0, 0};
  (void)setrlimit(RLIMIT_CORE, &no_core);
#if __has_include(<sys/prctl.h>)
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
  // Only reached when the signal is blocked; its conventional status is the next best thing.
  std::_Exit(128 + signal);
}

// The signals of POSIX, which every system has under these names.
const char *signal_name(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGCHLD:
      return "SIGCHLD";
    case SIGCONT:
      return "SIGCONT";
    case SIGSTOP:
      return "SIGSTOP";
    case SIGTSTP:
      return "SIGTSTP";
    case SIGTTIN:
      return "SIGTTIN";
    case SIGTTOU:
      return "SIGTTOU";
    case SIGURG:
      return "SIGURG";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGSYS:
      return "SIGSYS";
    case SIGWINCH:
      return "SIGWINCH";
    default:
      return nullptr;
  }
}

}  // namespace korvidel
