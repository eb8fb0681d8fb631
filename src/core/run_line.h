// One step of a run of a command file: a line whose command is to be run or refused, carried
// out the same way by every program that runs commands.
#pragma once

#include <string_view>

#include "core/diagnostics.h"
#include "core/exec.h"
#include "core/lines.h"

namespace korvidel {

/// How a run of a command file has gone so far.
struct run_summary {
  bool failed = false;
  int executed = 0;
  bool read_failed = false;
  int stop_signal = 0;
};

/// Carries out `decision`, a line to run or to refuse: counts it, has `announce` print its
/// announcement (called with the command text ended by a NUL in `command`), refuses a cut line,
/// or runs its command and names how it failed. False when the run is to stop, with
/// `run.stop_signal` saying why.
template <class Announce>
bool carry_out(line_number line, const line_decision &decision, command_input input,
               command_buffer &command, diagnostics &report, run_summary &run,
               Announce &&announce) {
  const std::string_view text = decision.command;
  // An empty command text may view no storage at all; copy() then copies nothing.
  command[text.copy(command.data(), text.size())] = '\0';
  ++run.executed;
  announce(command.data());
  report.flush_output();

  if (decision.plan == line_plan::refuse) {
    run.failed = true;
    report.refused(line, command.data());
    return true;
  }
  const command_outcome outcome = run_command(command.data(), input);
  // A request to stop the program itself is the whole story; the command's end is only its
  // consequence.
  if (outcome.sent_to_korvidel) {
    report.stopped(line, command.data(), outcome.stop_signal);
  } else if (outcome.failed()) {
    run.failed = true;
    report.command_failure(line, command.data(), outcome);
  }
  if (outcome.stop_signal == 0) return true;
  run.stop_signal = outcome.stop_signal;
  return false;
}

}  // namespace korvidel
