// A line's due days as yearly recurrences: expanded as RFC 5545 expands FREQ=YEARLY with
// INTERVAL, UNTIL, BYMONTH and BYMONTHDAY, they must be the days that next_match finds, day
// for day, over any range.

#include "recurrence.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/pattern.h"
#include "core/span.h"
#include "core/test_dates.h"

using namespace korvidel;
using namespace korvidel::check;
using korvidel::test::date;

namespace {

// What a calendar makes of the rule: from DTSTART on, every step-th year, the listed months
// and days that exist, up to UNTIL.
std::vector<civil_date> expand(const recurrence &r) {
  std::vector<civil_date> out;
  for (int y = r.first.year; y <= r.last.year; y += r.step) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= days_in_month(y, m); ++d) {
        const civil_date day{y, m, d};
        if ((r.months >> m & 1U) != 0 && (r.days >> d & 1U) != 0 && r.first <= day && day <= r.last)
          out.push_back(day);
      }
    }
  }
  return out;
}

std::vector<civil_date> by_next_match(const std::string &line, civil_date from, civil_date upto) {
  std::vector<civil_date> out;
  for (std::optional<civil_date> d = next_match(line, from); d && *d <= upto;) {
    out.push_back(*d);
    const std::optional<civil_date> after = next_day(*d);
    d = after ? next_match(line, *after) : std::nullopt;
  }
  return out;
}

// The recurrences' days, piece after piece, each piece's days in order and apart from the
// others; sorted they must be next_match's days.
void expect_same_days(const std::string &line, civil_date from, civil_date upto) {
  const std::vector<recurrence> rules = recurrences(line, from, upto);
  std::vector<civil_date> days;
  int last_rule = -1;
  for (const recurrence &r : rules) {
    EXPECT_LT(last_rule, r.piece * part_count + r.part) << line;
    last_rule = r.piece * part_count + r.part;
    // Every listed day exists in every listed month, but February 29.
    for (int m = 1; m <= 12; ++m) {
      for (int d = days_in_month(2001, m) + 1; d <= 31 && (r.months >> m & 1U) != 0; ++d) {
        EXPECT_TRUE((r.days >> d & 1U) == 0 || (m == 2 && d == 29 && r.months == 4U))
            << line << ": " << m << "-" << d;
      }
    }
    const std::vector<civil_date> piece = expand(r);
    ASSERT_FALSE(piece.empty()) << line << " piece " << r.piece;
    EXPECT_EQ(piece.front(), r.first) << line << ": the first day is due";
    EXPECT_EQ(piece.back(), r.last) << line << ": the last day is due";
    days.insert(days.end(), piece.begin(), piece.end());
  }
  EXPECT_LE(rules.size(), 10U * part_count) << line;
  std::sort(days.begin(), days.end());
  EXPECT_EQ(days, by_next_match(line, from, upto)) << line << " from " << from << " to " << upto;
}

TEST(Recurrences, ExpandToTheDaysThePatternMatches) {
  const char *const lines[] = {
      "????-??-?? echo daily", "2026-12-25 echo once",  "????-12-25 echo christmas",
      "20?6-??-01 echo",       "?0?0-02-29 echo",       "19?3-1?-3? echo",
      "????-02-29 echo leap",  "????-?2-3? echo",       "??0?-0?-?1 echo",
      "?00?-02-29 echo",       "1900-02-29 echo never", "????-04-31 echo never",
      "9999-12-31 echo last",  "0000-01-01 echo first", "?9?9-?1-?? echo",
      "2?2?-02-2? echo",       "?0??-12-31 echo",
  };
  const struct {
    const char *from;
    const char *upto;
  } ranges[] = {
      {"2026-12-25", "2027-01-05"},  // a year's end
      {"2028-02-28", "2028-03-01"},  // a leap day
      {"2100-02-27", "2100-03-02"},  // a century that is no leap year
      {"1996-01-01", "2041-12-31"}, {"2026-12-25", "9999-12-31"}, {"0000-01-01", "0801-03-01"},
      {"2000-02-29", "2000-02-29"}, {"2026-12-31", "2026-12-30"},  // empty
  };
  for (const char *line : lines) {
    for (const auto &r : ranges) expect_same_days(line, date(r.from), date(r.upto));
  }
}

