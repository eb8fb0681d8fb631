// Calendar dates as the key shows them: years 0000 to 9999 of the Gregorian calendar, which a
// four-digit key can tell apart (a later year shows only its last four digits).
#pragma once

#include <optional>

namespace korvidel {

struct civil_date {
  int year = 0;
  int month = 1;
  int day = 1;
};

inline constexpr civil_date first_key_date{0, 1, 1};
inline constexpr civil_date last_key_date{9999, 12, 31};

constexpr bool operator==(civil_date a, civil_date b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
constexpr bool operator!=(civil_date a, civil_date b) { return !(a == b); }
constexpr bool operator<(civil_date a, civil_date b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}
constexpr bool operator<=(civil_date a, civil_date b) { return !(b < a); }

bool is_leap_year(int year);
int days_in_month(int year, int month);
/// True for a real date from 0000-01-01 to 9999-12-31.
bool is_key_date(civil_date date);
/// The day after the real date `date`; none after 9999-12-31.
std::optional<civil_date> next_day(civil_date date);
/// 0 for Monday to 6 for Sunday, for a real date of years 0000 to 9999.
int weekday(civil_date date);

}  // namespace korvidel
