// What a line's date pattern can match, decided by the same rule as `linetest`: korvidel-check's
// analysis of the dates a line names. korvidel itself only tests a pattern against today. Each
// answer takes a few steps over the pattern's years and months, however far its dates lie apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/calendar.h"

namespace korvidel {

/// Why a line's date pattern can never match, or `none` when it matches some date. Checked in
/// this order; the first that applies is given.
enum class pattern_fault {
  none,
  blank,             // only spaces or tabs before the line's end
  not_a_date,        // does not begin like a date at all
  nul,               // a NUL byte among the first ten characters
  leading_blank,     // a date preceded by a space or a tab
  two_digit_year,    // YY-MM-DD
  day_first,         // DD-MM-YYYY
  too_short,         // the line ends before ten characters
  year_char,         // neither a digit nor "?" in the year
  separator,         // neither "-" nor "?" after the year or the month
  month_char,        // neither a digit nor "?" in the month
  day_char,          // neither a digit nor "?" in the day
  no_such_month,     // no month 01 to 12 fits the month field
  no_such_day,       // no day 01 to 31 fits the day field
  day_not_in_month,  // no fitting month has a fitting day (02-30, 04-31)
  no_leap_year,      // only 02-29 fits, and no fitting year is a leap year
};

struct pattern_verdict {
  pattern_fault fault = pattern_fault::none;
  // Index of the character to blame (for nul and the *_char and separator faults), otherwise
  // the start of the field concerned.
  std::size_t column = 0;
};

pattern_verdict check_pattern(std::string_view line);
/// The first date from `from` on (inclusive) whose key the line's pattern matches.
std::optional<civil_date> next_match(std::string_view line, civil_date from);
/// The last date up to `upto` (inclusive) whose key the line's pattern matches.
std::optional<civil_date> last_match(std::string_view line, civil_date upto);
/// How many dates from `first` to `last` (both inclusive) the line's pattern matches.
std::int32_t count_matches(std::string_view line, civil_date first, civil_date last);

}  // namespace korvidel
