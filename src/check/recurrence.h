// A line's due days as a few yearly recurrences, for calendars that expand RFC 5545 rules
// (--format=ics): the days a date pattern matches are its years times its months times its
// days, and a rule with BYMONTH and BYMONTHDAY skips the dates that do not exist, as the key of
// such a date never comes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.h"

namespace korvidel::check {

/// Due days from `first` to `last` (both due): in the years from first's on, `step` apart, the
/// months of `months` and the days of `days` (bit n for month or day n) that exist.
struct recurrence {
  civil_date first;
  civil_date last;
  int step = 1;
  std::uint32_t months = 0;
  std::uint32_t days = 0;
  // Which run of years of the pattern this is, and which of its months (part_count parts at
  // most): the same for the same pattern whatever the range, so that an event keeps its UID
  // from export to export.
  int piece = 0;
  int part = 0;
};

/// The months of a rule, by the days they hold: months of 31 days, of 30, February up to the
/// 28th, and its 29th. Within a rule every listed day exists in every listed month, but
/// February 29 in its leap years, which is a rule of its own: some readers (ical.js) carry a
/// day past a month's end over into the next month instead of skipping it, and skip a whole
/// year for a 29th that February lacks. The other parts with the same days are one rule.
inline constexpr int part_count = 4;

/// The days from `from` to `upto` (both inclusive) that the date pattern at the start of
/// `line` matches, as recurrences in order of `piece` and `part`: for each progression of the
/// pattern's years (one for `20?6`, ten for `?0?0`, each of a century), one rule for each part
/// of its months. Nothing for a line whose pattern matches no day of the range. Each rule costs
/// a few steps, never one for each of its days.
std::vector<recurrence> recurrences(std::string_view line, civil_date from, civil_date upto);

/// YYYYMMDD, as iCalendar writes a DATE value.
std::string ics_date(civil_date d);

/// The value of the RRULE property for `r`: FREQ=YEARLY with INTERVAL (when above 1), UNTIL,
/// BYMONTH and BYMONTHDAY; empty when `r` is its first day alone.
std::string rrule_of(const recurrence &r);

}  // namespace korvidel::check
