#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "core/exec.h"

namespace korvidel {

namespace {

// Set by the console's control thread while a command runs.
volatile LONG interrupted = 0;

// Ctrl-C and Ctrl-Break reach every process of the console. While a command runs korvidel
// outlives them, so that it can stop the run itself once the command has ended.
BOOL WINAPI note_interrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

}  // namespace

// Windows has no SIGPIPE: a write to a pipe that nobody reads fails, and is reported as such.
void survive_broken_output() {}

// Windows has no name under which a program opens the pipe of its own standard input (no
// /dev/stdin), so the command file is never it: the commands always read korvidel's.
command_outcome run_command(const char *text, command_input) {
  InterlockedExchange(&interrupted, 0);
  SetConsoleCtrlHandler(note_interrupt, TRUE);
  // The C runtime hands the text to the interpreter named by COMSPEC and yields its exit code,
  // or -1 with errno set when the interpreter cannot be started at all.
  errno = 0;
  const int status = std::system(text);
  const int error = errno;
  SetConsoleCtrlHandler(note_interrupt, FALSE);

  command_outcome outcome{command_outcome::end::exited, status};
  // Windows ends a program stopped by Ctrl-C or Ctrl-Break with STATUS_CONTROL_C_EXIT. A
  // program that handles the key may end otherwise (Wine's default even ends it with 0), so the
  // key itself counts too.
  const bool stopped = InterlockedCompareExchange(&interrupted, 0, 0) != 0 ||
                       static_cast<DWORD>(status) == STATUS_CONTROL_C_EXIT;
  if (stopped) {
    outcome = {command_outcome::end::signalled, SIGINT, SIGINT};
  } else if (status == -1 && error != 0) {
    outcome = {command_outcome::end::not_started, error};
  }
  return outcome;
}

// Windows has no death by a signal; a console program stopped by Ctrl-C ends with this code,
// and so korvidel's caller sees the same as it would from the command.
void end_by_signal(int) { ExitProcess(STATUS_CONTROL_C_EXIT); }

// The C runtime knows only the signals of the C language; Ctrl-C is the one a command can end by.
const char *signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGABRT:
      return "SIGABRT";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return nullptr;
  }
}

}  // namespace korvidel
