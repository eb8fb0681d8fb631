// The findings of korvidel-check without the file system: of single lines, of who may change
// the file, and of whole files as the check reports them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"
#include "check_test_support.h"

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

raw_line of_length(std::uint64_t length) {
  raw_line raw = whole();
  raw.length = length;
  return raw;
}

}  // namespace

// The skip rule asked without a date must be the one that lineplan applies on every date.
TEST(CheckLint, SkipsWhatLineplanSkips) {
  const std::string lines[] = {"",
                               "\n",
                               ";",
                               "; comment\n",
                               ";????-??-?? echo x\n",
                               " ; comment\n",
                               "\r\n",
                               "\t\n",
                               "????-??-?? echo x\n",
                               "2026-12-25\n",
                               "echo x\n",
                               "\0; x\n"s,
                               "\x1a\n",
                               "\n; behind\n",
                               ";" + xs(254)};
  for (const std::string &text : lines) {
    for (const bool cut : {false, true}) {
      const line_read line{read_status::line, text, cut};
      for (const civil_date date : {christmas, first_key_date, last_key_date}) {
        EXPECT_EQ(skipped_line(text), lineplan(datekey(date).view(), line).plan == line_plan::skip)
            << '\'' << text << "' cut " << cut;
      }
    }
  }
}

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
       {error(3, "date ' 1' never matches: " + too_short)}},
      {"a blank in front of a date",
       3,
       " 2026-12-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date ' 2026-12-25' never matches: it starts with a blank; the date must begin in "
              "column 1")}},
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
                "tab is part of the command")}},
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
       {error(3, "NUL byte in column 21: korvidel ignores the rest of the line")}},
      {"a nul in the date",
       3,
       "2026\0-12-25 echo x\n"s,
       false,
       raw_line{0, 5, true, false},
       {error(3, "NUL byte in column 5, inside the date: the line never runs")}},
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
        error(3, "date '2026/12/25' never matches: '/' stands where '-' (or '?') belongs")}},
      {"a cut comment", 3, ";" + xs(254), true, of_length(1000), {}},
      {"a byte-order mark spoils line 1",
       1,
       "\xef\xbb\xbf; comment\n",
       false,
       whole(),
       {error(1,
              "the file starts with a UTF-8 byte-order mark: korvidel reads it as part of line 1, "
              "which therefore never runs")}},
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
  const dir_access safe{};
  const dir_access group_dir{true, false, false};
  const dir_access world_dir{false, true, false};
  const dir_access sticky_dir{true, true, true};
  struct {
    const char *name;
    file_access access;
    std::vector<std::string> expected;
  } const cases[] = {
      {"only the user", {true, false, false, {}, "", safe, {}}, {}},
      {"not a regular file", {false, true, true, 1000, "", world_dir, world_dir}, {}},
      {"its group",
       {true, true, false, {}, "", safe, {}},
       {"the file can be changed by its group: whoever changes it can " + as_user}},
      {"everybody",
       {true, true, true, {}, "", safe, {}},
       {"the file can be changed by its group and by all users: whoever changes it can " +
        as_user}},
      {"another owner with a name",
       {true, false, false, 1000, "alice", safe, {}},
       {"the file belongs to user 1000 (alice), neither you nor root: its owner can change it "
        "and " +
        as_user}},
      {"another owner without a name",
       {true, false, false, 4242, "", safe, {}},
       {"the file belongs to user 4242, neither you nor root: its owner can change it and " +
        as_user}},
      {"a directory of its group",
       {true, false, false, {}, "", group_dir, {}},
       {"the file's directory can be changed by its group: whoever changes it can replace the "
        "file and " +
        as_user}},
      {"a sticky directory of all users", {true, false, false, {}, "", sticky_dir, {}}, {}},
      {"a link in a directory of all users",
       {true, false, false, {}, "", safe, world_dir},
       {"the file is a symbolic link in a directory that can be changed by all users: whoever "
        "changes it can point the link elsewhere and " +
        as_user}},
      {"a link in a sticky directory", {true, false, false, {}, "", safe, sticky_dir}, {}},
      {"all at once",
       {true, false, true, 7, "", world_dir, group_dir},
       {"the file can be changed by all users: whoever changes it can " + as_user,
        "the file belongs to user 7, neither you nor root: its owner can change it and " + as_user,
        "the file's directory can be changed by all users: whoever changes it can replace the "
        "file and " +
            as_user,
        "the file is a symbolic link in a directory that can be changed by its group: whoever "
        "changes it can point the link elsewhere and " +
            as_user}},
  };
  for (const auto &c : cases) {
    std::vector<finding> expected;
    for (const std::string &text : c.expected) expected.push_back(warning(1, text));
    EXPECT_EQ(access_findings(c.access), expected) << c.name;
  }
}
