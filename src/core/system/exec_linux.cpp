#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include "core/exec.h"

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

// Takes the signals of `waiting` until the command has ended: SIGCHLD, which tells of the end,
// and the watched requests to stop, each passed on to the command. The pid is still the
// command's when one is passed on: only this function reaps it, after its end.
command_outcome take_signals_until_end(pid_t pid, const sigset_t &waiting) {
  int passed_on = 0;
  int status = 0;
  for (;;) {
    const int signal = sigwaitinfo(&waiting, nullptr);
    if (signal == SIGCHLD) {
      // Also sent when the command stops or goes on, or when a child that korvidel inherited
      // from the program that exec'd it ends.
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) break;
      if (ended < 0 && errno != EINTR) {
        return {command_outcome::end::unknown, errno, passed_on, passed_on != 0};
      }
    } else if (signal > 0) {
      if (passed_on == 0) passed_on = signal;
      (void)kill(pid, signal);
    } else if (errno != EINTR) {
      return {command_outcome::end::unknown, errno, passed_on, passed_on != 0};
    }
  }
  if (WIFSIGNALED(status)) {
    return {command_outcome::end::signalled, WTERMSIG(status), passed_on, passed_on != 0};
  }
  return {command_outcome::end::exited, WEXITSTATUS(status), passed_on, passed_on != 0};
}

// Set once, before any command: korvidel ignores SIGPIPE and SIGXFSZ only for itself, and its
// commands get the dispositions it was started with. Written once at start, read by every
// command's child.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
bool pipe_by_default = false;
bool file_size_by_default = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The signals that ask a process to end and that korvidel takes as a request to stop the whole
// run: kill's and timeout's default, the terminal's hang-up, the alarm, and the two that
// programs define for themselves. korvidel sets no handler for them. Between commands each
// ends it at once, by its default action; while a command runs, korvidel holds them blocked
// and waits for them beside SIGCHLD, and passes each on to the command's interpreter.
// Watched are those that korvidel's caller leaves neither ignored (nohup's SIGHUP is no
// request: blocked, an ignored signal would stay pending and be taken) nor blocked (they stay
// pending, as the caller wants). Dispositions and the mask are korvidel's start ones outside a
// command, so they are looked up once, at the first command.
const sigset_t &watched_signals() {
  static const sigset_t watched = [] {
    sigset_t mask;
    (void)sigprocmask(SIG_SETMASK, nullptr, &mask);
    sigset_t set;
    (void)sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2}) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) != 0) continue;
      if (action.sa_handler != SIG_IGN && sigismember(&mask, signal) == 0) {
        (void)sigaddset(&set, signal);
      }
    }
    return set;
  }();
  return watched;
}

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

// While the command runs, SIGINT and SIGQUIT are kept from korvidel (by start_and_wait), and
// the watched signals and SIGCHLD are only waited for. A stopped run keeps them blocked
// afterwards: a second request must not end korvidel before it has named the first, and it
// ends by the first (end_by_signal).
command_outcome wait_for(pid_t pid, const sigset_t &start_mask) {
  sigset_t waiting = watched_signals();
  (void)sigaddset(&waiting, SIGCHLD);
  sigset_t while_waiting = start_mask;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&waiting, signal) == 1) (void)sigaddset(&while_waiting, signal);
  }
  (void)sigprocmask(SIG_SETMASK, &while_waiting, nullptr);
  const command_outcome outcome = take_signals_until_end(pid, waiting);
  if (outcome.stop_signal == 0) (void)sigprocmask(SIG_SETMASK, &start_mask, nullptr);
  return outcome;
}

// A terminal's Ctrl-C or Ctrl-\ reaches the whole foreground group, the interpreter among it;
// korvidel itself is shielded while it waits, so the interpreter's death tells it. A signal
// that korvidel's caller ignores is no request to stop: the command only failed. A request
// sent to korvidel itself is the one that stopped the run.
bool interrupted_by_user(const command_outcome &outcome, const signal_setup &setup) {
  if (outcome.how != command_outcome::end::signalled || outcome.stop_signal != 0) return false;
  return (outcome.code == SIGINT && setup.saved_int.sa_handler != SIG_IGN) ||
         (outcome.code == SIGQUIT && setup.saved_quit.sa_handler != SIG_IGN);
}

