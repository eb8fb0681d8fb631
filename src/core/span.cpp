#include "core/span.h"

#include <cstdio>

#include "core/datekey.h"
#include "core/pattern.h"

namespace korvidel {

// The usual count of days through 400-year eras, shifted so that a year starts in March and
// its leap day comes last.
std::int32_t day_number(civil_date date) {
  const int y = date.month <= 2 ? date.year - 1 : date.year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = date.month > 2 ? date.month - 3 : date.month + 9;
  const int doy = (153 * mp + 2) / 5 + date.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe + 60;
}

civil_date date_of_day(std::int32_t number) {
  const std::int32_t z = number - 60;
  const std::int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int32_t doe = z - era * 146097;
  const std::int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int32_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400) + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

catch_up_span plan_span(std::optional<civil_date> last_run, civil_date today, int cap) {
  catch_up_span span;
  span.first = today;
  span.last = today;
  span.days = 1;
  if (!last_run) return span;
  if (*last_run == today) {
    span.how = catch_up_span::kind::already_ran;
    span.days = 0;
    return span;
  }
  if (today < *last_run) {
    span.how = catch_up_span::kind::clock_back;
    return span;
  }
  span.how = catch_up_span::kind::after_state;
  const std::int32_t end = day_number(today);
  const std::int32_t begin = day_number(*last_run) + 1;
  span.days = end - begin + 1;
  if (span.days > cap) {
    span.dropped_first = date_of_day(begin);
    span.dropped_days = span.days - cap;
    span.days = cap;
  }
  span.first = date_of_day(end - span.days + 1);
  return span;
}

span_decision plan_span_line(const catch_up_span &span, const line_read &line) {
  span_decision out;
  if (span.days == 0 || skipped_line(line.text)) return out;
  out.decision.plan = line_plan::no_match;
  const std::optional<civil_date> first = next_match(line.text, span.first);
  if (!first || span.last < *first) return out;
  // korvidel's own rules decide the rest, on a day the line is due: an empty command, a cut
  // line. They are the same on each day the pattern matches.
  out.decision = plan_line(datekey(*first).view(), line);
  out.first = *first;
  out.last = last_match(line.text, span.last).value_or(*first);
  return out;
}

std::int32_t count_due_days(std::string_view text, civil_date first, civil_date last) {
  return count_matches(text, first, last);
}

span_words day_count(std::int32_t days) {
  span_words out;
  (void)std::snprintf(out.chars.data(), out.chars.size(), "%ld day%s", static_cast<long>(days),
                      days == 1 ? "" : "s");
  return out;
}

span_words days_words(std::int32_t days, civil_date first, civil_date last) {
  span_words out;
  if (days == 1) {
    (void)std::snprintf(out.chars.data(), out.chars.size(), "%s", datekey(first).c_str());
  } else {
    (void)std::snprintf(out.chars.data(), out.chars.size(), "on %s, %s to %s",
                        day_count(days).c_str(), datekey(first).c_str(), datekey(last).c_str());
  }
  return out;
}

}  // namespace korvidel
