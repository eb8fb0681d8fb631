#include "core/calendar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/datekey.h"
#include "core/test_dates.h"

using namespace korvidel;
using korvidel::test::date;

TEST(Calendar, LeapYearsAndMonthLengths) {
  struct {
    int year;
    bool leap;
  } const years[] = {{0, true},     {4, true},    {100, false},  {400, true},
                     {1900, false}, {2000, true}, {2023, false}, {2024, true},
                     {2100, false}, {9996, true}, {9999, false}};
  for (const auto &c : years) {
    EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
    EXPECT_EQ(days_in_month(c.year, 2), c.leap ? 29 : 28) << c.year;
  }
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(days_in_month(2023, m), lengths[m - 1]) << m;
  EXPECT_EQ(days_in_month(2023, 0), 0);
  EXPECT_EQ(days_in_month(2023, 13), 0);
}

TEST(Calendar, WeekdaysOfKnownDates) {
  struct {
    const char *key;
    int weekday;  // 0 is Monday
  } const cases[] = {
      {"1970-01-01", 3}, {"2026-12-25", 4}, {"2000-02-29", 1}, {"2024-03-01", 4},
      {"1989-05-01", 0}, {"0000-01-01", 5}, {"0000-03-01", 2}, {"9999-12-31", 4},
  };
  for (const auto &c : cases) EXPECT_EQ(weekday(date(c.key)), c.weekday) << c.key;
}

// Walks every day that a key can show: each key is the next one in text order, reads back as
// its date, and falls on the weekday after the one before.
TEST(Calendar, EveryKeyDateInOrder) {
  civil_date d = first_key_date;
  std::string previous;
  long count = 1;
  for (;;) {
    const std::string key = datekey(d).c_str();
    ASSERT_TRUE(parse_datekey(key).has_value()) << key;
    ASSERT_EQ(*parse_datekey(key), d) << key;
    ASSERT_LT(previous, key);
    previous = key;
    const std::optional<civil_date> next = next_day(d);
    if (!next) break;
    ASSERT_EQ(weekday(*next), (weekday(d) + 1) % 7) << key;
    d = *next;
    ++count;
  }
  EXPECT_EQ(d, last_key_date);
  // 10,000 Gregorian years of 365.2425 days.
  EXPECT_EQ(count, 3652425);
}