// Starts "/bin/sh -c -- TEXT" as glibc's system() does and waits for it. The "--" is the one
// difference from glibc 2.36's system(), which hands over "sh -c TEXT": a text that begins with
// "-" or "+" would then be read as the interpreter's options ("sh: Illegal option"), and never
// run as the command that it is. system() spawns the interpreter with posix_spawn, whose child,
// sharing the caller's memory, looks up and resets every one of the 64 signals before the exec:
// about 130 system calls a command, a tenth of its whole cost. Here the child is made by vfork
// and makes only the few changes that differ from korvidel's own state. The command sees what
// system()'s command sees:
//  - SIGINT and SIGQUIT at their defaults, or ignored when korvidel was started with them
//    ignored; every other disposition as korvidel has it (caught signals are reset to their
//    defaults, as the exec would), SIGCHLD's included;
//  - korvidel's signal mask, which is the one it was started with;
//  - korvidel's environment and descriptors; the command file is opened close-on-exec. When
//    the command file is korvidel's standard input itself (a pipe or FIFO), the command reads
//    /dev/null instead, so that it cannot read away the lines still to come.
// Why the child's few calls are sound: vfork shares memory with korvidel, which is suspended
// until the exec, but on Linux the child has dispositions and a mask of its own, and sigaction
// and sigprocmask are system calls that write no memory here (no old value is asked for, and
// they cannot fail with these arguments, so errno stays). Everything they are given is prepared
// before the vfork. The child never returns from this function; it ends in the exec or, when
// that fails, in _exit, having written errno and one variable that korvidel reads after the
// vfork. It starts with every signal blocked and resets every caught signal before it unblocks
// any, so no signal handler ever runs on the borrowed stack; a signal sent to it meanwhile stays
// pending (Linux never discards a blocked signal as ignored) and meets the command's
// dispositions, as in system()'s child. The child's descriptor table is its own (vfork shares
// memory, not descriptors), so the dup2 onto its standard input leaves korvidel's alone; with
// a descriptor open close-on-exec and 0 as the target, it cannot fail either (closing the pipe
// it replaces has nothing to flush), and the copy is no longer close-on-exec.
// The watched requests to stop stay blocked in korvidel from before the vfork until the
// command has been reaped, so one sent while the child starts waits until korvidel knows whom
// to pass it on to, and none is passed on to a pid that may already be another process's.
// system() blocks SIGCHLD in its caller in the same way while it waits; like it, korvidel
// changes neither their dispositions nor the mask that the command gets, so the command has
// them as korvidel was started, and ends by them as it would without korvidel.
command_outcome start_and_wait(const char *text, int input) {
  // Looked up first, while korvidel's mask is still the one it was started with.
  (void)watched_signals();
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
  std::array<char, 3> options_end = {'-', '-', '\0'};
  // The exec interface predates const; the interpreter never writes to its arguments.
  std::array<char *, 5> argv = {sh.data(), dash_c.data(), options_end.data(),
                                const_cast<char *>(text), nullptr};  // NOLINT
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
    if (file_size_by_default) (void)sigaction(SIGXFSZ, &by_default, nullptr);
    if (input >= 0) (void)dup2(input, STDIN_FILENO);
    (void)sigprocmask(SIG_SETMASK, &setup.saved_mask, nullptr);
    (void)execve("/bin/sh", argv.data(), environ);
    // As system(), an interpreter that cannot be run ends with 127; korvidel also learns why.
    exec_error = errno;
    _exit(127);
  }
  // NOLINTEND(clang-analyzer-security.insecureAPI.vfork,clang-analyzer-unix.Vfork)
  command_outcome outcome{command_outcome::end::not_started, errno};
  if (pid > 0) {
    outcome = wait_for(pid, setup.saved_mask);
    if (exec_error != 0) {
      outcome = {command_outcome::end::not_started, exec_error, outcome.stop_signal,
                 outcome.sent_to_korvidel};
    }
  } else {
    (void)sigprocmask(SIG_SETMASK, &setup.saved_mask, nullptr);
  }

  (void)sigaction(SIGINT, &setup.saved_int, nullptr);
  (void)sigaction(SIGQUIT, &setup.saved_quit, nullptr);
  if (setup.child_ignored) (void)sigaction(SIGCHLD, &saved_child, nullptr);

  if (interrupted_by_user(outcome, setup)) outcome.stop_signal = outcome.code;
  return outcome;
}

}  // namespace

