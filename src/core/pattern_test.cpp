#include "core/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/datekey.h"
#include "core/lines.h"
#include "core/test_dates.h"

using namespace korvidel;
using namespace std::string_literals;
using korvidel::test::date;
using korvidel::test::maybe;

TEST(PatternCheck, NamesTheFirstReasonAPatternNeverMatches) {
  struct {
    std::string line;
    pattern_fault fault;
    std::size_t column;
  } const cases[] = {
      {"2026-12-25 echo\n", pattern_fault::none, 0},
      {"????-??-??\n", pattern_fault::none, 0},
      {"????-??-??", pattern_fault::none, 0},
      {"2026?12?25x\n", pattern_fault::none, 0},
      {"0000-02-29 x\n", pattern_fault::none, 0},
      {"????-02-29 x\n", pattern_fault::none, 0},
      {"????-?2-3? x\n", pattern_fault::none, 0},
      {"    \n", pattern_fault::blank, 0},
      {" \t ", pattern_fault::blank, 0},
      {"echo hello\n", pattern_fault::not_a_date, 0},
      {"#2026-12-25 x\n", pattern_fault::not_a_date, 0},
      {"\xef\xbb\xbf"
       "2026-12-25 x\n",
       pattern_fault::not_a_date, 0},
      {"YYYY-MM-DD x\n", pattern_fault::year_char, 0},
      {"2026-12\0-25 x\n"s, pattern_fault::nul, 7},
      {"\0"s + "026-12-25 x\n", pattern_fault::nul, 0},
      {" 2026-12-25 x\n", pattern_fault::leading_blank, 0},
      {"\t????-??-?? x\n", pattern_fault::leading_blank, 0},
      {"26-12-25 x\n", pattern_fault::two_digit_year, 0},
      {"26/12/25\n", pattern_fault::two_digit_year, 0},
      {"25.12.2026 x\n", pattern_fault::day_first, 0},
      {"2026-12-2\n", pattern_fault::too_short, 0},
      {"2026-12", pattern_fault::too_short, 0},
      {"5 echo\n", pattern_fault::too_short, 0},
      {"2O26-12-25 x\n", pattern_fault::year_char, 1},
      {"2026/12/25 x\n", pattern_fault::separator, 4},
      {"20261225 x\n", pattern_fault::separator, 4},
      {"2026-12/25 x\n", pattern_fault::separator, 7},
      {"2026-Dec-25\n", pattern_fault::month_char, 5},
      {"2026-1 -25 x\n", pattern_fault::month_char, 6},
      {"2026-12-2x\n", pattern_fault::day_char, 9},
      {"2026-00-01 x\n", pattern_fault::no_such_month, 5},
      {"2026-13-01 x\n", pattern_fault::no_such_month, 5},
      {"????-2?-01 x\n", pattern_fault::no_such_month, 5},
      {"2026-01-00 x\n", pattern_fault::no_such_day, 8},
      {"2026-01-32 x\n", pattern_fault::no_such_day, 8},
      {"????-??-4? x\n", pattern_fault::no_such_day, 8},
      {"2026-02-30 x\n", pattern_fault::day_not_in_month, 5},
      {"????-04-31 x\n", pattern_fault::day_not_in_month, 5},
      {"????-?4-31 x\n", pattern_fault::day_not_in_month, 5},
      {"????-02-3? x\n", pattern_fault::day_not_in_month, 5},
      {"2026-02-29 x\n", pattern_fault::no_leap_year, 0},
      {"???1-02-29 x\n", pattern_fault::no_leap_year, 0},
      {"1900-02-29 x\n", pattern_fault::no_leap_year, 0},
      // 0100, 1100, ..., 9100: centuries, none divisible by 400.
      {"?100-02-29 x\n", pattern_fault::no_leap_year, 0},
  };
  for (const auto &c : cases) {
    const pattern_verdict v = check_pattern(c.line);
    EXPECT_EQ(static_cast<int>(v.fault), static_cast<int>(c.fault)) << '"' << c.line << '"';
    EXPECT_EQ(v.column, c.column) << '"' << c.line << '"';
  }
}

