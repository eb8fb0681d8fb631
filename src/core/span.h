// The days a catch-up run covers, and what one line of the command file is due on among them:
// korvidel-catchup runs by it, and korvidel-check --since previews by the same functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/calendar.h"
#include "core/lines.h"
#include "core/reader.h"

namespace korvidel {

// The cap on the days of a catch-up: the default, and the largest that --days takes. The usage
// texts and the manual pages take them from here.
inline constexpr int default_span_cap = 31;
inline constexpr int max_span_cap = 3660;

/// Days since 0000-01-01 of a real date, so that spans are counted without a walk through them.
std::int32_t day_number(civil_date date);
civil_date date_of_day(std::int32_t number);

struct catch_up_span {
  enum class kind {
    today_only,   // no date of a last run: today alone
    after_state,  // the days after the last run, up to and including today
    already_ran,  // the last run was today: nothing is due
    clock_back,   // the last run lies after today: today alone, and the caller says so
  };
  kind how = kind::today_only;
  civil_date first;
  civil_date last;
  std::int32_t days = 0;
  // Days after the last run that the cap leaves out, the earliest ones, from `dropped_first` to
  // the day before `first`; none when `dropped_days` is 0.
  civil_date dropped_first;
  std::int32_t dropped_days = 0;
};

/// The span for a last run on `last_run` (none: never) and today, at most `cap` days (1 or
/// more), of which the latest are kept.
catch_up_span plan_span(std::optional<civil_date> last_run, civil_date today, int cap);

struct span_decision {
  line_decision decision;  // what korvidel's line rules make of the line on `first`
  civil_date first;        // the line's first and last day in the span, for run and refuse
  civil_date last;
};

/// What the catch-up run does with `line`: korvidel's decision on the first day of the span that
/// the line's pattern matches (no_match when none does). The days come from the pattern's
/// calendar, not from a test of each day, so a line costs the same whatever the span's length.
span_decision plan_span_line(const catch_up_span &span, const line_read &line);

/// How many days from `first` to `last` (both matched by the pattern of `text`) it matches,
/// counted from the pattern's years, months and days, not day by day.
std::int32_t count_due_days(std::string_view text, civil_date first, civil_date last);

/// A few words of a span, ended by a NUL.
struct span_words {
  std::array<char, 48> chars{};
  [[nodiscard]] const char *c_str() const { return chars.data(); }
};

/// "1 day" or "N days".
span_words day_count(std::int32_t days);

/// The `days` days from `first` to `last` as both programs word them: the date alone for one
/// day, "on N days, FIRST to LAST" for more (the first and last need not be next to each other).
span_words days_words(std::int32_t days, civil_date first, civil_date last);

}  // namespace korvidel
