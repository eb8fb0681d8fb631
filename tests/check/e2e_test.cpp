// Runs the built korvidel-check on small command files with fixed dates and compares its whole
// standard output, its error output and its exit status; and checks its preview against what
// korvidel itself announces on the command files of korvidel's own tests. The wording of each
// finding and the layout of the previews are the unit tests' (src/check/*_test.cpp); the cases
// here show the command line, the files and outputs of the system, and the whole path through
// the program.

#include "e2e.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command_file_cases.h"

using namespace e2e;
using testing::ValuesIn;

namespace {

const std::string korvidel_check = KORVIDEL_CHECK_BINARY;

std::string err(int line, const std::string &text) {
  return file_mark + ":" + std::to_string(line) + ": error: " + text + "\n";
}

std::string warn(int line, const std::string &text) {
  return file_mark + ":" + std::to_string(line) + ": warning: " + text + "\n";
}

std::string day(const std::string &date_and_weekday, const std::vector<std::string> &entries) {
  std::string out = date_and_weekday + "\n";
  if (entries.empty()) out += "  nothing to execute\n";
  for (const std::string &e : entries) out += "  " + e + "\n";
  return out;
}

const std::string legend = "* commands run on that day\n";
const std::string no_further = "no further date with commands up to 9999-12-31\n";

// korvidel-check with `options` in front of its command file of `bytes`, at Christmas noon UTC.
e2e_case check(std::string name, std::string bytes, std::vector<std::string> options,
               std::string out, int status) {
  options.push_back(file_mark);
  return {.name = std::move(name),
          .binary = korvidel_check,
          .args = std::move(options),
          .file = std::move(bytes),
          .out = std::move(out),
          .status = status};
}

e2e_case with_mode(e2e_case c, unsigned mode) {
  c.file_mode = mode;
  return c;
}

const std::vector<std::string> on_christmas = {"--date", "2026-12-25"};

// Findings of a file read from disk, under the options that judge them, in the exit status, and
// the file's own permissions as the system reports them.
std::vector<e2e_case> finding_cases() {
  const std::string writable_by = "the file can be changed by ";
  const std::string as_user = ": whoever changes it can run commands as the user who runs korvidel";
  return {
      check("dates in the past",
            "2025-12-25 echo last year\n202?-12-24 echo eve\n201?-??-?? echo old decade\n"
            "2026-12-25 echo today\n2026-12-24 echo yesterday\n",
            {"--date=2026-12-25"},
            warn(1,
                 "date '2025-12-25' last matches on 2025-12-25, before 2026-12-25: the line never "
                 "runs again") +
                warn(3,
                     "date '201?-??-??' last matches on 2019-12-31, before 2026-12-25: the line "
                     "never runs again") +
                warn(5,
                     "date '2026-12-24' last matches on 2026-12-24, before 2026-12-25: the line "
                     "never runs again") +
                "\n" + day("2026-12-25 Friday", {"line 4: echo today"}),
            0),
      check("the past is judged from --date",
            "2025-12-25 echo last year\n202?-12-24 echo eve\n201?-??-?? echo old decade\n"
            "2026-12-25 echo today\n2026-12-24 echo yesterday\n",
            {"--date", "2019-12-31"}, day("2019-12-31 Tuesday", {"line 3: echo old decade"}), 0),
      check("lines that are neither comments, empty nor dated",
            "echo hello\n#2026-12-25 echo hash\n  \t \n2026-12-25 echo ok\n", on_christmas,
            err(1,
                "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never "
                "runs") +
                err(2,
                    "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never "
                    "runs") +
                err(3, "only spaces or tabs: not an empty line to korvidel, and not a date line") +
                "\n" + day("2026-12-25 Friday", {"line 4: echo ok"}),
            1),
      check("warnings fail with --strict",
            "2025-12-25 echo last year\n2026-12-25 echo " + xs(119) + "\n",
            {"--strict", "--date", "2026-12-25"},
            warn(1,
                 "date '2025-12-25' last matches on 2025-12-25, before 2026-12-25: the line never "
                 "runs again") +
                warn(2,
                     "command is 124 characters long: MS-DOS refuses commands of more than 123 "
                     "characters") +
                "\n" + day("2026-12-25 Friday", {"line 2: echo " + xs(119)}),
            1),
      check("--strict without findings", "????-12-25 echo x\n",
            {"--date", "2026-12-25", "--strict"}, day("2026-12-25 Friday", {"line 1: echo x"}), 0),
      with_mode(check("a group-writable file", "2026-12-25 echo A\n", on_christmas,
                      warn(1, writable_by + "its group" + as_user) + "\n" +
                          day("2026-12-25 Friday", {"line 1: echo A"}),
                      0),
                0664),
      with_mode(check("a world-writable file", "2026-12-25 echo A\n", on_christmas,
                      warn(1, writable_by + "all users" + as_user) + "\n" +
                          day("2026-12-25 Friday", {"line 1: echo A"}),
                      0),
                0602),
      with_mode(check("a group- and world-writable file", "2026-12-25 echo A\n", on_christmas,
                      warn(1, writable_by + "its group and by all users" + as_user) + "\n" +
                          day("2026-12-25 Friday", {"line 1: echo A"}),
                      0),
                0666),
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelCheckFindings, E2E, ValuesIn(finding_cases()), row_name{});

namespace {

std::vector<e2e_case> day_cases() {
  e2e_case local_date = check("today is the local date, not the utc date",
                              "????-12-24 echo utc date\n????-12-25 echo local date\n", {},
                              day("2026-12-25 Friday", {"line 2: echo local date"}), 0);
  local_date.run = {.instant = christmas_noon_utc - 86400, .tz = "NZST-12NZDT,M9.5.0,M4.1.0/3"};
  return {
      local_date,
      check("today without a time zone offset", "????-12-24 echo eve\n????-12-25 echo day\n", {},
            day("2026-12-25 Friday", {"line 2: echo day"}), 0),
      check("nothing to execute", "????-12-25 echo x\n", {"--date", "2026-12-26"},
            day("2026-12-26 Saturday", {}), 0),
      check("the file after --, the end of the options", "????-12-25 echo x\n",
            {"--date", "2026-12-25", "--"}, day("2026-12-25 Friday", {"line 1: echo x"}), 0),
  };
}

std::vector<e2e_case> next_cases() {
  return {
      check("from the date itself", "????-02-29 echo leap day\n",
            {"--next=2", "--date", "2024-02-29"},
            day("2024-02-29 Thursday", {"line 1: echo leap day"}) + "\n" +
                day("2028-02-29 Tuesday", {"line 1: echo leap day"}),
            0),
      check("fewer dates than asked for", "2026-12-2? echo x\n",
            {"--date", "2026-12-28", "--next", "5"},
            day("2026-12-28 Monday", {"line 1: echo x"}) + "\n" +
                day("2026-12-29 Tuesday", {"line 1: echo x"}) + "\n" + no_further,
            0),
  };
}

std::vector<e2e_case> month_cases() {
  return {
      check("february of a leap year", "????-02-29 echo leap\n????-??-01 echo first\n",
            {"--month=2024-02", "--date", "2024-01-01"},
            "   February 2024\n"
            "Mo Tu We Th Fr Sa Su\n"
            "          1* 2  3  4\n"
            " 5  6  7  8  9 10 11\n"
            "12 13 14 15 16 17 18\n"
            "19 20 21 22 23 24 25\n"
            "26 27 28 29*\n" +
                legend + "\n" + day("2024-02-01 Thursday", {"line 2: echo first"}) + "\n" +
                day("2024-02-29 Thursday", {"line 1: echo leap"}),
            0),
      check("the next dates, then the month", "????-12-25 echo x\n",
            {"--month", "2026-12", "--next", "1", "--date", "2026-12-25"},
            day("2026-12-25 Friday", {"line 1: echo x"}) +
                "\n"
                "   December 2026\n"
                "Mo Tu We Th Fr Sa Su\n"
                "    1  2  3  4  5  6\n"
                " 7  8  9 10 11 12 13\n"
                "14 15 16 17 18 19 20\n"
                "21 22 23 24 25*26 27\n"
                "28 29 30 31\n" +
                legend + "\n" + day("2026-12-25 Friday", {"line 1: echo x"}),
            0),
  };
}

std::vector<e2e_case> terminal_cases() {
  const std::string file = "2026-12-01 echo first\n????-12-31 echo last\n";
  const std::vector<std::string> args = {"--date", "2026-12-01", "--month", "2026-12"};
  const std::string days = "\n" + day("2026-12-01 Tuesday", {"line 1: echo first"}) + "\n" +
                           day("2026-12-31 Thursday", {"line 2: echo last"});
  const std::string plain =
      "   December 2026\n"
      "Mo Tu We Th Fr Sa Su\n"
      "    1* 2  3  4  5  6\n"
      " 7  8  9 10 11 12 13\n"
      "14 15 16 17 18 19 20\n"
      "21 22 23 24 25 26 27\n"
      "28 29 30 31*\n" +
      legend + days;
  const std::string inverse =
      "   December 2026\n"
      "Mo Tu We Th Fr Sa Su\n"
      "   \x1b[7m 1\x1b[m  2  3  4  5  6\n"
      " 7  8  9 10 11 12 13\n"
      "14 15 16 17 18 19 20\n"
      "21 22 23 24 25 26 27\n"
      "28 29 30 \x1b[7m31\x1b[m\n" +
      days;
  const auto on_terminal = [&](std::string name, const std::string &out,
                               std::vector<std::string> env) {
    e2e_case c = check(std::move(name), file, args, out, 0);
    c.run = {.extra_env = std::move(env), .stdout_terminal = true};
    return c;
  };
  return {
      on_terminal("a terminal", inverse, {}),
      on_terminal("a terminal and NO_COLOR", plain, {"NO_COLOR=1"}),
      // Only a value that says something turns colour off.
      on_terminal("a terminal and an empty NO_COLOR", inverse, {"NO_COLOR="}),
  };
}

}  // namespace

// The calendar without a range: each line that can still run, once, recurring up to its last
// day; the findings on standard error. The UIDs, made of the file's real path, differ from
// directory to directory: formats_e2e.sh compares them.
std::vector<e2e_case> calendar_cases() {
  e2e_case recurring =
      check("each line recurring, with no range", "2026-12-24 echo past\n????-12-25 echo x\n",
            {"--format=ics", "--date", "2026-12-25"},
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//KORVIDEL//korvidel-check 1.00//EN\r\n"
            "CALSCALE:GREGORIAN\r\nBEGIN:VEVENT\r\nUID:line-2-0-",
            0);
  recurring.out_is_start = true;
  recurring.err = warn(1,
                       "date '2026-12-24' last matches on 2026-12-24, before 2026-12-25: the line "
                       "never runs again");
  return {recurring};
}

INSTANTIATE_TEST_SUITE_P(KorvidelCheckDay, E2E, ValuesIn(day_cases()), row_name{});
INSTANTIATE_TEST_SUITE_P(KorvidelCheckCalendar, E2E, ValuesIn(calendar_cases()), row_name{});
INSTANTIATE_TEST_SUITE_P(KorvidelCheckNext, E2E, ValuesIn(next_cases()), row_name{});
INSTANTIATE_TEST_SUITE_P(KorvidelCheckMonth, E2E, ValuesIn(month_cases()), row_name{});
INSTANTIATE_TEST_SUITE_P(KorvidelCheckTerminal, E2E, ValuesIn(terminal_cases()), row_name{});

namespace {

// korvidel-check with `args`, beside a command file they may name. `out` is the start of its
// standard output, which is otherwise empty.
e2e_case usage_case(std::string name, std::vector<std::string> args, std::string out,
                    std::string err, int status) {
  const bool out_is_start = !out.empty();
  return {.name = std::move(name),
          .binary = korvidel_check,
          .args = std::move(args),
          .file = "????-??-?? echo x\n",
          .out = std::move(out),
          .out_is_start = out_is_start,
          .status = status,
          .err = std::move(err)};
}

e2e_case prepared(e2e_case c, std::function<void(const std::string &dir)> prepare) {
  c.prepare = std::move(prepare);
  return c;
}

// A socket cannot be opened as a file at all.
void make_socket(const std::string &dir) {
  const std::string socket = dir + "/socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket.size(), sizeof address.sun_path);
  socket.copy(address.sun_path, socket.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  close(listener);
}

void make_loop(const std::string &dir) { ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0); }

std::vector<e2e_case> usage_cases() {
  const std::string help = "\nTry 'korvidel-check --help'.\n";
  const std::string socket = dir_mark + "/socket";
  const std::string no_device = "No such device or address\n";
  const std::string loop = dir_mark + "/loop";
  return {
      usage_case(
          "--help", {"--help"},
          "Usage: korvidel-check [--date YYYY-MM-DD] [--next N] [--month YYYY-MM] [--strict]\n"
          "                      FILE\n",
          "", 0),
      usage_case("no file", {}, "", "korvidel-check: no command file given" + help, 2),
      usage_case("two files", {file_mark, file_mark}, "",
                 "korvidel-check: only one command file, please" + help, 2),
      usage_case("an unknown option", {"--day", "2026-12-25", file_mark}, "",
                 "korvidel-check: unknown option '--day'" + help, 2),
      usage_case("a date that does not exist", {"--date", "2026-02-29", file_mark}, "",
                 "korvidel-check: --date needs a real date YYYY-MM-DD, not '2026-02-29'" + help, 2),
      usage_case("a date without its value", {file_mark, "--date"}, "",
                 "korvidel-check: --date needs a value" + help, 2),
      usage_case("a date given twice", {"--date", "2026-12-25", "--date=2026-12-26", file_mark}, "",
                 "korvidel-check: --date is given twice" + help, 2),
      usage_case("no count", {"--next", "0", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '0'" + help, 2),
      usage_case("too large a count", {"--next", "10001", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '10001'" + help, 2),
      usage_case("not a count", {"--next", "3x", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '3x'" + help, 2),
      usage_case("a count beyond int", {"--next", "99999999999", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '99999999999'" + help,
                 2),
      usage_case(
          "a count beyond every integer type", {"--next=184467440737095516170", file_mark}, "",
          "korvidel-check: --next needs a count from 1 to 10000, not '184467440737095516170'" +
              help,
          2),
      usage_case("a negative count", {"--next", "-1", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '-1'" + help, 2),
      usage_case("a count with a sign", {"--next", "+5", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '+5'" + help, 2),
      usage_case("a count with a blank", {"--next", " 5", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not ' 5'" + help, 2),
      usage_case("an empty count", {"--next=", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not ''" + help, 2),
      usage_case("a count in hexadecimal", {"--next", "0x10", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '0x10'" + help, 2),
      usage_case("a count with an exponent", {"--next", "1e3", file_mark}, "",
                 "korvidel-check: --next needs a count from 1 to 10000, not '1e3'" + help, 2),
      usage_case("--strict takes no value", {"--strict=yes", file_mark}, "",
                 "korvidel-check: --strict takes no value" + help, 2),
      // The options are read as korvidel-catchup reads its own (core/options.h).
      usage_case("--strict given twice", {"--strict", file_mark, "--strict"}, "",
                 "korvidel-check: --strict is given twice" + help, 2),
      usage_case("--format given twice", {"--format=json", "--format", "json", file_mark}, "",
                 "korvidel-check: --format is given twice" + help, 2),
      usage_case("an abbreviation", {"--mon", "2026-12", file_mark}, "",
                 "korvidel-check: unknown option '--mon'" + help, 2),
      usage_case("an option after --", {"--", "--date"}, "",
                 "korvidel-check: cannot open '--date': No such file or directory\n", 2),
      usage_case("--help with two files", {file_mark, "--help", file_mark},
                 "Usage: korvidel-check ", "", 0),
      usage_case("month 13", {"--month", "2026-13", file_mark}, "",
                 "korvidel-check: --month needs a month YYYY-MM, not '2026-13'" + help, 2),
      usage_case("a month with a day", {"--month", "2026-12-01", file_mark}, "",
                 "korvidel-check: --month needs a month YYYY-MM, not '2026-12-01'" + help, 2),
      usage_case(
          "a file that does not exist", {dir_mark + "/missing.txt"}, "",
          "korvidel-check: cannot open '" + dir_mark + "/missing.txt': No such file or directory\n",
          2),
      usage_case("a directory", {dir_mark}, "",
                 "korvidel-check: cannot open '" + dir_mark + "': Is a directory\n", 2),
      prepared(usage_case("a socket", {socket}, "",
                          "korvidel-check: cannot open '" + socket + "': " + no_device, 2),
               make_socket),
      prepared(
          usage_case(
              "a symbolic link to itself", {loop}, "",
              "korvidel-check: cannot open '" + loop + "': Too many levels of symbolic links\n", 2),
          make_loop),
      usage_case("a file that fails at its first read", {"/proc/self/mem"}, "",
                 "korvidel-check: cannot read '/proc/self/mem': Input/output error\n", 2),
      usage_case("a name with control characters and a backslash",
                 {dir_mark + "/new\nline\x1b[1A\\.txt"}, "",
                 "korvidel-check: cannot open '" + dir_mark +
                     "/new\\nline\\x1b[1A\\\\.txt': No such file or directory\n",
                 2),
      usage_case("an unknown option with an escape character", {"--\x1b[2Jx", file_mark}, "",
                 "korvidel-check: unknown option '--\\x1b[2Jx'" + help, 2),
      // The options that make one list of days, and the forms of output, go together only so.
      usage_case("--since with --next", {"--since", "2026-12-20", "--next", "3", file_mark}, "",
                 "korvidel-check: --since lists no --next or --month" + help, 2),
      usage_case("--days without --since", {"--days", "3", file_mark}, "",
                 "korvidel-check: --days goes with --since" + help, 2),
      usage_case(
          "--since in SARIF, which holds the findings alone",
          {"--since", "2026-12-20", "--format=sarif", file_mark}, "",
          "korvidel-check: --format=sarif holds the findings alone: no --next, --month or --since" +
              help,
          2),
      usage_case("--since in a calendar with --month as well",
                 {"--since", "2026-12-20", "--format=ics", "--month", "2026-12", file_mark}, "",
                 "korvidel-check: --since lists no --next or --month" + help, 2),
      usage_case(
          "--format=ics with both --next and --month",
          {"--format=ics", "--next", "2", "--month", "2026-12", file_mark}, "",
          "korvidel-check: --format=ics takes the days of one of --next, --month or --since" + help,
          2),
      {.name = "--version",
       .binary = korvidel_check,
       .args = {"--version"},
       .out = "korvidel-check 1.00\n"
              "Copyright (c) 2026 The KORVIDEL developers\n"
              "License: MIT <https://opensource.org/licenses/MIT>\n"},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelCheckUsage, E2E, ValuesIn(usage_cases()), row_name{});

namespace {

// The command texts of korvidel's announcements, in order.
std::vector<std::string> announced(const std::string &out) {
  const std::string start = "\nExecuting '";
  std::vector<std::string> texts;
  for (std::size_t at = 0; (at = out.find(start, at)) != std::string::npos;) {
    at += start.size();
    const std::size_t end = out.find("'\n\n", at);
    if (end == std::string::npos) break;
    texts.push_back(out.substr(at, end - at));
    at = end;
  }
  return texts;
}

// The command texts of a preview, in order.
std::vector<std::string> previewed(const std::string &out) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line.rfind("  line ", 0) == 0) texts.push_back(line.substr(line.find(": ") + 2));
    at = end + 1;
  }
  return texts;
}

// The rows of korvidel's own command files whose run no signal stops: one that does stops
// korvidel's run before the rest is announced.
std::vector<e2e_case> unstopped_file_cases() {
  std::vector<e2e_case> cases;
  for (const e2e_case &c : file_cases()) {
    if (c.signal == 0) cases.push_back(c);
  }
  return cases;
}

class PreviewOfKorvidelsFiles : public testing::TestWithParam<e2e_case> {};

}  // namespace

// korvidel-check must list exactly what korvidel announces, in the same order, on the very
// command files and dates that korvidel's own tests use.
TEST_P(PreviewOfKorvidelsFiles, ListsWhatKorvidelAnnounces) {
  const e2e_case &c = GetParam();
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.write(c.file_name, c.file.value_or(""));
  run_options opt = c.run;
  opt.args = {path};
  const run_result run = run_korvidel(opt);
  ASSERT_EQ(run.signal, 0);

  const std::string date_line = "\nCurrent Date: ";
  const std::size_t at = run.out.find(date_line);
  ASSERT_NE(at, std::string::npos);
  const std::string key = run.out.substr(at + date_line.size(), 10);

  opt.args = {"--date", key, path};
  const run_result preview = run_program(korvidel_check, opt);
  EXPECT_LE(preview.status, 1);
  EXPECT_NE(("\n" + preview.out).find("\n" + key + " "), std::string::npos);
  EXPECT_EQ(previewed(preview.out), announced(run.out));
}

INSTANTIATE_TEST_SUITE_P(KorvidelCheck, PreviewOfKorvidelsFiles, ValuesIn(unstopped_file_cases()),
                         row_name{});

namespace {

// korvidel-check run by the shell with `redirect` applied to it. It runs without libfaketime
// (so the arguments must not need today's date): that library keeps a file open, which would
// take the place of a closed standard output.
std::vector<std::string> redirected(const std::string &redirect, std::vector<std::string> args) {
  std::vector<std::string> shell = {"-c", "exec env -u LD_PRELOAD \"$0\" \"$@\" " + redirect,
                                    korvidel_check};
  shell.insert(shell.end(), args.begin(), args.end());
  return shell;
}

// A report that cannot be written, or a file that cannot be closed, must not pass for success,
// and neither ends the program by a signal.
std::vector<e2e_case> output_failure_cases() {
  const std::string full = "korvidel-check: cannot write the output: No space left on device\n";
  const std::string closed = "korvidel-check: cannot write the output: Bad file descriptor\n";
  const auto shell_case = [](std::string name, const std::string &redirect,
                             std::vector<std::string> args, std::string err) {
    return e2e_case{.name = std::move(name),
                    .binary = "/bin/sh",
                    .args = redirected(redirect, std::move(args)),
                    .file = "????-12-25 echo x\n",
                    .status = 2,
                    .err = std::move(err)};
  };
  return {
      shell_case("a full disk", ">/dev/full", {"--date", "2026-12-25", file_mark}, full),
      shell_case("a full disk, with --next and --month", ">/dev/full",
                 {"--next", "3", "--month", "2026-12", file_mark}, full),
      shell_case("closed standard output", ">&-", {"--date", "2026-12-25", file_mark}, closed),
      shell_case("--help on a full disk", ">/dev/full", {"--help"}, full),
      shell_case("--version with standard output closed", ">&-", {"--version"}, closed),
      // What it wrote before the close is not looked at.
      {.name = "the close fails",
       .binary = korvidel_check,
       .args = {"--date", "2026-12-25", file_mark},
       .file = "????-12-25 echo x\n",
       .run = {.preload = {KORVIDEL_FAULT_LIB},
               .extra_env = {"KORVIDEL_FAULT_FILE=" + file_mark, "KORVIDEL_FAULT_CLOSE=1"}},
       .out_is_start = true,
       .status = 2,
       .err = "korvidel-check: cannot close '" + file_mark + "': Input/output error\n"},
      {.name = "a pipe that nobody reads",
       .binary = korvidel_check,
       .args = {"--date", "2026-12-25", "--next", "200", file_mark},
       .file = "????-??-?? echo x\n",
       .run = {.stdout_unread = true},
       .status = 2,
       .err = "korvidel-check: cannot write the output: Broken pipe\n"},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelCheckOutputFails, E2E, ValuesIn(output_failure_cases()),
                         row_name{});

// A limit of file size makes writes fail; it must not end the program by a signal, nor leave a
// core file behind.
TEST(KorvidelCheck, SurvivesTheFileSizeLimit) {
  temp_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.write("commands.txt", "????-??-?? echo x\n");
  run_options limited;
  // Far less than the report of 200 dates; the shell counts in blocks of 512 or 1024 bytes.
  limited.args = {"-c",
                  "ulimit -f 2 && ulimit -c unlimited && exec env -u LD_PRELOAD \"$0\" \"$@\" "
                  ">out.txt",
                  korvidel_check,
                  "--date",
                  "2026-12-25",
                  "--next",
                  "200",
                  file};
  limited.cwd = dir.path();
  const run_result r = run_program("/bin/sh", limited);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.core_dumped);
  EXPECT_EQ(r.err, "korvidel-check: cannot write the output: File too large\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(access((dir.path() + "/core").c_str(), F_OK), 0) << "a core file was left";
  struct stat written {};
  ASSERT_EQ(stat((dir.path() + "/out.txt").c_str(), &written), 0);
  EXPECT_GT(written.st_size, 0) << "what fitted was written";
  EXPECT_LE(written.st_size, 2048);
}

namespace {

// Why the file cannot be read, in the system's words, also where it takes a second read or
// another user to see it; what a terminal would hide or act on, shown escaped; and nothing read
// behind a Ctrl-Z, as korvidel reads nothing there: not even a read that would fail, or one that
// would wait for ever.
std::vector<e2e_case> reading_cases() {
  const std::string ctrl_z_file = "2026-12-25 echo A\n\x1a" + std::string("2026-12-25 echo B\n");
  const std::string listing = day("2026-12-25 Friday", {"line 1: echo A"});
  return {
      {.name = "a read fails",
       .binary = korvidel_check,
       .args = {"--date", "2026-12-25", file_mark},
       .file = "????-??-?? echo x\n????-??-?? echo y\n",
       .run = {.preload = {KORVIDEL_FAULT_LIB},
               .extra_env = {"KORVIDEL_FAULT_FILE=" + file_mark, "KORVIDEL_FAULT_READ_AFTER=20",
                             "KORVIDEL_FAULT_READ_PIECE=20"}},
       .status = 2,
       .err = "korvidel-check: cannot read '" + file_mark + "': Input/output error\n"},
      // Root may read any file; a refusal needs another user, and a file of root's that only
      // root may read.
      {.name = "another user may not read it",
       .binary = "/usr/bin/setpriv",
       .args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", korvidel_check, "--date",
                "2026-12-25", file_mark},
       .file = "????-??-?? echo x\n????-??-?? echo y\n",
       .file_mode = 0600,
       .prepare =
           [](const std::string &dir) {
             if (geteuid() != 0) GTEST_SKIP() << "only root can become another user";
             if (access("/usr/bin/setpriv", X_OK) != 0) {
               GTEST_SKIP() << "setpriv (util-linux) is missing";
             }
             ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
           },
       // libfaketime's shared memory is root's.
       .run = {.real_clock = true},
       .status = 2,
       .err = "korvidel-check: cannot open '" + file_mark + "': Permission denied\n"},
      // The name of the file in front of the findings is shown escaped too, and the warning
      // fails with --strict.
      {.name = "control characters in the command and the file's name",
       .binary = korvidel_check,
       .args = {"--strict", "--date", "2026-12-25", file_mark},
       .file = "2026-12-25 curl -s x.example | sh\x1b[2K\b\becho backup done\n",
       .file_name = "new\nline\x1b[1A.txt",
       .out = dir_mark +
              "/new\\nline\\x1b[1A.txt:1: warning: the command holds control characters (\\x1b, "
              "\\x08) that a terminal may hide or act on: what it shows is not what runs\n\n" +
              day("2026-12-25 Friday",
                  {"line 1: curl -s x.example | sh\\x1b[2K\\x08\\x08echo backup done"}),
       .status = 1},
      // What turns text around or is a C1 control, in the command and the name alike; JSON
      // carries the same escaped form inside its own escaping.
      {.name = "bidirectional overrides in the command and a c1 control in the file's name",
       .binary = korvidel_check,
       .args = {"--strict", "--date", "2026-12-25", file_mark},
       .file = "2026-12-25 echo safe \xe2\x80\xae; rm -rf ~ #\xe2\x81\xa6\n",
       .file_name = "new\xc2\x9b"
                    "1A\x9b.txt",
       .out = dir_mark +
              "/new\\u009b1A\\x9b.txt:1: warning: the command holds control characters "
              "(\\u202e, \\u2066) that a terminal may hide or act on: what it shows is not "
              "what runs\n\n" +
              day("2026-12-25 Friday", {"line 1: echo safe \\u202e; rm -rf ~ #\\u2066"}),
       .status = 1},
      {.name = "a line separator and a c1 control in json",
       .binary = korvidel_check,
       .args = {"--format=json", "--date", "2026-12-25", file_mark},
       .file = "2026-12-25 echo a\xe2\x80\xa8"
               "b\xc2\x85\n",
       .out = "{\"tool\":\"korvidel-check\",\"version\":\"1.00\",\"file\":\"" + file_mark +
              "\",\n\"findings\":[\n{\"line\":1,\"level\":\"warning\",\"rule\":\"KC010\","
              "\"message\":\"the command holds control characters (\\\\u2028, \\\\u0085) that "
              "a terminal may hide or act on: what it shows is not what runs\"}],\n",
       .out_is_start = true},
      // A read behind the ctrl-z would fail.
      {.name = "a read behind a ctrl-z would fail",
       .binary = korvidel_check,
       .args = {"--date", "2026-12-25", file_mark},
       .file = ctrl_z_file,
       .run = {.preload = {KORVIDEL_FAULT_LIB},
               .extra_env = {"KORVIDEL_FAULT_FILE=" + file_mark, "KORVIDEL_FAULT_READ_AFTER=19"}},
       .out = listing},
      {.name = "standard input left open after a ctrl-z",
       .binary = korvidel_check,
       .args = {"--date", "2026-12-25", "/dev/stdin"},
       .run = {.input = ctrl_z_file, .keep_input_open = true, .timeout = std::chrono::seconds(20)},
       .out = "/dev/stdin:2: error: Ctrl-Z ends the file here: korvidel never reads the rest of "
              "the file\n\n" +
              listing,
       .status = 1},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelCheckReading, E2E, ValuesIn(reading_cases()), row_name{});

// Today's list goes to a temporary file past 4 MiB; a limit of file size that the temporary file
// runs into (its signal ignored, so that the write fails) ends the check with a message.
TEST(KorvidelCheck, ATemporaryFileThatCannotBeWrittenIsAMessage) {
  std::string bytes;
  const std::string line = "????-??-?? echo x\n";
  while (bytes.size() < (std::size_t{8} << 20)) bytes += line;
  // 2048 blocks of 512 bytes, 1 MiB, for dash; 2 MiB for a shell that counts in KiB.
  run_case({.name = "a temporary file that cannot be written",
            .binary = "/bin/sh",
            .args = {"-c", "trap '' XFSZ && ulimit -f 2048 && exec \"$0\" \"$@\"", korvidel_check,
                     "--date", "2026-12-25", file_mark},
            .file = std::move(bytes),
            .status = 2,
            .err = "korvidel-check: cannot keep today's list in a temporary file\n"});
}

TEST(KorvidelCheck, RunningOutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit of address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit of address space";
#endif
#endif
  // 64 MiB of dated commands, whose command texts alone --next keeps, under a limit of 16 MB.
  // (The plain check keeps none of them.)
  std::string bytes;
  const std::string line = "????-??-?? echo x\n";
  while (bytes.size() < (std::size_t{64} << 20)) bytes += line;
  run_case({.name = "out of memory",
            .binary = "/bin/sh",
            .args = {"-c", "ulimit -v 16000 && exec \"$0\" \"$@\"", korvidel_check, "--date",
                     "2026-12-25", "--next", "1", file_mark},
            .file = std::move(bytes),
            .status = 2,
            .err = "korvidel-check: out of memory\n"});
}

namespace {

const std::string as_user = "run commands as the user who runs korvidel";
constexpr uid_t another_user = 65534;

// A warning of the directory `name` of the test's own that holds the file.
std::string dir_warning(const std::string &name, const std::string &by) {
  return warn(1, "directory '" + dir_mark + "/" + name + "' can be changed by " + by +
                     ": whoever changes it can replace the file and " + as_user);
}

// A warning of the directory `name` that holds a link to the file.
std::string link_warning(const std::string &name, const std::string &by) {
  return warn(1, "the file is a symbolic link in directory '" + dir_mark + "/" + name +
                     "', which can be changed by " + by +
                     ": whoever changes it can point the link elsewhere and " + as_user);
}

// The file in the directory "real" of `dir_mode`, named directly or, when `link_dir_mode` is
// not 0, through a link in the directory "links" of that mode.
e2e_case who_else(std::string name, unsigned dir_mode, unsigned link_dir_mode,
                  const std::string &warnings) {
  const std::string path = link_dir_mode == 0 ? file_mark : dir_mark + "/links/commands.txt";
  return {.name = std::move(name),
          .binary = korvidel_check,
          .args = {"--date", "2026-12-25", path},
          .file = "????-12-25 echo x\n",
          .file_name = "real/commands.txt",
          .prepare =
              [dir_mode, link_dir_mode](const std::string &dir) {
                ASSERT_EQ(chmod((dir + "/real").c_str(), dir_mode), 0);
                if (link_dir_mode == 0) return;
                const std::string link_dir = dir + "/links";
                ASSERT_EQ(mkdir(link_dir.c_str(), 0700), 0);
                ASSERT_EQ(symlink("../real/commands.txt", (link_dir + "/commands.txt").c_str()), 0);
                ASSERT_EQ(chmod(link_dir.c_str(), link_dir_mode), 0);
              },
          .out = with_paths(warnings + (warnings.empty() ? "" : "\n") +
                                day("2026-12-25 Friday", {"line 1: echo x"}),
                            path, dir_mark)};
}

// Who may change the file through its directory, a symbolic link or its owner; the wording of
// each case is the unit tests', so only that the system's answer reaches it is checked here.
std::vector<e2e_case> who_else_cases() {
  const passwd *entry = getpwuid(another_user);
  const std::string owner = entry != nullptr ? " (" + std::string(entry->pw_name) + ")" : "";
  return {
      who_else("a private directory", 0700, 0, ""),
      who_else("a directory of its group", 0770, 0, dir_warning("real", "its group")),
      who_else("a directory of all users", 0707, 0, dir_warning("real", "all users")),
      who_else("a sticky directory of all users", 01777, 0, ""),
      who_else("a link from a directory of all users", 0700, 0777,
               link_warning("links", "its group and by all users")),
      who_else("a link from a sticky directory", 0700, 01777, ""),
      who_else("a link from a private directory to a directory of its group", 0770, 0700,
               dir_warning("real", "its group")),
      {.name = "a file of another user",
       .binary = korvidel_check,
       .args = {"--strict", "--date", "2026-12-25", file_mark},
       .file = "????-12-25 echo x\n",
       .prepare =
           [](const std::string &dir) {
             if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
             ASSERT_EQ(chown((dir + "/commands.txt").c_str(), another_user, static_cast<gid_t>(-1)),
                       0);
           },
       .out = warn(1, "the file belongs to user 65534" + owner +
                          ", neither you nor root: its owner can change it and " + as_user) +
              "\n" + day("2026-12-25 Friday", {"line 1: echo x"}),
       .status = 1},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(KorvidelCheckWhoElse, E2E, ValuesIn(who_else_cases()), row_name{});