TEST(PatternMatch, NextAndLastDatesAcrossMonthAndYearEnds) {
  struct {
    const char *line;
    const char *from;
    const char *next;  // nullptr: none
    const char *upto;
    const char *last;  // nullptr: none
  } const cases[] = {
      {"????-??-?? x", "2026-12-31", "2026-12-31", "2027-01-01", "2027-01-01"},
      {"????-??-01 x", "2026-12-02", "2027-01-01", "2026-12-31", "2026-12-01"},
      {"????-??-31 x", "2026-04-01", "2026-05-31", "2026-04-30", "2026-03-31"},
      {"????-??-30 x", "2026-02-01", "2026-03-30", "2026-03-29", "2026-01-30"},
      {"????-02-29 x", "2024-03-01", "2028-02-29", "2028-02-28", "2024-02-29"},
      {"????-02-29 x", "2097-01-01", "2104-02-29", "2103-12-31", "2096-02-29"},
      {"????-02-29 x", "9997-01-01", nullptr, "0003-12-31", "0000-02-29"},
      {"????-12-25 x", "2026-12-25", "2026-12-25", "2026-12-24", "2025-12-25"},
      {"2026-12-25 x", "2026-12-26", nullptr, "2026-12-24", nullptr},
      {"202?-12-25 x", "2026-12-26", "2027-12-25", "2019-12-31", nullptr},
      {"19?9-??-?? x", "1960-01-01", "1969-01-01", "1968-06-01", "1959-12-31"},
      {"??00-02-29 x", "2001-01-01", "2400-02-29", "2399-12-31", "2000-02-29"},
      {"????-?2-3? x", "2026-02-01", "2026-12-30", "2026-12-29", "2025-12-31"},
      {"0000-01-01 x", "0000-01-01", "0000-01-01", "9999-12-31", "0000-01-01"},
      {"9999-12-31 x", "0000-01-01", "9999-12-31", "9999-12-30", nullptr},
      {"????-02-30 x", "0000-01-01", nullptr, "9999-12-31", nullptr},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(next_match(c.line, date(c.from)), maybe(c.next)) << c.line << " from " << c.from;
    EXPECT_EQ(last_match(c.line, date(c.upto)), maybe(c.last)) << c.line << " up to " << c.upto;
  }
}

// Every pattern against every date a key can show, through linetest itself: whether it ever
// matches, and its next and last dates around several reference dates, must agree with the
// analysis.
TEST(PatternMatch, AgreesWithLinetestOnEveryDate) {
  const std::vector<std::string> lines = {
      "????-??-?? x\n",  "????-02-29 x\n",  "???1-02-29 x\n", "??00-02-29 x\n", "?100-02-29 x\n",
      "?400-02-29 x\n",  "0000-02-29 x\n",  "1900-02-29 x\n", "2000-02-29 x\n", "19??-02-29 x\n",
      "?9?9-02-29 x\n",  "??96-02-29\n",    "????-02-30 x\n", "????-?2-3? x\n", "????-04-31 x\n",
      "????-?4-31 x\n",  "????-1?-?? x\n",  "????-2?-01 x\n", "????-00-01 x\n", "????-01-00 x\n",
      "????-??-3? x\n",  "2026-12-25 x\n",  "202?-12-25 x\n", "2026?12?25 x\n", "1989/05/01 x\n",
      "26-12-25 x\n",    "????-0?-?1 x\n",  "9999-12-31",     "0000-01-01\n",   "????-??-?\n",
      "?0?0-?1-?9 x\n",  "?0?0-02-29 x\n",  "??50-02-29 x\n", "1?00-02-29 x\n", "?3?0-02-29 x\n",
      "????-??-?\0x\n"s, " ????-??-?? x\n", "????-??-??",
  };
  const std::vector<civil_date> refs = {
      date("0000-01-01"), date("0000-02-29"), date("1999-12-31"), date("2024-02-29"),
      date("2026-12-25"), date("2100-03-01"), date("5000-06-15"), date("9999-12-31"),
  };

  struct seen {
    std::optional<civil_date> first;
    std::vector<std::optional<civil_date>> next_from;  // per reference date
    std::vector<std::optional<civil_date>> last_upto;
  };
  std::vector<seen> found(lines.size(),
                          seen{std::nullopt, std::vector<std::optional<civil_date>>(refs.size()),
                               std::vector<std::optional<civil_date>>(refs.size())});
  std::optional<civil_date> d = first_key_date;
  for (; d; d = next_day(*d)) {
    const date_key key = datekey(*d);
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (linetest(key.view(), lines[p]) == 0) continue;
      seen &s = found[p];
      if (!s.first) s.first = d;
      for (std::size_t r = 0; r < refs.size(); ++r) {
        if (refs[r] <= *d && !s.next_from[r]) s.next_from[r] = d;
        if (*d <= refs[r]) s.last_upto[r] = d;
      }
    }
  }

  for (std::size_t p = 0; p < lines.size(); ++p) {
    const std::string &line = lines[p];
    const seen &s = found[p];
    EXPECT_EQ(check_pattern(line).fault == pattern_fault::none, s.first.has_value()) << line;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      EXPECT_EQ(next_match(line, refs[r]), s.next_from[r]) << line << " from " << refs[r];
      EXPECT_EQ(last_match(line, refs[r]), s.last_upto[r]) << line << " up to " << refs[r];
    }
  }
}

