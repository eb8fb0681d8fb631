#include "core/lines.h"

#include <gtest/gtest.h>

#include <string>

using namespace korvidel;
using namespace std::string_literals;

TEST(LineTest, MatchesWildcardsOnlyInTheLine) {
  const std::string_view key = "1989-05-01";
  struct {
    std::string line;
    int matches;
  } const cases[] = {
      {"1989-05-01 X\n", 1},
      {"????-??-?? X\n", 1},
      {"????-05-01 X\n", 1},
      {"198?-??-01 X\n", 1},
      {"1989?05?01 X\n", 1},
      {"1989-05-01", 1},
      {"1989-05-01X", 1},
      {"??????????", 1},
      {"1989/05/01 X\n", 0},
      {"1989-05-02 X\n", 0},
      {"89-05-01 X\n", 0},
      {" 1989-05-01 X\n", 0},
      {"1989-05-0\n", 0},
      {"1989-05-0", 0},
      {"", 0},
      {"\n", 0},
      {"          \n", 0},
      {"1989-05-O1 X\n", 0},
      {"1989-05\0-01 X\n"s, 0},
      {"\0"s + "989-05-01 X\n", 0},
      {"????-??-?"
       "\0"s,
       0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(linetest(key, c.line), c.matches) << '"' << c.line << '"';
  }
  // The key is never a pattern: a "?" in it is only itself.
  EXPECT_EQ(linetest("????-??-??", "1989-05-01 X\n"), 0);
}

TEST(LineCmd, TakesTheTextAfterTheDateAndItsSpaces) {
  struct {
    std::string line;
    std::string text;
  } const cases[] = {
      {"1989-05-01 ECHO HELLO\n", "ECHO HELLO"},
      {"1989-05-01ECHO\n", "ECHO"},
      {"1989-05-01     ECHO  A  \n", "ECHO  A  "},
      {"1989-05-01 \tX\n", "\tX"},
      {"1989-05-01 X", "X"},
      {"1989-05-01\n", ""},
      {"1989-05-01", ""},
      {"1989-05-01     \n", ""},
      {"1989-05-01      ", ""},
      {"1989-05-01 X\0ABC\n"s, "X"},
      {"1989-05-01 \0ABC\n"s, ""},
      {"abcdefghijrest\n", "rest"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(linecmd(c.line), c.text) << '"' << c.line << '"';
  }

  const std::string longest = "1989-05-01" + std::string(max_command_text, 'x');
  EXPECT_EQ(linecmd(longest).size(), max_command_text);
}

TEST(LinePlan, DecidesWhatTheDriverDoesWithALine) {
  const std::string_view key = "1989-05-01";
  struct {
    std::string text;
    bool cut;
    line_plan plan;
    std::string command;
  } const cases[] = {
      {";1989-05-01 X\n", false, line_plan::skip, ""},
      {"\n", false, line_plan::skip, ""},
      {"1989-05-02 X\n", false, line_plan::no_match, ""},
      {" 1989-05-01 X\n", false, line_plan::no_match, ""},
      {"   \n", false, line_plan::no_match, ""},
      {"1989-05-01\n", false, line_plan::no_command, ""},
      {"1989-05-01   \n", false, line_plan::no_command, ""},
      {"1989-05-01 \0X\n"s, false, line_plan::no_command, ""},
      {"1989-05-01 X\n", false, line_plan::run, "X"},
      {"1989?05?01\tX\n", false, line_plan::run, "\tX"},
      {"1989-05-01 " + std::string(244, 'x'), true, line_plan::refuse, std::string(244, 'x')},
      // A cut comment or a cut line of another date stays what its first piece is.
      {";" + std::string(254, 'x'), true, line_plan::skip, ""},
      {"1989-05-02 " + std::string(244, 'x'), true, line_plan::no_match, ""},
      // A command behind the first 255 characters is unseen, not absent.
      {"1989-05-01" + std::string(245, ' '), true, line_plan::refuse, ""},
      // A NUL among the characters read ends the text of a cut line as of any other: what it
      // ends is whole, and the unseen rest is ignored.
      {"1989-05-01 echo X\0"s + std::string(237, 'x'), true, line_plan::run, "echo X"},
      {"1989-05-01 " + std::string(243, 'x') + "\0"s, true, line_plan::run, std::string(243, 'x')},
      {"1989-05-01\0"s + std::string(244, 'x'), true, line_plan::no_command, ""},
      {"1989-05-01   \0"s + std::string(241, 'x'), true, line_plan::no_command, ""},
      // Nor does it make a line of another date match, nor one with the NUL in its date field.
      {"1989-05-02 echo X\0"s + std::string(237, 'x'), true, line_plan::no_match, ""},
      {"1989-05\0-01 echo X"s + std::string(237, 'x'), true, line_plan::no_match, ""},
  };
  for (const auto &c : cases) {
    const line_read line{read_status::line, c.text, c.cut};
    const line_decision d = plan_line(key, line);
    EXPECT_EQ(d.plan, c.plan) << '"' << c.text << '"';
    EXPECT_EQ(d.command, c.command) << '"' << c.text << '"';
  }
}

// The skip rule asked without a date, and the one that plan_line applies on every date.
TEST(SkippedLine, PassesOverCommentsAndEmptyLinesWhateverTheDate) {
  const std::string xs(254, 'x');
  struct {
    std::string text;
    bool skipped;
  } const cases[] = {
      {"", true},
      {"\n", true},
      {";", true},
      {"; comment\n", true},
      {";????-??-?? echo x\n", true},
      {"\n; behind\n", true},
      {";" + xs, true},
      {" ; comment\n", false},
      {"\r\n", false},
      {"\t\n", false},
      {"????-??-?? echo x\n", false},
      {"2026-12-25\n", false},
      {"echo x\n", false},
      {"\0; x\n"s, false},
      {"\x1a\n", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(skipped_line(c.text), c.skipped) << '\'' << c.text << '\'';
    for (const bool cut : {false, true}) {
      const line_read line{read_status::line, c.text, cut};
      for (const char *key : {"2026-12-25", "0000-01-01", "9999-12-31"}) {
        EXPECT_EQ(plan_line(key, line).plan == line_plan::skip, c.skipped)
            << '\'' << c.text << "' cut " << cut << " on " << key;
      }
    }
  }
}
