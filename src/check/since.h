// korvidel-check --since: what korvidel-catchup would run after a last run on a date.
#pragma once

#include "core/calendar.h"
#include "core/reader.h"
#include "output.h"

namespace korvidel::check {

/// Writes the span korvidel-catchup would cover after a last run on `last_run`, today being
/// `today`, at most `cap` days, then each line it would announce, in file order, with the day
/// or days it is due, by the same functions (core/span.h). False when reading `source` failed.
bool print_since(byte_source &source, civil_date last_run, civil_date today, int cap, output &out);

}  // namespace korvidel::check
