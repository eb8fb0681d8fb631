// The schedule of korvidel-check's --next and --month against what korvidel announces on each
// single day, as commands_on decides it line by line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "check_test_support.h"

using namespace check_test;

namespace {

command_lines lines_of(const std::string &file) {
  memory_source source(file, chunk);
  return read_command_file(source, christmas).lines;
}

std::string date_text(civil_date date) { return datekey(date).c_str(); }

// A date with its commands as one line of text each, for readable failures.
std::vector<std::string> listing(civil_date date, const std::vector<day_command> &commands) {
  std::vector<std::string> out = {date_text(date)};
  for (const day_command &c : commands) {
    out.push_back(std::to_string(c.line) + (c.refused ? " refused: " : ": ") +
                  std::string(c.command));
  }
  return out;
}

// Every day from `from` to `upto` on which commands_on lists something.
std::vector<std::vector<std::string>> day_by_day(const command_lines &lines, civil_date from,
                                                 civil_date upto) {
  std::vector<std::vector<std::string>> out;
  for (std::optional<civil_date> d = from; d && *d <= upto; d = next_day(*d)) {
    const std::vector<day_command> commands = commands_on(lines, *d);
    if (!commands.empty()) out.push_back(listing(*d, commands));
  }
  return out;
}

// The schedule's dates up to `upto`, or all of them.
std::vector<std::vector<std::string>> scheduled(const command_lines &lines, civil_date from,
                                                civil_date upto = last_key_date) {
  command_schedule schedule(lines, from);
  std::vector<std::vector<std::string>> out;
  for (std::optional<scheduled_day> day = schedule.next(); day && day->date <= upto;
       day = schedule.next()) {
    out.push_back(listing(day->date, schedule.commands(*day)));
  }
  return out;
}

}  // namespace

// Lines of one field apart in the file, fields that share dates, a cut line, a leap day, month
// ends and lines that are never listed, over more than two years.
TEST(CheckSchedule, ListsWhatEachDayAnnounces) {
  const command_lines lines = lines_of(
      "????-12-2? echo late december\n"
      "2026-12-25 echo christmas\n"
      "; ????-12-25 echo comment\n"
      "????-02-29 echo leap day\n"
      "????-12-2? echo late december again\n"
      "2026-12-25 echo " +
      xs(300) +
      "\n"
      "????-??-31 echo month end\n"
      "2027-01-01\n"
      "2026/12/25 echo never\n"
      "????-?1-01 echo first of some months\n"
      "2027-??-?? echo every day of 2027\n"
      "????-12-2? echo late december, third\n");
  const civil_date from{2026, 12, 20};
  const civil_date upto{2029, 3, 31};
  const std::vector<std::vector<std::string>> expected = day_by_day(lines, from, upto);
  // Every day of 2027 and more.
  ASSERT_GT(expected.size(), 365U);
  EXPECT_EQ(scheduled(lines, from, upto), expected);
}

TEST(CheckSchedule, EndsWhereTheDatesEnd) {
  struct {
    const char *name;
    std::string file;
    civil_date from;
    std::vector<std::vector<std::string>> expected;
  } const cases[] = {
      {"no lines", "; nothing\n", christmas, {}},
      {"the last date a key can show",
       "9999-12-3? echo x\n9999-12-30 echo y\n",
       {9999, 12, 30},
       {{"9999-12-30", "1: echo x", "2: echo y"}, {"9999-12-31", "1: echo x"}}},
      {"a field whose dates run out",
       "2026-12-2? echo x\n",
       {2026, 12, 28},
       {{"2026-12-28", "1: echo x"}, {"2026-12-29", "1: echo x"}}},
      {"only dates before the first", "2020-01-01 echo x\n????-12-24 echo y\n", {9999, 12, 25}, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(scheduled(lines_of(c.file), c.from), c.expected) << c.name;
}
