// korvidel: runs the commands of a command file whose date patterns match today.

#include <cerrno>
#include <cstdio>
#include <optional>

#include "core/cmdfile.h"
#include "core/datekey.h"
#include "core/diagnostics.h"
#include "core/exec.h"
#include "core/lines.h"
#include "core/run_line.h"
#include "korvidel/exit_status.h"
#include "korvidel/helpscrn.h"
#include "version.h"

using namespace korvidel;

namespace {

constexpr const char *ownership = "Copyright (C) The KORVIDEL developers";

// Today's lines, in file order: korvidel's line rules on today's whole key.
run_summary run_lines(command_file &file, const date_key &key, diagnostics &report) {
  const auto decide = [&](const line_read &got) { return plan_line(key.view(), got); };
  const auto announce = [](const char *text, const line_read &) {
    std::printf("\nExecuting '%s'\n\n", text);
  };
  return run_due_lines(file, key.view(), report, decide, announce);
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
  const std::optional<date_key> today = datekey();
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
