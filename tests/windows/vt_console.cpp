// Turns on virtual terminal processing for its console, as a user's terminal or setting may,
// then runs the program named on its command line, with the rest of that line, on the same
// console, and ends with its exit code.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

// The command line behind this program's own name, which is either quoted whole or ends at
// the first blank.
wchar_t *arguments(wchar_t *line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int main() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) == 0 ||
      SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    (void)std::fprintf(stderr,
                       "vt_console: cannot turn on virtual terminal processing (error %lu)\n",
                       GetLastError());
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, arguments(GetCommandLineW()), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &process) == 0) {
    (void)std::fprintf(stderr, "vt_console: cannot start the program (error %lu)\n",
                       GetLastError());
    return 2;
  }
  DWORD status = 2;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
