// korvidel's own texts, and the command files its end-to-end tests run with what korvidel must
// print for each; other programs that read command files are checked against the same files.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {

using namespace std::string_literals;

inline const std::string korvidel = KORVIDEL_BINARY;

// korvidel's fixed texts, kept once for every test of it in tests/golden/korvidel/.
inline const std::string banner = golden("korvidel/banner.txt");
inline const std::string nothing = golden("korvidel/nothing.txt");
inline const std::string closing = golden("korvidel/closing.txt");
inline const std::string usage_text = golden("korvidel/usage.txt");

inline std::string current(const std::string &key) { return "\nCurrent Date: " + key + "\n"; }
inline std::string executing(const std::string &text) { return "\nExecuting '" + text + "'\n\n"; }
inline std::string usage(const std::string &failure_line) {
  return "\n\n" + failure_line + usage_text;
}

inline const std::string open_failed = golden("korvidel/open-failed.txt");
inline const std::string close_failed = golden("korvidel/close-failed.txt");
inline const std::string command_failed = golden("korvidel/command-failed.txt");
inline const std::string read_failed = golden("korvidel/read-failed.txt");

inline run_result run_korvidel(const run_options &opt) { return run_program(korvidel, opt); }

// What korvidel writes to standard error about the command file, named as `file_mark`.
inline std::string file_error(const std::string &reason) {
  return "korvidel: " + file_mark + ": " + reason + "\n";
}
inline std::string line_error(int line, const std::string &command, const std::string &what) {
  return "korvidel: " + file_mark + ":" + std::to_string(line) + ": '" + command + "' " + what +
         "\n";
}
inline std::string exited(int line, const std::string &command, int status) {
  return line_error(line, command, "exited with status " + std::to_string(status));
}
inline std::string signalled(int line, const std::string &command, const std::string &name) {
  return line_error(line, command, "was stopped by signal " + name);
}
inline std::string refused(int line, const std::string &command) {
  return "korvidel: " + file_mark + ":" + std::to_string(line) +
         ": the line is longer than 255 characters, so its command '" + command + "' was not run\n";
}
inline const std::string changed_file =
    file_error("changed while it was read; no further line was run");
inline const std::string io_error = file_error("Input/output error");

inline std::string xs(std::size_t n) { return std::string(n, 'x'); }

inline const std::string today = "2026-12-25";
inline const std::string start = banner + current(today);

