#include "datematch/calendar.h"

#include <array>
#include <cstddef>

namespace korvidel {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return days[static_cast<std::size_t>(month - 1)];
}

bool is_key_date(civil_date date) {
  return date.year >= 0 && date.year <= 9999 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

std::optional<civil_date> next_day(civil_date date) {
  if (date.day < days_in_month(date.year, date.month))
    return civil_date{date.year, date.month, date.day + 1};
  if (date.month < 12) return civil_date{date.year, date.month + 1, 1};
  if (date.year < 9999) return civil_date{date.year + 1, 1, 1};
  return std::nullopt;
}

int weekday(civil_date date) {
  // Days since 1970-01-01, a Thursday, counted in 400-year eras that start on 1 March, so
  // that the leap day is the last day of its year.
  const int y = date.year - (date.month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const long days = long{era} * 146097 + day_of_era - 719468;
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

}  // namespace korvidel
