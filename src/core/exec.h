// Running one command text through the platform's command interpreter.
#pragma once

#include <array>

#include "core/lines.h"

namespace korvidel {

/// Where the driver puts a line's command text, ended by a NUL, to hand it to `run_command`.
using command_buffer = std::array<char, max_command_text + 1>;

struct command_outcome {
  enum class end {
    exited,       // `code` is the interpreter's exit status
    signalled,    // `code` is the signal that ended it
    not_started,  // `code` is the system's error number
    unknown,      // it was started, but how it ended cannot be learnt; `code` is the error number
  };
  end how = end::exited;
  int code = 0;
  // Non-zero when the whole run must stop: the user interrupted the command, or, with
  // `sent_to_korvidel`, korvidel itself got the signal while the command ran and passed it on.
  int stop_signal = 0;
  bool sent_to_korvidel = false;

  [[nodiscard]] bool failed() const { return how != end::exited || code != 0; }
};

/// Keeps the run going when standard output is a pipe that nobody reads any more, or a file at
/// the size limit: korvidel's writes then fail and are reported, and the later commands still
/// run. Called once, first.
void survive_broken_output();

/// What a command reads as its standard input: korvidel's own, or nothing at all when that is
/// the command file itself.
enum class command_input { inherited, none };

/// Hands `text` unchanged to the command interpreter and waits for it.
command_outcome run_command(const char *text, command_input input);

/// Ends the process by `signal`, so that its caller sees the interrupt as its own.
[[noreturn]] void end_by_signal(int signal);

/// The usual name of `signal` ("SIGTERM"), or null when it has none.
const char *signal_name(int signal);

}  // namespace korvidel