// A command that ends by a signal is named by the signal's name as kill -l gives it, the
// real-time ones too. (Only the two signals that glibc keeps for itself have none, and no
// command started here can die of them: posix_spawn leaves them ignored in the test's child.)
inline e2e_case every_signal() {
  const struct {
    int signal;
    const char *name;
  } signals[] = {
      {SIGHUP, "SIGHUP"},
      {SIGSTKFLT, "SIGSTKFLT"},
      {SIGIO, "SIGIO"},
      {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"},
      {SIGRTMIN, "SIGRTMIN"},
      {SIGRTMIN + 3, "SIGRTMIN+3"},
      {SIGRTMIN + 15, "SIGRTMIN+15"},
      {SIGRTMIN + 16, "SIGRTMAX-14"},
      {SIGRTMAX - 2, "SIGRTMAX-2"},
      {SIGRTMAX, "SIGRTMAX"},
  };
  std::string lines;
  std::string expected;
  std::string err;
  int line = 0;
  for (const auto &s : signals) {
    // The interpreter must die of it itself, and SIGSYS would leave a core file.
    const std::string command = "ulimit -c 0; kill -" + std::to_string(s.signal) + " $$";
    lines += "2026-12-25 " + command + "\n";
    expected += executing(command);
    err += signalled(++line, command, s.name);
  }
  return {.name = "a command ended by any signal is named by the signal's name",
          .binary = korvidel,
          .args = {file_mark},
          .file = lines,
          .out = start + expected + usage(command_failed),
          .status = 4,
          .err = err};
}

// korvidel run on its command file, at Christmas noon UTC unless the row says otherwise.
inline const std::vector<e2e_case> &file_cases() {
  static const std::vector<e2e_case> cases = {
      {.name = "empty file",
       .binary = korvidel,
       .args = {file_mark},
       .file = "",
       .out = start + nothing + closing},
      {.name = "only comments, empty lines and other dates",
       .binary = korvidel,
       .args = {file_mark},
       .file = ";2026-12-25 echo comment\n\n2026-12-24 echo other\n   \n26-12-25 echo short\n"
               " 2026-12-25 echo indented\n2026/12/25 echo slashes\n",
       .out = start + nothing + closing},
      {.name = "every matching line runs in file order, announced first",
       .binary = korvidel,
       .args = {file_mark},
       .file = "????-??-?? echo every day\n????-12-25 echo yearly\n????-??-01 echo monthly\n"
               "2026?12?25 echo any separator\n2026-12-25echo no space\n",
       .out = start + executing("echo every day") + "every day\n" + executing("echo yearly") +
              "yearly\n" + executing("echo any separator") + "any separator\n" +
              executing("echo no space") + "no space\n" + closing},
      {.name = "empty command texts are neither run nor counted",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25\n2026-12-25    \r\n",
       .out = start + nothing + closing},
      {.name = "dos text: crlf, a carriage return inside, ctrl-z ends the file",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo A\r\n2026-12-25 ec\rho B\r\n\x1a"
               "2026-12-25 echo C\r\n",
       .out = start + executing("echo A") + "A\n" + executing("echo B") + "B\n" + closing},
      {.name = "nul ends a line's text",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo X\0ABC\n2026-12-25 \0echo no\n"s,
       .out = start + executing("echo X") + "X\n" + closing},
      {.name = "a failed command does not stop the run",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 false\n2026-12-25 exit 3\n2026-12-25 echo after\n",
       .out = start + executing("false") + executing("exit 3") + executing("echo after") +
              "after\n" + usage(command_failed),
       .status = 4,
       .err = exited(1, "false", 1) + exited(2, "exit 3", 3)},
      {.name = "a command killed by another signal is a failure",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 kill -TERM $$\n2026-12-25 echo after\n",
       .out = start + executing("kill -TERM $$") + executing("echo after") + "after\n" +
              usage(command_failed),
       .status = 4,
       .err = signalled(1, "kill -TERM $$", "SIGTERM")},
      {.name = "a command that cannot be started is a failure",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 /nonexistent/command\n",
       .out = start + executing("/nonexistent/command") + usage(command_failed),
       .status = 4,
       .err = "sh: 1: /nonexistent/command: not found\n" + exited(1, "/nonexistent/command", 127)},
      {.name = "ctrl-c in a command stops the run",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 kill -INT $$\n2026-12-25 echo after\n",
       .out = start + executing("kill -INT $$"),
       .signal = SIGINT,
       .err = signalled(1, "kill -INT $$", "SIGINT")},
      {.name = "ctrl-\\ (sigquit) in a command stops the run",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 kill -QUIT $$\n2026-12-25 echo after\n",
       .out = start + executing("kill -QUIT $$"),
       .signal = SIGQUIT,
       .err = signalled(1, "kill -QUIT $$", "SIGQUIT")},
      {.name = "a line of 255 characters and its line feed is whole",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo " + xs(239) + "\n2026-12-25 echo next\n",
       .out = start + executing("echo " + xs(239)) + xs(239) + "\n" + executing("echo next") +
              "next\n" + closing},
      {.name = "an overlong line is announced, refused, and its rest never read",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo " + xs(239) + "2026-12-25 echo tail\n2026-12-25 echo next\n",
       .out = start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
              usage(command_failed),
       .status = 4,
       .err = refused(1, "echo " + xs(239))},
      {.name = "a command hidden behind 255 characters is refused, not passed over",
       .binary = korvidel,
       .args = {file_mark},
       .file = "????-??-??" + std::string(250, ' ') + "echo hidden\n2026-12-25 echo next\n",
       .out = start + executing("") + executing("echo next") + "next\n" + usage(command_failed),
       .status = 4,
       .err = refused(1, "")},
      // Column 255 is the last character read, column 256 the first one dropped.
      {.name = "a nul among the first 255 characters ends an overlong line's command whole",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo X\0"s + xs(300) + "\n2026-12-25 echo " + xs(238) + "\0"s + xs(9) +
               "\n2026-12-25 \0"s + xs(300) + "\n2026-12-25 echo next\n",
       .out = start + executing("echo X") + "X\n" + executing("echo " + xs(238)) + xs(238) + "\n" +
              executing("echo next") + "next\n" + closing},
      {.name = "a nul behind the first 255 characters leaves the command cut",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 echo " + xs(239) + "\0"s + xs(9) + "\n2026-12-25 echo next\n",
       .out = start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
              usage(command_failed),
       .status = 4,
       .err = refused(1, "echo " + xs(239))},
      {.name =
           "line numbers count physical lines: a comment, an empty line, a cut line, a whole one",
       .binary = korvidel,
       .args = {file_mark},
       .file = ";comment\r\n\n2026-12-25 echo " + xs(239) + "cut off\n2026-12-25 echo " + xs(239) +
               "\n2026-12-25 exit 5\r\n",
       .out = start + executing("echo " + xs(239)) + executing("echo " + xs(239)) + xs(239) + "\n" +
              executing("exit 5") + usage(command_failed),
       .status = 4,
       .err = refused(3, "echo " + xs(239)) + exited(5, "exit 5", 5)},
      {.name = "the tail of an overlong comment is never a line",
       .binary = korvidel,
       .args = {file_mark},
       .file = ";" + xs(254) + "2026-12-25 echo tail\n",
       .out = start + nothing + closing},
      {.name = "the local date decides, not the utc date",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-24 echo utc date\n2026-12-25 echo local date\n",
       .run = {.instant = christmas_noon_utc - 86400, .tz = "NZST-12NZDT,M9.5.0,M4.1.0/3"},
       .out = start + executing("echo local date") + "local date\n" + closing},
      {.name = "a leap day",
       .binary = korvidel,
       .args = {file_mark},
       .file = "????-02-29 echo leap\n2024-03-01 echo no\n",
       .run = {.instant = 1709208000},
       .out = banner + current("2024-02-29") + executing("echo leap") + "leap\n" + closing},
      every_signal(),
      // A command text that begins with "-" or "+" is a command like any other, never the
      // interpreter's options.
      {.name = "command texts that begin with a dash or a plus are no options",
       .binary = korvidel,
       .args = {file_mark},
       .file = "2026-12-25 +x; echo plus\n2026-12-25 -x; echo minus\n2026-12-25 --\n"
               "2026-12-25 -c 'echo not this'; echo dash c\n",
       .out = start + executing("+x; echo plus") + "plus\n" + executing("-x; echo minus") +
              "minus\n" + executing("--") + executing("-c 'echo not this'; echo dash c") +
              "dash c\n" + usage(command_failed),
       .status = 4,
       .err = "sh: 1: +x: not found\nsh: 1: -x: not found\nsh: 1: --: not found\n" +
              exited(3, "--", 127) + "sh: 1: -c: not found\n"},
  };
  return cases;
}

}  // namespace e2e
