// korvidel's own texts, how to run it, and the command files its end-to-end tests run with what
// korvidel must print for each; other programs that read command files are checked against the
// same files.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {

using namespace std::string_literals;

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

inline run_result run_korvidel(const run_options &opt) { return run_program(KORVIDEL_BINARY, opt); }

// What korvidel writes to standard error. The command file's path stands as `path_mark`, which
// `with_path` replaces.
inline const std::string path_mark = "\x02";
inline std::string with_path(std::string text, const std::string &path) {
  for (std::size_t at = text.find(path_mark); at != std::string::npos;
       at = text.find(path_mark, at + path.size())) {
    text.replace(at, path_mark.size(), path);
  }
  return text;
}
inline std::string file_error(const std::string &reason) {
  return "korvidel: " + path_mark + ": " + reason + "\n";
}
inline std::string line_error(int line, const std::string &command, const std::string &what) {
  return "korvidel: " + path_mark + ":" + std::to_string(line) + ": '" + command + "' " + what +
         "\n";
}
inline std::string exited(int line, const std::string &command, int status) {
  return line_error(line, command, "exited with status " + std::to_string(status));
}
inline std::string signalled(int line, const std::string &command, const std::string &name) {
  return line_error(line, command, "was stopped by signal " + name);
}
inline std::string refused(int line, const std::string &command) {
  return "korvidel: " + path_mark + ":" + std::to_string(line) +
         ": the line is longer than 255 characters, so its command '" + command + "' was not run\n";
}
inline const std::string changed_file =
    file_error("changed while it was read; no further line was run");
inline const std::string io_error = file_error("Input/output error");

struct e2e_case {
  const char *name;
  std::string file;  // the command file's bytes
  std::string expected;
  int status;
  long instant = christmas_noon_utc;
  std::string tz = "UTC0";
  int signal = 0;
  std::string err{};  // standard error, the path as `path_mark`
};

inline std::string xs(std::size_t n) { return std::string(n, 'x'); }

inline const std::string today = "2026-12-25";
inline const std::string start = banner + current(today);

