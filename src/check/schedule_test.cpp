// The schedule of korvidel-check's --next and --month against what korvidel announces on each
// single day, as commands_on decides it line by line.

#include "schedule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "check_test_support.h"
#include "command_lines.h"
#include "reading.h"
#include "report.h"
#include "text.h"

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

namespace {

// --next as each day alone lists it: print_day of commands_on.
std::string next_day_by_day(const command_lines &lines, civil_date from, int count) {
  string_output out;
  command_schedule schedule(lines, from);
  for (int shown = 0; shown < count; ++shown) {
    const std::optional<scheduled_day> day = schedule.next();
    if (shown > 0) out.write("\n");
    if (!day) {
      out.write(no_further);
      break;
    }
    print_day(out, day->date, commands_on(lines, day->date));
  }
  return out.text();
}

}  // namespace

// print_next gathers days for one pass over the lines until their listings would take a few
// MiB; a day whose listing alone is larger gets a pass of its own. Both must list what each day
// announces, in file order, whichever way the days fall.
TEST(CheckSchedule, ListsDaysGatheredOrAlone) {
  std::string small;  // a line for each of 400 days, and one pattern among them
  for (int i = 0; i < 400; ++i) {
    const civil_date d{2027 + i / 336, 1 + i / 28 % 12, 1 + i % 28};
    small += std::string(datekey(d).view()) + " echo " + std::to_string(i) + "\n";
    if (i % 50 == 7) small += "????-?1-1? echo pattern " + std::to_string(i) + "\n";
  }
  // Every day lists 60,000 lines of about 80 bytes: more than a pass gathers, so each day
  // comes alone, and the single days between them are gathered.
  std::string big = "2026-12-26 echo before\n";
  for (int i = 0; i < 60000; ++i) {
    big += (i % 1000 == 5 ? "2026-12-2? echo " : "????-??-?? echo ") + xs(60) + std::to_string(i) +
           "\n";
  }
  big += "2026-12-27 echo after\n2026-12-25 echo today\n";
  struct {
    const char *name;
    std::string file;
    int count;
  } const cases[] = {
      {"gathered", small, 500},
      {"alone and gathered", big, 4},
  };
  for (const auto &c : cases) {
    const command_lines lines = lines_of(c.file);
    string_output out;
    print_next(out, lines, christmas, c.count);
    const std::string expected = next_day_by_day(lines, christmas, c.count);
    EXPECT_EQ(out.text().size(), expected.size()) << c.name;
    EXPECT_TRUE(out.text() == expected) << c.name;
  }
}
