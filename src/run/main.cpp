// korvidel: runs the commands of a command file whose date patterns match today.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "datematch/datekey.h"
#include "datematch/lines.h"
#include "datematch/reader.h"
#include "run/cmdfile.h"
#include "run/exec.h"
#include "run/exit_status.h"
#include "run/helpscrn.h"
#include "version.h"

using namespace korvidel;

namespace {

constexpr const char *ownership = "Copyright (C) The KORVIDEL developers";

// Every failure is also named in one line on standard error, which cron's mail, the journal
// and CI logs keep apart from the fixed texts of standard output.
class diagnostics {
 public:
  explicit diagnostics(const char *path) : path_(path) {}

  // Pushes korvidel's own output out, before each command and before each line on standard
  // error, so that a log that holds both keeps them in order. Output that cannot be written (a
  // full disk, a closed descriptor) is named once, when it is first lost.
  void flush_output() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    if (output_error_ != 0) return;
    output_error_ = errno != 0 ? errno : EIO;
    (void)std::fprintf(stderr, "korvidel: write error on standard output: %s\n",
                       std::strerror(output_error_));
  }
  [[nodiscard]] bool output_lost() const { return output_error_ != 0; }

  void file_error(int error) {
    flush_output();
    (void)std::fprintf(stderr, "korvidel: %s: %s\n", path_, std::strerror(error));
  }

  void read_failure(const command_file &file) {
    if (!file.changed()) {
      file_error(file.error());
      return;
    }
    flush_output();
    (void)std::fprintf(stderr, "korvidel: %s: changed while it was read; no further line was run\n",
                       path_);
  }

  void command_failure(int line, const char *command, const command_outcome &outcome) {
    flush_output();
    using end = command_outcome::end;
    switch (outcome.how) {
      case end::exited:
        (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' exited with status %d\n", path_, line,
                           command, outcome.code);
        return;
      case end::signalled:
        if (const char *name = signal_name(outcome.code)) {
          (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' was stopped by signal %s\n", path_,
                             line, command, name);
        } else {
          (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' was stopped by signal %d\n", path_,
                             line, command, outcome.code);
        }
        return;
      case end::not_started:
        (void)std::fprintf(stderr, "korvidel: %s:%d: '%s' could not be started: %s\n", path_, line,
                           command, std::strerror(outcome.code));
        return;
      case end::unknown:
        (void)std::fprintf(stderr,
                           "korvidel: %s:%d: '%s' was started, but its exit status is lost: %s\n",
                           path_, line, command, std::strerror(outcome.code));
        return;
    }
  }

  void refused(int line, const char *command) {
    flush_output();
    (void)std::fprintf(stderr,
                       "korvidel: %s:%d: '%s' is longer than %zu characters and was not run\n",
                       path_, line, command, max_line_read);
  }

  void no_date(int error) {
    flush_output();
    if (error != 0) {
      (void)std::fprintf(stderr,
                         "korvidel: cannot tell today's local date: %s; no command was run\n",
                         std::strerror(error));
    } else {
      (void)std::fprintf(stderr, "korvidel: cannot tell today's local date; no command was run\n");
    }
  }

 private:
  const char *path_;
  // The error number of the first write of korvidel's own output that failed, 0 while none has.
  int output_error_ = 0;
};

struct run_summary {
  bool failed = false;
  int executed = 0;
  bool read_failed = false;
  int stop_signal = 0;
};

// The line loop: every matching line's command, in file order, until the file yields no further
// line or a command asks for the run to stop.
run_summary run_lines(command_file &file, const date_key &key, diagnostics &report) {
  run_summary run;
  // Counts physical lines, as an editor and korvidel-check do: the reader yields one line for
  // each, also for one that is cut.
  int line = 0;
  command_buffer command;
  line_reader reader(file);

  for (;;) {
    // Only a line whose date field may match the key can be run or refused; plan_line passes
    // over the others without a word, so the reader only counts them.
    std::size_t passed = 0;
    const line_read got = reader.next_matching(key.view(), '?', passed);
    if (got.status != read_status::line) {
      run.read_failed = got.status == read_status::error;
      if (run.read_failed) report.read_failure(file);
      return run;
    }
    line += static_cast<int>(passed) + 1;
    const line_decision decision = plan_line(key.view(), got);
    if (decision.plan != line_plan::run && decision.plan != line_plan::refuse) continue;

    const std::string_view text = decision.command;
    // An empty command text may view no storage at all; copy() then copies nothing.
    command[text.copy(command.data(), text.size())] = '\0';
    ++run.executed;
    std::printf("\nExecuting '%s'\n\n", command.data());
    report.flush_output();

    if (decision.plan == line_plan::refuse) {
      run.failed = true;
      report.refused(line, command.data());
      continue;
    }
    const command_outcome outcome = run_command(command.data());
    if (outcome.failed()) {
      run.failed = true;
      report.command_failure(line, command.data(), outcome);
    }
    if (outcome.stop_signal != 0) {
      run.stop_signal = outcome.stop_signal;
      return run;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  survive_broken_output();
  std::printf("\n\nKORVIDEL Version %s - %s\n", version, ownership);
  if (argc != 2) {
    (void)std::fflush(stdout);
    (void)std::fprintf(stderr, "korvidel: expected one argument, the command file, but got %d\n",
                       argc - 1);
    helpscrn(status_usage);
  }
  diagnostics report(argv[1]);

  command_file file;
  if (!file.open(argv[1])) {
    report.file_error(file.error());
    helpscrn(status_open_failed);
  }

  // No command may run on a date korvidel could only guess.
  errno = 0;
  const std::optional<date_key> today = local_datekey(std::time(nullptr));
  if (!today) {
    report.no_date(errno);
    if (!file.close()) {
      report.file_error(file.error());
      helpscrn(status_close_failed);
    }
    helpscrn(status_command_failed);
  }
  std::printf("\nCurrent Date: %s\n", today->c_str());

  const run_summary run = run_lines(file, *today, report);

  const bool closed = file.close();
  if (!closed) report.file_error(file.error());
  if (run.stop_signal != 0) {
    report.flush_output();
    end_by_signal(run.stop_signal);
  }
  if (!closed) helpscrn(status_close_failed);
  if (run.read_failed) helpscrn(status_read_failed);
  report.flush_output();
  if (run.failed || report.output_lost()) helpscrn(status_command_failed);
  if (run.executed == 0) std::printf("\nNothing to execute.\n");
  std::printf("\n\nNormal termination.  Thank-you for using KORVIDEL.\n");
  // The closing line is the last chance to find the output lost.
  report.flush_output();
  return report.output_lost() ? status_command_failed : status_normal;
}
