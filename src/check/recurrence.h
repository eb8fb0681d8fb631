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
  // Which run of years of the pattern this is: the same for the same pattern whatever the
  // range, so that an event keeps its UID from export to export.
  int piece = 0;
};

/// The days from `from` to `upto` (both inclusive) that the date pattern at the start of
/// `line` matches, as recurrences in order of `piece`: one where the pattern's years are one
/// arithmetic progression (`20?6`), else one for each progression (`?0?0`: ten, of a century
/// each). Nothing for a line whose pattern matches no day of the range. Each piece costs
/// a few steps, never one for each of its days.
std::vector<recurrence> recurrences(std::string_view line, civil_date from, civil_date upto);

/// The value of the RRULE property for `r`: FREQ=YEARLY with INTERVAL (when above 1), UNTIL,
/// BYMONTH and BYMONTHDAY; empty when `r` is its first day alone.
std::string rrule_of(const recurrence &r);

}  // namespace korvidel::check
