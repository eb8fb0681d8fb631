#include "core/span.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/datekey.h"

namespace korvidel {
namespace {

// Day numbers count every real date once, in order: the span's lengths and its cap rest on it.
TEST(Span, DayNumbersFollowTheCalendarDayByDay) {
  std::optional<civil_date> day = first_key_date;
  std::int32_t number = day_number(*day);
  EXPECT_EQ(number, 0);
  while (day) {
    ASSERT_EQ(day_number(*day), number) << datekey(*day).c_str();
    ASSERT_EQ(date_of_day(number), *day) << datekey(*day).c_str();
    day = next_day(*day);
    ++number;
  }
}

TEST(Span, FromTheLastRunToToday) {
  using kind = catch_up_span::kind;
  constexpr civil_date today{2028, 3, 1};
  struct {
    const char *name;
    std::optional<civil_date> last_run;
    int cap;
    kind how;
    civil_date first;
    std::int32_t days;
    civil_date dropped_first;
    std::int32_t dropped_days;
  } const cases[] = {
      {"never ran", std::nullopt, 31, kind::today_only, today, 1, {}, 0},
      {"ran today", today, 31, kind::already_ran, today, 0, {}, 0},
      {"ran yesterday, over a leap day",
       civil_date{2028, 2, 29},
       31,
       kind::after_state,
       today,
       1,
       {},
       0},
      {"two days missed", civil_date{2028, 2, 27}, 31, kind::after_state, {2028, 2, 28}, 3, {}, 0},
      {"exactly the cap", civil_date{2028, 1, 30}, 31, kind::after_state, {2028, 1, 31}, 31, {}, 0},
      {"one day over the cap",
       civil_date{2028, 1, 29},
       31,
       kind::after_state,
       {2028, 1, 31},
       31,
       {2028, 1, 30},
       1},
      {"a year back, cap 1",
       civil_date{2027, 3, 1},
       1,
       kind::after_state,
       today,
       1,
       {2027, 3, 2},
       365},
      {"the clock went back", civil_date{2028, 3, 2}, 31, kind::clock_back, today, 1, {}, 0},
  };
  for (const auto &c : cases) {
    const catch_up_span span = plan_span(c.last_run, today, c.cap);
    EXPECT_EQ(span.how, c.how) << c.name;
    EXPECT_EQ(span.days, c.days) << c.name;
    EXPECT_EQ(span.dropped_days, c.dropped_days) << c.name;
    if (span.days > 0) {
      EXPECT_EQ(span.first, c.first) << c.name;
      EXPECT_EQ(span.last, today) << c.name;
    }
    if (c.dropped_days > 0) {
      EXPECT_EQ(span.dropped_first, c.dropped_first) << c.name;
    }
  }
}

TEST(Span, ALineIsDueOnTheDaysItsPatternMatches) {
  catch_up_span span;
  span.how = catch_up_span::kind::after_state;
  span.first = {2026, 12, 22};
  span.last = {2027, 1, 2};
  span.days = 12;
  struct {
    std::string_view text;
    line_plan plan;
    civil_date first;
    civil_date last;
    std::int32_t count;
  } const cases[] = {
      {"????-??-?? echo", line_plan::run, {2026, 12, 22}, {2027, 1, 2}, 12},
      {"????-??-?1 echo", line_plan::run, {2026, 12, 31}, {2027, 1, 1}, 2},
      {"2026-12-25 echo", line_plan::run, {2026, 12, 25}, {2026, 12, 25}, 1},
      {"????-01-0? echo", line_plan::run, {2027, 1, 1}, {2027, 1, 2}, 2},
      {"2026-12-2?", line_plan::no_command, {2026, 12, 22}, {2026, 12, 29}, 8},
      {"2026-12-21 echo", line_plan::no_match, {}, {}, 0},
      {"2027-01-03 echo", line_plan::no_match, {}, {}, 0},
      {"; 2026-12-25", line_plan::skip, {}, {}, 0},
  };
  for (const auto &c : cases) {
    line_read line;
    line.status = read_status::line;
    line.text = c.text;
    const span_decision due = plan_span_line(span, line);
    EXPECT_EQ(due.decision.plan, c.plan) << c.text;
    if (c.count == 0) continue;
    EXPECT_EQ(due.first, c.first) << c.text;
    EXPECT_EQ(due.last, c.last) << c.text;
    EXPECT_EQ(count_due_days(c.text, due.first, due.last), c.count) << c.text;
  }
}

// Both programs word spans by these: one day is "1 day" and its date alone.
TEST(Span, WordsOfASpan) {
  EXPECT_STREQ(day_count(1).c_str(), "1 day");
  EXPECT_STREQ(day_count(3660).c_str(), "3660 days");
  EXPECT_STREQ(days_words(1, {2026, 12, 25}, {2026, 12, 25}).c_str(), "2026-12-25");
  EXPECT_STREQ(days_words(3, {2026, 12, 5}, {2026, 12, 25}).c_str(),
               "on 3 days, 2026-12-05 to 2026-12-25");
}

}  // namespace
}  // namespace korvidel
