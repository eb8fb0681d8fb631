/*
 * Writes the program's error messages to standard error. Each report first flushes standard
 * output, so that text already printed comes out ahead of the message about it. That flush also
 * detects lost output, which is reported once and remembered in output_error_ while later reports
 * carry on.
 */
#include "run/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "datematch/escape.h"
#include "datematch/reader.h"

namespace korvidel {

void diagnostics::flush_output() {
  // The stream's error flag is tested too, because an earlier write may have failed even though
  // this flush has nothing left to write.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
  if (output_error_ != 0) return;
  // EIO stands in for an errno of zero: output_error_ must end up nonzero, or the check above
  // would let the message repeat.
  output_error_ = errno != 0 ? errno : EIO;
  (void)std::fprintf(stderr, "korvidel: write error on standard output: %s\n",
                     std::strerror(output_error_));
}

// The error comes in by value, so the flush cannot overwrite it as it could errno.
void diagnostics::file_error(int error) {
  flush_output();
  (void)std::fprintf(stderr, "korvidel: %s: %s\n", path_, std::strerror(error));
}

void diagnostics::read_failure(const command_file &file) {
  if (!file.changed()) {
    file_error(file.error());
    return;
  }
  flush_output();
  (void)std::fprintf(stderr, "korvidel: %s: changed while it was read; no further line was run\n",
                     path_);
}

void diagnostics::command_failure(line_number line, const char *command,
                                  const command_outcome &outcome) {
  flush_output();
  using end = command_outcome::end;
  // The meaning of outcome.code depends on outcome.how: an exit status, a signal number, or, for
  // the last two cases, an errno value.
  switch (outcome.how) {
    case end::exited:
      (void)std::fprintf(stderr, "korvidel: %s:%llu: '%s' exited with status %d\n", path_, line,
                         command, outcome.code);
      return;
    case end::signalled:
      if (const char *name = signal_name(outcome.code)) {
        (void)std::fprintf(stderr, "korvidel: %s:%llu: '%s' was stopped by signal %s\n", path_,
                           line, command, name);
      } else {
        (void)std::fprintf(stderr, "korvidel: %s:%llu: '%s' was stopped by signal %d\n", path_,
                           line, command, outcome.code);
      }
      return;
    case end::not_started:
      (void)std::fprintf(stderr, "korvidel: %s:%llu: '%s' could not be started: %s\n", path_, line,
                         command, std::strerror(outcome.code));
      return;
    case end::unknown:
      (void)std::fprintf(stderr,
                         "korvidel: %s:%llu: '%s' was started, but its exit status is lost: %s\n",
                         path_, line, command, std::strerror(outcome.code));
      return;
  }
}

void diagnostics::refused(line_number line, const char *command) {
  flush_output();
  (void)std::fprintf(stderr,
                     "korvidel: %s:%llu: '%s' is longer than %zu characters and was not run\n",
                     path_, line, command, max_line_read);
}

void diagnostics::stopped(line_number line, const char *command, int signal) {
  flush_output();
  // Writes by length, since a string_view need not end in a null character.
  const auto put = [](std::string_view piece) {
    (void)std::fwrite(piece.data(), 1, piece.size(), stderr);
  };
  (void)std::fputs("korvidel: ", stderr);
  escape_text(path_, put);
  if (const char *name = signal_name(signal)) {
    (void)std::fprintf(stderr, ":%llu: stopped by %s while '", line, name);
  } else {
    (void)std::fprintf(stderr, ":%llu: stopped by signal %d while '", line, signal);
  }
  escape_text(command, put);
  (void)std::fputs("' was running; no further line was run\n", stderr);
}

void diagnostics::no_date(int error) {
  flush_output();
  // main clears errno before asking for the date, so zero here means no cause was given and
  // strerror would have nothing useful to say.
  if (error != 0) {
    (void)std::fprintf(stderr, "korvidel: cannot tell today's local date: %s; no command was run\n",
                       std::strerror(error));
  } else {
    (void)std::fprintf(stderr, "korvidel: cannot tell today's local date; no command was run\n");
  }
}

}  // namespace korvidel