// The next, the last and the number of due dates, found from the pattern's years, months and
// days, against a plain walk through every date with linetest: many random patterns, and those
// whose dates lie far apart or nowhere, around random dates, year ends, leap days and the
// bounds of the key.
TEST(PatternMatch, AgreesWithADayByDayWalkOnRandomPatterns) {
  std::vector<std::string> lines = {
      "????-02-29 x\n", "????-02-30 x\n", "20?6-??-?? x\n", "?0?0-02-29 x\n", "19?3-1?-3? x\n",
      "????-12-31 x\n", "????-01-01 x\n", "0000-??-?? x\n", "9999-??-?? x\n", "?9?9-12-3? x\n",
      "??00-02-29 x\n", "?400-02-2? x\n", "???6-02-29 x\n", "0?0?-0?-0? x\n", "?100-02-29 x\n",
  };
  std::mt19937 random(26);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto digit = [](int d) { return static_cast<char>('0' + d); };
  for (int i = 0; i < 100; ++i) {
    std::string line = "0000-00-00 x\n";
    for (std::size_t at = 0; at < 4; ++at) line[at] = pick(2) == 0 ? '?' : digit(pick(10));
    line[5] = pick(5) < 2 ? '?' : digit(pick(3));  // a 2 fits no month
    line[6] = pick(5) < 2 ? '?' : digit(pick(10));
    line[8] = pick(5) < 2 ? '?' : digit(pick(5));  // nor a 4 any day
    line[9] = pick(5) < 2 ? '?' : digit(pick(10));
    if (pick(5) == 0) line.replace(5, 5, "02-29");
    if (pick(10) == 0) line[pick(2) == 0 ? 4 : 7] = '?';
    lines.push_back(line);
  }

  std::vector<civil_date> refs = {
      date("0000-01-01"), date("0000-02-28"), date("0000-02-29"), date("0000-12-31"),
      date("1999-12-31"), date("2000-01-01"), date("2024-02-29"), date("2100-02-28"),
      date("2100-03-01"), date("9999-01-01"), date("9999-12-30"), date("9999-12-31"),
  };
  for (int i = 0; i < 30; ++i) {
    const int year = pick(10000);
    const int month = 1 + pick(12);
    refs.push_back({year, month, 1 + pick(days_in_month(year, month))});
  }
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());

  struct seen {
    std::int32_t count = 0;  // dates matched so far in the walk
    std::optional<civil_date> last;
    std::size_t waiting = 0;  // the first reference date still without a next date
    std::vector<std::optional<civil_date>> next_from;
    std::vector<std::optional<civil_date>> last_upto;
    std::vector<std::int32_t> before;  // dates matched before each reference date
  };
  std::vector<seen> found(lines.size());
  for (seen &s : found) {
    s.next_from.resize(refs.size());
    s.last_upto.resize(refs.size());
    s.before.resize(refs.size());
  }
  std::size_t ref = 0;  // the first reference date not passed yet
  for (std::optional<civil_date> d = first_key_date; d; d = next_day(*d)) {
    const bool at_ref = ref < refs.size() && refs[ref] == *d;
    const std::size_t passed = at_ref ? ref + 1 : ref;
    if (at_ref) {
      for (seen &s : found) s.before[ref] = s.count;
    }
    const date_key key = datekey(*d);
    for (std::size_t p = 0; p < lines.size(); ++p) {
      if (linetest(key.view(), lines[p]) == 0) continue;
      seen &s = found[p];
      ++s.count;
      s.last = d;
      for (; s.waiting < passed; ++s.waiting) s.next_from[s.waiting] = d;
    }
    if (at_ref) {
      for (seen &s : found) s.last_upto[ref] = s.last;
      ++ref;
    }
  }

  for (std::size_t p = 0; p < lines.size(); ++p) {
    const std::string &line = lines[p];
    const seen &s = found[p];
    EXPECT_EQ(count_matches(line, first_key_date, last_key_date), s.count) << line;
    for (std::size_t r = 0; r < refs.size(); ++r) {
      EXPECT_EQ(next_match(line, refs[r]), s.next_from[r]) << line << " from " << refs[r];
      EXPECT_EQ(last_match(line, refs[r]), s.last_upto[r]) << line << " up to " << refs[r];
      // From each reference date to the next few, both ends included.
      for (std::size_t q = r; q < std::min(refs.size(), r + 4); ++q) {
        const bool last_due = s.last_upto[q] == refs[q];
        EXPECT_EQ(count_matches(line, refs[r], refs[q]),
                  s.before[q] - s.before[r] + (last_due ? 1 : 0))
            << line << " from " << refs[r] << " to " << refs[q];
      }
    }
  }
}
