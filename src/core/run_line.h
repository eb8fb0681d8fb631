// The line loop of every program that runs commands: korvidel on today's key, korvidel-catchup
// on the days of a span. Each program gives it only what it decides of a line and how it
// announces one; reading, counting, running and naming each failure are done here, once.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/cmdfile.h"
#include "core/diagnostics.h"
#include "core/exec.h"
#include "core/lines.h"
#include "core/reader.h"

namespace korvidel {

/// How a run of a command file has gone so far.
struct run_summary {
  bool failed = false;
  int executed = 0;
  bool read_failed = false;
  int stop_signal = 0;
};

/// Runs or refuses the line `decision` says to: counts it, has `announce` print its
/// announcement (called with the command text ended by a NUL in `command`), refuses a cut line,
/// or runs its command and names how it failed. False when the run is to stop, with
/// `run.stop_signal` saying why.
template <class Announce>
bool run_decided_line(line_number line, const line_decision &decision, command_input input,
                      command_buffer &command, diagnostics &report, run_summary &run,
                      Announce &&announce) {
  const std::string_view text = decision.command;
  // An empty command text may view no storage at all; copy() then copies nothing.
  command[text.copy(command.data(), text.size())] = '\0';
  ++run.executed;
  announce(static_cast<const char *>(command.data()));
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

/// Every line that `decide` (called with each line read, returning its line_decision) says to
/// run or refuse, in file order, until the file yields no further line or a command asks for
/// the run to stop. Only a line whose date field may match `field` (each character equal, or
/// '?' in the line) can be run or refused, so the reader only counts the others; an empty
/// `field` hands every line to `decide`. `announce` is called with the command text and the
/// line before the command runs.
template <class Decide, class Announce>
run_summary run_due_lines(command_file &file, std::string_view field, diagnostics &report,
                          Decide &&decide, Announce &&announce) {
  run_summary run;
  const command_input input =
      file.is_standard_input() ? command_input::none : command_input::inherited;
  // Counts physical lines, as an editor and korvidel-check do: the reader yields one line for
  // each, also for one that is cut. A file of empty lines can hold more than an int counts.
  line_number line = 0;
  command_buffer command;
  line_reader reader(file);

  for (;;) {
    std::size_t passed = 0;
    const line_read got = field.empty() ? reader.next() : reader.next_matching(field, '?', passed);
    if (got.status != read_status::line) {
      run.read_failed = got.status == read_status::error;
      if (run.read_failed) report.read_failure(file);
      return run;
    }
    line += passed + 1;
    const line_decision decision = decide(got);
    if (decision.plan != line_plan::run && decision.plan != line_plan::refuse) continue;

    const auto announce_line = [&](const char *text) { announce(text, got); };
    if (!run_decided_line(line, decision, input, command, report, run, announce_line)) return run;
  }
}

}  // namespace korvidel
