// Runs a built program on small files at a fixed instant and collects its whole standard output,
// its error output and how it ended; shared by the end-to-end tests of every program.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

// 2026-12-25 12:00:00 UTC.
inline constexpr long christmas_noon_utc = 1798200000;

// The bytes of `s` as readable text, one line of it to each line feed, for comparisons whose
// failure a reader must be able to see: control bytes, bytes from 0x7f up and backslashes
// escaped.
std::string escaped(const std::string &s);

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  bool core_dumped = false;
  bool timed_out = false;
};

/// Expects the whole run: standard output (compared escaped, so that a mismatch is readable),
/// the exit status, the signal that ended it (0 for none) and the whole error output.
void expect_run(const run_result &r, const std::string &out, int status, int signal,
                const std::string &err, const char *name);

struct run_options {
  std::vector<std::string> args;
  long instant = christmas_noon_utc;
  // When set, libfaketime's setting instead of `instant` (an offset such as "+1000000s").
  std::string faketime;
  // Without libfaketime: the real clock. libfaketime opens a descriptor of its own at start,
  // which takes the place of any of 0, 1 or 2 that was closed.
  bool real_clock = false;
  std::string tz = "UTC0";
  std::string input;  // standard input
  // Standard input stays open after `input` until the program ends, as a terminal or a slow
  // writer would leave it.
  bool keep_input_open = false;
  // Preloaded after libfaketime.
  std::vector<std::string> preload;
  std::vector<std::string> extra_env;
  // Standard output goes to a terminal (a pseudo-terminal in raw mode) instead of a pipe, or
  // to the file at `stdout_path` (opened for writing), or nowhere: closed.
  bool stdout_terminal = false;
  std::string stdout_path;
  bool stdout_closed = false;
  // Standard output is a pipe whose reading end is closed before the program starts.
  bool stdout_unread = false;
  // The working directory; the test's own when empty.
  std::string cwd;
  // A run that takes longer is killed, with the commands it started, and fails.
  std::chrono::seconds timeout{60};
};

// Runs `binary` with `opt` to its end, or to its timeout, and fails the current test when it
// cannot be started or runs too long.
run_result run_program(const std::string &binary, const run_options &opt);

// The text of the file `name` under tests/golden/, byte for byte, with each @PROJECT_VERSION@
// replaced by the project's version (CMake's PROJECT_VERSION). A text that cannot be read ends
// the test program at once, with a message: nothing can be compared without it.
std::string golden(const std::string &name);

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at the end of its
// scope; its path is empty when it could not be made.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  // Writes `bytes` to the file `name` in the directory and returns the file's path.
  std::string write(const std::string &name, const std::string &bytes) const;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace e2e
