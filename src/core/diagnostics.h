// The one line on standard error that names each failure of a run, kept apart from the fixed
// texts of standard output.
#pragma once

#include <string_view>

#include "core/cmdfile.h"
#include "core/exec.h"

namespace korvidel {

// Every failure is also named in one line on standard error, which cron's mail, the journal
// and CI logs keep apart from the fixed texts of standard output. The file's name and a
// command go there through escape_bytes, so that no byte of theirs can break the line or
// rewrite it on a terminal.
class diagnostics {
 public:
  // `program` begins each line that names no line of the file: "korvidel: ...".
  explicit diagnostics(const char *path, const char *program = "korvidel")
      : path_(path), program_(program) {}

  // Pushes korvidel's own output out, before each command and before each line on standard
  // error, so that a log that holds both keeps them in order. Output that cannot be written (a
  // full disk, a closed descriptor) is named once, when it is first lost.
  void flush_output();
  [[nodiscard]] bool output_lost() const { return output_error_ != 0; }

  void file_error(int error);
  void read_failure(const command_file &file);
  void command_failure(line_number line, const char *command, const command_outcome &outcome);
  void refused(line_number line, const char *command);
  void no_date(int error);
  // korvidel itself got `signal` while `command` ran, and the run ends by it.
  void stopped(line_number line, const char *command, int signal);
  // A line of the program's own words: "PROGRAM: FIRST'SHOWN'AFTER", `shown` (when not null)
  // escaped as a file name is, then ": " and the system's text for `error` when it is not 0,
  // then `tail`.
  void message(std::string_view first, const char *shown, std::string_view after = {},
               int error = 0, std::string_view tail = {});

 private:
  const char *path_;
  const char *program_;
  // The error number of the first write of korvidel's own output that failed, 0 while none has.
  int output_error_ = 0;
};

}  // namespace korvidel
