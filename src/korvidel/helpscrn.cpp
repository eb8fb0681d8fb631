/*
 * Prints the usage text to standard output, after a line naming the failure if the status has one,
 * and ends the process with that same status. Control never returns to the caller.
 */
#include "korvidel/helpscrn.h"

#include <cstdio>
#include <cstdlib>

#include "korvidel/exit_status.h"

namespace korvidel {

namespace {

// The wording, "folling" included, is what users of the program have always seen.
constexpr const char *usage_text =
    "This program is used to execute instructions from a command file on a\n"
    "specified date.  The program checks the date on each line of the command\n"
    "file to see if it is the current date and processes the folling instruction\n"
    "if a match is found.  The program is called as follows:\n"
    "\n"
    "    KORVIDEL <command_file_name>\n"
    "\n"
    "The date MUST be in the format YYYY-MM-DD with the exception that any of\n"
    "the digits may be replaced with a wild card question mark (?).  Commands\n"
    "are limited to 128 characters.\n";

const char *failure_line(int status) {
  switch (status) {
    case status_open_failed:
      return "Unable to open command file.\n\n";
    case status_close_failed:
      return "Problem closing command file.\n\n";
    case status_command_failed:
      return "Problem encountered during command processing.\n\n";
    case status_read_failed:
      return "Problem reading command file.\n\n";
    default:
      // status_usage lands here: the empty string prints nothing, so the usage text directly
      // follows the two newlines.
      return "";
  }
}

}  // namespace

void helpscrn(int status) {
  std::printf("\n\n%s%s", failure_line(status), usage_text);
  // exit flushes stdout but destroys no locals of the callers, so main closes an open command file
  // before coming here.
  std::exit(status);
}

}  // namespace korvidel
