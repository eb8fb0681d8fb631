#include "datematch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

using namespace korvidel;
using namespace std::string_literals;

TEST(NumToStr, PadsCutsAndKeepsTheSignAsACharacter) {
  struct {
    int value;
    int width;
    const char *text;
  } const cases[] = {
      {1989, 4, "1989"},
      {7, 2, "07"},
      {0, 2, "00"},
      {31, 2, "31"},
      {1989, 2, "89"},
      {12345, 4, "2345"},
      {-5, 4, "00-5"},
      {-5, 1, "5"},
      {-12, 3, "-12"},
      {42, 0, ""},
      {INT_MAX, 16, "0000002147483647"},
      {INT_MIN, 16, "00000-2147483648"},
      {INT_MIN, 10, "2147483648"},
      {3, 40, "0000000000000003"},
      {3, -1, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(num_to_str(c.value, c.width).view(), c.text) << c.value << " at width " << c.width;
  }
}

class DateKeyInZone : public ::testing::Test {
 protected:
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void use_zone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  const char *env_ = std::getenv("TZ");
  bool saved_ = env_ != nullptr;
  std::string saved_tz_ = env_ != nullptr ? env_ : "";
};

TEST_F(DateKeyInZone, IsTheLocalDateOfTheInstant) {
  struct {
    const char *zone;
    std::time_t instant;
    const char *key;
  } const cases[] = {
      // 2026-12-24 12:00:00 UTC.
      {"UTC0", 1798113600, "2026-12-24"},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", 1798113600, "2026-12-25"},
      {"PST8PDT,M3.2.0,M11.1.0", 1798113600, "2026-12-24"},
      // 1989-03-05 00:30:00 UTC is still the 4th in New York.
      {"UTC0", 605061000, "1989-03-05"},
      {"EST5EDT,M4.1.0,M10.5.0", 605061000, "1989-03-04"},
      // 12345-06-07 00:00:00 UTC: a five-digit year keeps its last four digits.
      {"UTC0", 327416947200, "2345-06-07"},
  };
  for (const auto &c : cases) {
    use_zone(c.zone);
    EXPECT_EQ(datekey(c.instant).view(), c.key) << c.zone << " at " << c.instant;
    EXPECT_EQ(std::string(datekey(c.instant).c_str()), c.key);
  }
}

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
  };
  for (const auto &c : cases) {
    const line_read line{read_status::line, c.text, c.cut};
    const line_decision d = lineplan(key, line);
    EXPECT_EQ(d.plan, c.plan) << '"' << c.text << '"';
    EXPECT_EQ(d.command, c.command) << '"' << c.text << '"';
  }
}
