#include "core/calendar.h"

#include <chrono>

namespace korvidel {

namespace {

// std::chrono's calendar fields hold only their own ranges (a year from -32767 to 32767, a
// month or a day in one byte): a value is checked before it is converted, never wrapped.
std::chrono::year year_of(int year) {
  // The leap year rule repeats every 400 years, so any year has its equal in range.
  return std::chrono::year{year % 400};
}

std::chrono::year_month_day chrono_date(civil_date date) {
  return {std::chrono::year{date.year}, std::chrono::month{static_cast<unsigned>(date.month)},
          std::chrono::day{static_cast<unsigned>(date.day)}};
}

civil_date civil_date_of(std::chrono::year_month_day date) {
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day()))};
}

}  // namespace

bool is_leap_year(int year) { return year_of(year).is_leap(); }

int days_in_month(int year, int month) {
  if (month < 1 || month > 12) return 0;
  const std::chrono::year_month_day_last last{
      year_of(year), std::chrono::month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

bool is_key_date(civil_date date) {
  if (date.year < 0 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > 31) {
    return false;
  }
  return chrono_date(date).ok();
}

std::optional<civil_date> next_day(civil_date date) {
  if (!(date < last_key_date)) return std::nullopt;
  return civil_date_of(std::chrono::sys_days{chrono_date(date)} + std::chrono::days{1});
}

int weekday(civil_date date) {
  // ISO 8601 counts Monday as 1 and Sunday as 7.
  const std::chrono::weekday day{std::chrono::sys_days{chrono_date(date)}};
  return static_cast<int>(day.iso_encoding()) - 1;
}

}  // namespace korvidel
