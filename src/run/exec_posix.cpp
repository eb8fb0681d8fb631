#include <sys/wait.h>

#include <csignal>
#include <cstdlib>

#include "exec.h"

namespace korvidel {

command_outcome run_command(const char *text) {
  const int status = std::system(text);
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