// Both signals would end korvidel at its first write that fails, before the later commands
// and without a word: to a pipe that nobody reads, or past the file size limit (ulimit -f,
// systemd's LimitFSIZE=), where SIGXFSZ would also dump core. Ignored, the write fails with
// EPIPE or EFBIG, which flush_output names.
void survive_broken_output() {
  const struct sigaction ignore = disposition(SIG_IGN);
  struct sigaction saved {};
  (void)sigaction(SIGPIPE, &ignore, &saved);
  pipe_by_default = saved.sa_handler == SIG_DFL;
  (void)sigaction(SIGXFSZ, &ignore, &saved);
  file_size_by_default = saved.sa_handler == SIG_DFL;
}

command_outcome run_command(const char *text, command_input input) {
  if (input == command_input::inherited) return start_and_wait(text, -1);
  // Opened once, close-on-exec: only the copy made in each command's child reaches a command.
  struct opened {
    int fd;
    int error;
  };
  static const opened nothing = [] {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return opened{fd, fd < 0 ? errno : 0};
  }();
  if (nothing.fd < 0) return {command_outcome::end::not_started, nothing.error};
  return start_and_wait(text, nothing.fd);
}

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
  // A request to stop that korvidel passed on to a command is still blocked.
  sigset_t just_this;
  (void)sigemptyset(&just_this);
  (void)sigaddset(&just_this, signal);
  (void)sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  (void)std::raise(signal);
  // Only reached when the signal is blocked; its conventional status is the next best thing.
  std::_Exit(128 + signal);
}

namespace {

// The real-time signals as kill -l names them: the lower half from SIGRTMIN up, the rest down
// from SIGRTMAX. glibc keeps the first two of the kernel's for itself, so the numbers move.
const char *real_time_name(int signal) {
  static constexpr std::array<const char *, 16> up = {
      "SIGRTMIN",    "SIGRTMIN+1",  "SIGRTMIN+2",  "SIGRTMIN+3", "SIGRTMIN+4",  "SIGRTMIN+5",
      "SIGRTMIN+6",  "SIGRTMIN+7",  "SIGRTMIN+8",  "SIGRTMIN+9", "SIGRTMIN+10", "SIGRTMIN+11",
      "SIGRTMIN+12", "SIGRTMIN+13", "SIGRTMIN+14", "SIGRTMIN+15"};
  static constexpr std::array<const char *, 16> down = {
      "SIGRTMAX",    "SIGRTMAX-1",  "SIGRTMAX-2",  "SIGRTMAX-3", "SIGRTMAX-4",  "SIGRTMAX-5",
      "SIGRTMAX-6",  "SIGRTMAX-7",  "SIGRTMAX-8",  "SIGRTMAX-9", "SIGRTMAX-10", "SIGRTMAX-11",
      "SIGRTMAX-12", "SIGRTMAX-13", "SIGRTMAX-14", "SIGRTMAX-15"};
  const int low = SIGRTMIN;
  const int high = SIGRTMAX;
  if (signal < low || signal > high) return nullptr;
  const auto above = static_cast<std::size_t>(signal - low);
  const auto below = static_cast<std::size_t>(high - signal);
  if (above <= static_cast<std::size_t>(high - low) / 2)
    return above < up.size() ? up[above] : nullptr;
  return below < down.size() ? down[below] : nullptr;
}

}  // namespace

// The names that kill -l gives: those of POSIX, which every system has, Linux's own and the
// real-time signals. Those that glibc keeps for itself have none.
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
    case SIGSTKFLT:
      return "SIGSTKFLT";
    case SIGIO:
      return "SIGIO";
    case SIGPWR:
      return "SIGPWR";
    default:
      return real_time_name(signal);
  }
}

}  // namespace korvidel
