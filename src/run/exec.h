// Running one command text through the platform's command interpreter.
#pragma once

namespace korvidel {

struct command_outcome {
  bool failed = false;
  // Non-zero when the user interrupted the command and wants the whole run stopped.
  int stop_signal = 0;
};

/// Hands `text` unchanged to the command interpreter and waits for it.
command_outcome run_command(const char *text);

/// Ends the process by `signal`, so that its caller sees the interrupt as its own.
[[noreturn]] void end_by_signal(int signal);

}  // namespace korvidel
