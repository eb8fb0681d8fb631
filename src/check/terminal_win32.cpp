#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "terminal.h"

namespace korvidel::check {

// Inverse video only where it shows: a console understands ESC [7m only with virtual terminal
// processing on, and turning it on would change the console for the programs that run after
// this one. Output to a file, a pipe or a terminal emulator without a console gets the marks.
bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Windows has neither SIGPIPE nor SIGXFSZ: a write that cannot be done fails with its error.
void survive_unwritable_output() {}

}  // namespace korvidel::check
