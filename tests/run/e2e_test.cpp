// Runs the built korvidel on small command files at a fixed instant and compares its whole
// standard output and its exit status.

#include "e2e_harness.h"

using namespace std::string_literals;
using namespace korvidel_e2e;

namespace {

struct e2e_case {
  const char *name;
  std::string file;  // the command file's bytes
  std::string expected;
  int status;
  long instant = christmas_noon_utc;
  std::string tz = "UTC0";
  int signal = 0;
  bool stderr_expected = false;
};

const std::vector<e2e_case> &file_cases() {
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
       4},
      {"a command killed by another signal is a failure",
       "2026-12-25 kill -TERM $$\n2026-12-25 echo after\n",
       start + executing("kill -TERM $$") + executing("echo after") + "after\n" +
           usage(command_failed),
       4},
      {"a command that cannot be started is a failure", "2026-12-25 /nonexistent/command\n",
       start + executing("/nonexistent/command") + usage(command_failed), 4, christmas_noon_utc,
       "UTC0", 0, true},
      {"ctrl-c in a command stops the run", "2026-12-25 kill -INT $$\n2026-12-25 echo after\n",
       start + executing("kill -INT $$"), -1, christmas_noon_utc, "UTC0", SIGINT},
      {"ctrl-\\ in a command stops the run", "2026-12-25 kill -QUIT $$\n2026-12-25 echo after\n",
       start + executing("kill -QUIT $$"), -1, christmas_noon_utc, "UTC0", SIGQUIT},
      {"a line of 255 characters and its line feed is whole",
       "2026-12-25 echo " + xs(239) + "\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + xs(239) + "\n" + executing("echo next") + "next\n" +
           closing,
       0},
      {"an overlong line is announced, refused, and its rest never read",
       "2026-12-25 echo " + xs(239) + "2026-12-25 echo tail\n2026-12-25 echo next\n",
       start + executing("echo " + xs(239)) + executing("echo next") + "next\n" +
           usage(command_failed),
       4},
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

}  // namespace

TEST(Korvidel, RunsCommandFiles) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const e2e_case &c : file_cases()) {
    run_options opt;
    opt.args = {dir.write("commands.txt", c.file)};
    opt.instant = c.instant;
    opt.tz = c.tz;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.signal, c.signal) << c.name;
    if (!c.stderr_expected) {
      EXPECT_EQ(r.err, "") << c.name;
    }
  }
}

TEST(Korvidel, ArgumentsAndFilesItCannotUse) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo no\n");
  struct {
    const char *name;
    std::vector<std::string> args;
    std::string expected;
    int status;
  } const cases[] = {
      {"no argument", {}, banner + usage(""), 1},
      {"two arguments", {file, file}, banner + usage(""), 1},
      {"a file that does not exist", {dir.path() + "/missing.txt"}, banner + usage(open_failed), 2},
      {"a directory", {dir.path()}, banner + usage(open_failed), 2},
      {"a file that fails at its first read", {"/proc/self/mem"}, start + usage(read_failed), 5},
  };
  for (const auto &c : cases) {
    run_options opt;
    opt.args = c.args;
    const run_result r = run_korvidel(opt);
    EXPECT_EQ(escaped(r.out), escaped(c.expected)) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(Korvidel, ReadsAPipe) {
  run_options opt;
  opt.args = {"/dev/stdin"};
  opt.input = "2026-12-25 echo from a pipe\r\n";
  const run_result r = run_korvidel(opt);
  EXPECT_EQ(escaped(r.out),
            escaped(start + executing("echo from a pipe") + "from a pipe\n" + closing));
  EXPECT_EQ(r.status, 0);
}
