// korvidel: runs the commands of a command file whose date patterns match today.

#include <cstdio>
#include <cstring>

#include "cmdfile.h"
#include "datematch.h"
#include "exec.h"
#include "exit_status.h"
#include "helpscrn.h"

using namespace korvidel;

namespace {

constexpr const char *version = "1.00";
constexpr const char *ownership = "Copyright (C) The KORVIDEL developers";

}  // namespace

int main(int argc, char **argv) {
  std::printf("\n\nKORVIDEL Version %s - %s\n", version, ownership);
  if (argc != 2) helpscrn(status_usage);

  command_file file;
  if (!file.open(argv[1])) helpscrn(status_open_failed);

  const date_key key = datekey();
  std::printf("\nCurrent Date: %s\n", key.c_str());

  int failed = 0;
  int executed = 0;
  bool read_failed = false;
  int stop_signal = 0;
  command_buffer command;
  line_reader reader(file);

  for (;;) {
    const line_read got = reader.next();
    if (got.status != read_status::line) {
      read_failed = got.status == read_status::error;
      break;
    }
    const line_decision decision = lineplan(key.view(), got);
    if (decision.plan != line_plan::run && decision.plan != line_plan::refuse) continue;

    const std::string_view text = decision.command;
    std::memcpy(command.data(), text.data(), text.size());
    command[text.size()] = '\0';
    ++executed;
    std::printf("\nExecuting '%s'\n\n", command.data());
    (void)std::fflush(stdout);

    if (decision.plan == line_plan::refuse) {
      failed = 1;
      continue;
    }
    const command_outcome outcome = run_command(command.data());
    if (outcome.failed) failed = 1;
    if (outcome.stop_signal != 0) {
      stop_signal = outcome.stop_signal;
      break;
    }
  }

  const bool closed = file.close();
  if (stop_signal != 0) {
    (void)std::fflush(stdout);
    end_by_signal(stop_signal);
  }
  if (!closed) helpscrn(status_close_failed);
  if (read_failed) helpscrn(status_read_failed);
  if (failed != 0) helpscrn(status_command_failed);
  if (executed == 0) std::printf("\nNothing to execute.\n");
  std::printf("\n\nNormal termination.  Thank-you for using KORVIDEL.\n");
  return status_normal;
}