inline const std::vector<e2e_case> &file_cases() {
  static const std::vector<e2e_case> cases = {
      {"empty file", "", start + nothing + closing, 0},
      {"only comments, empty lines and other dates",
       ";2026-12-25 echo comment\n\n2026-12-24 echo other\n   \n26-12-25 echo short\n"
       " 2026-12-25 echo indented\n2026/12/25 echo slashes\n",
       start + nothing + closing, 0},
      {"every matching line runs in file order, announced first",
       "????-??-?? echo every day\n????-12-25 echo yearly\n????-??-01 echo monthly\n"
       "2026?12?25 echo any separator\n2026-12-25echo no space\n",
       start + executing("echo every day") + "every day\n" + executing("echo yearly") + "yearly\n" +
           executing("echo any separator") + "any separator\n" + executing("echo no space") +
           "no space\n" + closing,
       0},
      {"empty command texts are neither run nor counted", "2026-12-25\n2026-12-25    \r\n",
       start + nothing + closing, 0},
      {"dos text: crlf, a carriage return inside, ctrl-z ends the file",
       "2026-12-25 echo A\r\n2026-12-25 ec\rho B\r\n\x1a"
       "2026-12-25 echo C\r\n",
       start + executing("echo A") + "A\n" + executing("echo B") + "B\n" + closing, 0},
      {"nul ends a line's text", "2026-12-25 echo X\0ABC\n2026-12-25 \0echo no\n"s,
       start + executing("echo X") + "X\n" + closing, 0},
      {"a failed command does not stop the run",
       "2026-12-25 false\n2026-12-25 exit 3\n2026-12-25 echo after\n",
       start + executing("false") + executing("exit 3") + executing("echo after") + "after\n" +
           usage(command_failed),
       4, christmas_noon_utc, "UTC0", 0, exited(1, "false", 1) + exited(2, "exit 3", 3)},
      {"a command killed by another signal is a failure",
       "2026-12-25 kill -TERM $$\n2026-12-25 echo after\n",
       start + executing("kill -TERM $$") + executing("echo after") + "after\n" +
           usage(command_failed),
       4, christmas_noon_utc, "UTC0", 0, signalled(1, "kill -TERM $$", "SIGTERM")},
      {"a command that cannot be started is a failure", "2026-12-25 /nonexistent/command\n",
       start + executing("/nonexistent/command") + usage(command_failed), 4, christmas_noon_utc,
       "UTC0", 0,
       "sh: 1: /nonexistent/command: not found\n" + exited(1, "/nonexistent/command", 127)},
      {"ctrl-c in a command stops the run", "2026-12-25 kill -INT $$\n2026-12-25 echo after\n",
       start + executing("kill -INT $$"), -1, christmas_noon_utc, "UTC0", SIGINT,
       signalled(1, "kill -INT $$", "SIGINT")},
      {"ctrl-\\ in a command stops the run", "2026-12-25 kill -QUIT $$\n2026-12-25 echo after\n",
       start + executing("kill -QUIT $$"), -1, christmas_noon_utc, "UTC0", SIGQUIT,
       signalled(1, "kill -QUIT $$", "SIGQUIT")},
      {"a line of 255 characters and its line feed is whole",
       "2026-12-25 echo " + xs(239) + "\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + xs(239) + "\n" + executing("echo next") + "next\n" +
           closing,
       0},
      {"an overlong line is announced, refused, and its rest never read",
       "2026-12-25 echo " + xs(239) + "2026-12-25 echo tail\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
           usage(command_failed),
       4, christmas_noon_utc, "UTC0", 0, refused(1, "echo " + xs(239))},
      {"a command hidden behind 255 characters is refused, not passed over",
       "????-??-??" + std::string(250, ' ') + "echo hidden\n2026-12-25 echo next\n",
       start + executing("") + executing("echo next") + "next\n" + usage(command_failed), 4,
       christmas_noon_utc, "UTC0", 0, refused(1, "")},
      // Column 255 is the last character read, column 256 the first one dropped.
      {"a nul among the first 255 characters ends an overlong line's command whole",
       "2026-12-25 echo X\0"s + xs(300) + "\n2026-12-25 echo " + xs(238) + "\0"s + xs(9) +
           "\n2026-12-25 \0"s + xs(300) + "\n2026-12-25 echo next\n",
       start + executing("echo X") + "X\n" + executing("echo " + xs(238)) + xs(238) + "\n" +
           executing("echo next") + "next\n" + closing,
       0},
      {"a nul behind the first 255 characters leaves the command cut",
       "2026-12-25 echo " + xs(239) + "\0"s + xs(9) + "\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
           usage(command_failed),
       4, christmas_noon_utc, "UTC0", 0, refused(1, "echo " + xs(239))},
      {"line numbers count physical lines: a comment, an empty line, a cut line, a whole one",
       ";comment\r\n\n2026-12-25 echo " + xs(239) + "cut off\n2026-12-25 echo " + xs(239) +
           "\n2026-12-25 exit 5\r\n",
       start + executing("echo " + xs(239)) + executing("echo " + xs(239)) + xs(239) + "\n" +
           executing("exit 5") + usage(command_failed),
       4, christmas_noon_utc, "UTC0", 0, refused(3, "echo " + xs(239)) + exited(5, "exit 5", 5)},
      {"the tail of an overlong comment is never a line", ";" + xs(254) + "2026-12-25 echo tail\n",
       start + nothing + closing, 0},
      {"the local date decides, not the utc date",
       "2026-12-24 echo utc date\n2026-12-25 echo local date\n",
       start + executing("echo local date") + "local date\n" + closing, 0,
       christmas_noon_utc - 86400, "NZST-12NZDT,M9.5.0,M4.1.0/3"},
      {"a leap day", "????-02-29 echo leap\n2024-03-01 echo no\n",
       banner + current("2024-02-29") + executing("echo leap") + "leap\n" + closing, 0, 1709208000},
  };
  return cases;
}

}  // namespace e2e
