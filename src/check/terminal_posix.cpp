#include <unistd.h>

#include <csignal>

#include "terminal.h"

namespace korvidel::check {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// korvidel-check starts no process, so the ignored signals are inherited by none.
void survive_unwritable_output() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korvidel::check
