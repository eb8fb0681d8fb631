// korvidel: runs the commands of a command file whose date patterns match today.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "cmdfile.h"
#include "datematch.h"
#include "exec.h"
#include "exit_status.h"
#include "helpscrn.h"

using namespace korvidel;

namespace {

constexpr const char *version = "1.00";
constexpr const char *ownership = "Copyright (C) The KORVIDEL developers";

// The error number of the first write of korvidel's own output that failed, 0 while none has.
int output_error = 0;

// Pushes korvidel's own output out, before each command and before each line on standard error,
// so that a log that holds both keeps them in order. Output that cannot be written (a full disk,
// a closed descriptor) is named once, when it is first lost.
void flush_output() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
  if (output_error != 0) return;
  output_error = errno != 0 ? errno : EIO;
  (void)std::fprintf(stderr, "korvidel: write error on standard output: %s\n",
                     std::strerror(output_error));
}

// Every failure is also named in one line on standard error, which cron's mail, the journal
// and CI logs keep apart from the fixed texts of standard output.

void report_file(const char *path, int error) {
  flush_output();
  (void)std::fprintf(stderr, "korvidel: %s: %s\n", path, std::strerror(error));
}

void report_read_failure(const char *path, const command_file &file) {
  if (!file.changed()) {
    report_file(path, file.error());
    return;
  }
  flush_output();
  (void)std::fprintf(stderr, "korvidel: %s: changed while it was read; no further line was run\n",
                     path);
}

void report_command(const char *path, int line, const char *command,
                    const command_outcome &outcome) {
  flush_output();
  using end = command_outcome::end;
  switch (outcome.how) {
    case end::exited:
      (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' exited with status %d\n", path, line,
                         command, outcome.code);
      return;
    case end::signalled:
      if (const char *name = signal_name(outcome.code)) {
        (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' was stopped by signal %s\n", path, line,
                           command, name);
      } else {
        (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' was stopped by signal %d\n", path, line,
                           command, outcome.code);
      }
      return;
    case end::not_started:
      (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' could not be started: %s\n", path, line,
                         command, std::strerror(outcome.code));
      return;
    case end::unknown:
      (void)std::fprintf(stderr,
                         "korvidel: %s:%d: '%s' was started, but its exit status is lost: %s\n",
                         path, line, command, std::strerror(outcome.code));
      return;
  }
}

void report_refused(const char *path, int line, const char *command) {
  flush_output();
  (void)std::fprintf(stderr,
                     "korvidel: %s:%d: '%s' is longer than %zu characters and was not run\n", path,
                     line, command, max_line_read);
}

void report_no_date(int error) {
  flush_output();
  if (error != 0) {
    (void)std::fprintf(stderr, "korvidel: cannot tell today's local date: %s; no command was run\n",
                       std::strerror(error));
  } else {
    (void)std::fprintf(stderr, "korvidel: cannot tell today's local date; no command was run\n");
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("\n\nKORVIDEL Version %s - %s\n", version, ownership);
  if (argc != 2) {
    flush_output();
    (void)std::fprintf(stderr, "korvidel: expected one argument, the command file, but got %d\n",
                       argc - 1);
    helpscrn(status_usage);
  }
  const char *path = argv[1];

  command_file file;
  if (!file.open(path)) {
    report_file(path, file.error());
    helpscrn(status_open_failed);
  }

  // No command may run on a date korvidel could only guess.
  errno = 0;
  const std::optional<date_key> today = local_datekey(std::time(nullptr));
  if (!today) {
    report_no_date(errno);
    if (!file.close()) {
      report_file(path, file.error());
      helpscrn(status_close_failed);
    }
    helpscrn(status_command_failed);
  }
  const date_key key = *today;
  std::printf("\nCurrent Date: %s\n", key.c_str());

  int failed = 0;
  int executed = 0;
  bool read_failed = false;
  int stop_signal = 0;
  // Counts physical lines, as an editor and korvidel-check do: the reader yields one line for
  // each, also for one that is cut.
  int line = 0;
  command_buffer command;
  line_reader reader(file);

  for (;;) {
    const line_read got = reader.next();
    if (got.status != read_status::line) {
      read_failed = got.status == read_status::error;
      if (read_failed) report_read_failure(path, file);
      break;
    }
    ++line;
    const line_decision decision = lineplan(key.view(), got);
    if (decision.plan != line_plan::run && decision.plan != line_plan::refuse) continue;

    const std::string_view text = decision.command;
    std::memcpy(command.data(), text.data(), text.size());
    command[text.size()] = '\0';
    ++executed;
    std::printf("\nExecuting '%s'\n\n", command.data());
    flush_output();

    if (decision.plan == line_plan::refuse) {
      failed = 1;
      report_refused(path, line, command.data());
      continue;
    }
    const command_outcome outcome = run_command(command.data());
    if (outcome.failed()) {
      failed = 1;
      report_command(path, line, command.data(), outcome);
    }
    if (outcome.stop_signal != 0) {
      stop_signal = outcome.stop_signal;
      break;
    }
  }

  const bool closed = file.close();
  if (!closed) report_file(path, file.error());
  if (stop_signal != 0) {
    flush_output();
    end_by_signal(stop_signal);
  }
  if (!closed) helpscrn(status_close_failed);
  if (read_failed) helpscrn(status_read_failed);
  flush_output();
  if (failed != 0 || output_error != 0) helpscrn(status_command_failed);
  if (executed == 0) std::printf("\nNothing to execute.\n");
  std::printf("\n\nNormal termination.  Thank-you for using KORVIDEL.\n");
  // The closing line is the last chance to find the output lost.
  flush_output();
  return output_error != 0 ? status_command_failed : status_normal;
}