TEST(Recurrences, RandomPatternsAndRanges) {
  std::mt19937 random(20261225);
  const std::string chars = "??????0123456789";
  for (int i = 0; i < 3000; ++i) {
    std::string line = "2026-12-25 x";
    for (const std::size_t at : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
      line[at] = chars[random() % chars.size()];
    }
    const std::int32_t last = day_number(last_key_date);
    const auto from_day = static_cast<std::int32_t>(random() % static_cast<unsigned>(last + 1));
    const auto length = static_cast<std::int32_t>(random() % (i % 2 == 0 ? 800U : 50'000U));
    const civil_date from = date_of_day(from_day);
    const civil_date upto = date_of_day(std::min(from_day + length, last));
    expect_same_days(line, from, upto);
  }
}

// Ten pieces at most, each with a step of its own; a piece keeps its number in any range.
TEST(Recurrences, YearPatternsSplitIntoProgressions) {
  const struct {
    const char *line;
    std::size_t pieces;
    int step;
  } cases[] = {
      {"20?6-01-01 x", 1, 10}, {"19?3-01-01 x", 1, 10},   {"?0?0-01-01 x", 10, 10},
      {"????-01-01 x", 1, 1},  {"??0?-01-01 x", 10, 100}, {"?00?-01-01 x", 10, 1},
      {"2026-01-01 x", 1, 1},  {"?026-01-01 x", 1, 1000},
  };
  for (const auto &c : cases) {
    const std::vector<recurrence> all = recurrences(c.line, first_key_date, last_key_date);
    ASSERT_EQ(all.size(), c.pieces) << c.line;
    EXPECT_EQ(all.front().step, c.step) << c.line;
    for (const recurrence &r : all) {
      const std::vector<recurrence> alone = recurrences(c.line, r.first, r.first);
      ASSERT_EQ(alone.size(), 1U) << c.line;
      EXPECT_EQ(alone.front().piece, r.piece) << c.line;
    }
  }
}

// A daily line is four rules, by the days its months hold, February 29 apart; a line of one
// day is its day alone.
TEST(Recurrences, RuleText) {
  const std::string all_days =
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28";
  const struct {
    const char *line;
    std::vector<std::string> rules;
  } cases[] = {
      {"????-??-?? x",
       {"FREQ=YEARLY;UNTIL=99991231;BYMONTH=1,3,5,7,8,10,12;BYMONTHDAY=" + all_days + ",29,30,31",
        "FREQ=YEARLY;UNTIL=99991130;BYMONTH=4,6,9,11;BYMONTHDAY=" + all_days + ",29,30",
        "FREQ=YEARLY;UNTIL=99990228;BYMONTH=2;BYMONTHDAY=" + all_days,
        "FREQ=YEARLY;UNTIL=99960229;BYMONTH=2;BYMONTHDAY=29"}},
      {"20?6-?2-29 x",
       {"FREQ=YEARLY;INTERVAL=10;UNTIL=20961229;BYMONTH=12;BYMONTHDAY=29",
        "FREQ=YEARLY;INTERVAL=10;UNTIL=20960229;BYMONTH=2;BYMONTHDAY=29"}},
      {"????-0?-?1 x",
       {"FREQ=YEARLY;UNTIL=99990831;BYMONTH=1,3,5,7,8;BYMONTHDAY=1,11,21,31",
        "FREQ=YEARLY;UNTIL=99990921;BYMONTH=2,4,6,9;BYMONTHDAY=1,11,21"}},
      {"2026-12-25 x", {""}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> rules;
    for (const recurrence &r : recurrences(c.line, date("2026-12-25"), last_key_date))
      rules.push_back(rrule_of(r));
    EXPECT_EQ(rules, c.rules) << c.line;
  }
}

TEST(Recurrences, NoneForLinesThatNeverMatch) {
  for (const char *line :
       {"2026-13-01 x", "2026/12/25 x", "????-02-30 x", "short", "; x", "2026-12-2x y"}) {
    EXPECT_TRUE(recurrences(line, first_key_date, last_key_date).empty()) << line;
  }
}

}  // namespace
