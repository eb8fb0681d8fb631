// Runs a built program on small files at a fixed instant and collects its whole standard output,
// its error output and how it ended; shared by the end-to-end tests of every program. A table of
// end-to-end cases is a list of `e2e_case` rows, each registered as a test of its own:
//
//   INSTANTIATE_TEST_SUITE_P(KorvidelFiles, E2E, testing::ValuesIn(file_cases()), e2e::row_name{});
//
// runs the row "nul ends a line's text" as KorvidelFiles/E2E.Run/nul_ends_a_line_s_text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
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

/// Expects the whole run: standard output and error output (compared escaped, so that a
/// mismatch is readable), the exit status and the signal that ended it (0 for none).
void expect_run(const run_result &r, const std::string &out, int status, int signal,
                const std::string &err, const char *name);

struct run_options {
  std::vector<std::string> args{};
  long instant = christmas_noon_utc;
  // When set, libfaketime's setting instead of `instant` (an offset such as "+1000000s").
  std::string faketime{};
  // Without libfaketime: the real clock. libfaketime opens a descriptor of its own at start,
  // which takes the place of any of 0, 1 or 2 that was closed.
  bool real_clock = false;
  std::string tz = "UTC0";
  std::string input{};  // standard input
  // Standard input stays open after `input` until the program ends, as a terminal or a slow
  // writer would leave it.
  bool keep_input_open = false;
  // Preloaded after libfaketime.
  std::vector<std::string> preload{};
  std::vector<std::string> extra_env{};
  // Standard output goes to a terminal (a pseudo-terminal in raw mode) instead of a pipe, or
  // to the file at `stdout_path` (opened for writing), or nowhere: closed.
  bool stdout_terminal = false;
  std::string stdout_path{};
  bool stdout_closed = false;
  // Standard output is a pipe whose reading end is closed before the program starts.
  bool stdout_unread = false;
  // The working directory; the test's own when empty.
  std::string cwd{};
  // A run that takes longer is killed, with the commands it started, and fails.
  std::chrono::seconds timeout{60};
};

// Runs `binary` with `opt` to its end, or to its timeout, and fails the current test when it
// cannot be started or runs too long.
run_result run_program(const std::string &binary, const run_options &opt);

// Stand for the command file's path and for the fresh directory that holds it, in a case's
// arguments, environment, input, files and expected output; the runner puts the paths in.
// (The golden texts mark the project's version the same way.)
inline const std::string file_mark = "@FILE@";
inline const std::string dir_mark = "@DIR@";
// `text` with `file` for each file_mark and `dir` for each dir_mark.
std::string with_paths(const std::string &text, const std::string &file, const std::string &dir);

// One end-to-end run of a program, and all that it must show.
struct e2e_case {
  // Readable and unique in its table: the test's name is made of it (see row_name).
  std::string name{};
  // The program started: the one under test, or a shell or starter that starts it.
  std::string binary{};
  std::vector<std::string> args{};
  // The command file's bytes, written to `file_name` in a fresh directory (made with the
  // directories in its name); without them no file is written.
  std::optional<std::string> file{};
  std::string file_name = "commands.txt";
  unsigned file_mode = 0644;
  // The command file is a FIFO instead, which a writer fills with `file`, if given, once the
  // program has opened it, and closes.
  bool fifo = false;
  // Other files written beside it, by name and bytes.
  std::vector<std::pair<std::string, std::string>> other_files{};
  // What else the run needs, once the files are there: links, sockets, modes, owners. It is
  // given the directory, and may skip the test or fail it.
  std::function<void(const std::string &dir)> prepare{};
  // How it runs; its arguments are `args`, not those of `run`.
  run_options run{};
  // The whole standard output, or with `out_is_start` only its start.
  std::string out{};
  bool out_is_start = false;
  int status = 0;  // the exit status, of a run that `signal` does not end
  int signal = 0;
  // The whole error output.
  std::string err{};
  // Files of the directory and their bytes after the run.
  std::vector<std::pair<std::string, std::string>> files_after{};
};

// Runs the case in a fresh directory and expects all it names, and that the program left no
// core dump. The one runner of every end-to-end table.
void run_case(const e2e_case &c);

// The row's name as a test name: each run of characters other than letters and digits becomes
// one "_", none at either end.
std::string test_name(const std::string &row);

struct row_name {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
    return test_name(info.param.name);
  }
};

// The test that runs a table's rows; the table is its INSTANTIATE_TEST_SUITE_P.
class E2E : public ::testing::TestWithParam<e2e_case> {};

// A row by its name in a test's listing and failures.
inline void PrintTo(const e2e_case &c, std::ostream *os) { *os << c.name; }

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
