// A stand-in command interpreter (set as COMSPEC) that presses Ctrl-C on its console, as a
// user at the keyboard would, whatever command it is given. Every process of the console gets
// the key. Like cmd.exe waiting for a program, it outlives the key and then ends normally, so
// that only what korvidel itself makes of the key can stop the run. (Wine's own cmd.exe dies
// of the key at once, and with exit code 0.)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main() {
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
    std::fprintf(stderr, "ctrl_c_shell: no console to send Ctrl-C to (error %lu)\n",
                 GetLastError());
    return 2;
  }
  // The console hands the key to each process in its own time.
  Sleep(2000);
  return 0;
}
