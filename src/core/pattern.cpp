#include "core/pattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "core/datekey.h"

namespace korvidel {

namespace {

// The rule of linetest for one position.
bool fits(char pattern, char key_char) { return pattern == key_char || pattern == '?'; }
bool digit_or_wild(char c) { return (c >= '0' && c <= '9') || c == '?'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

bool two_digits_fit(std::string_view line, std::size_t at, int value) {
  return fits(line[at], static_cast<char>('0' + value / 10)) &&
         fits(line[at + 1], static_cast<char>('0' + value % 10));
}

int power_of_ten(int n) {
  int p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A date field reduced to what it can match: the fitting years, months and days. The months and
// days are few enough for a bit each; the years are counted through the "?" of the year.
struct date_field {
  bool usable = false;
  std::array<char, 4> year{};
  int wild_digits = 0;
  std::uint32_t months = 0;  // bit m for each month m that fits
  std::uint32_t days = 0;    // bit d for each day d that fits

  [[nodiscard]] int year_count() const { return power_of_ten(wild_digits); }

  // The fitting years in ascending order: read as one number, the digits standing in for the
  // "?" count up with the year, so `index` is that number. The last "?" takes its lowest digit.
  [[nodiscard]] int year_at(int index) const {
    std::array<char, 4> digits = year;
    for (std::size_t i = digits.size(); i-- > 0;) {
      if (digits[i] != '?') continue;
      digits[i] = static_cast<char>('0' + index % 10);
      index /= 10;
    }
    // Four digits, which from_chars cannot fail to read.
    int value = 0;
    (void)std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  }

  // Index of the first fitting year not before `y`, or year_count() when there is none.
  [[nodiscard]] int first_year_from(int y) const {
    int low = 0;
    int high = year_count();
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (year_at(mid) < y) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }

  [[nodiscard]] bool has_month(int m) const { return (months >> m & 1U) != 0; }
  [[nodiscard]] bool has_day(int d) const { return (days >> d & 1U) != 0; }

  // Whether some fitting day exists in a year that is not a leap year; if not, only 02-29 fits.
  [[nodiscard]] bool fits_common_year() const {
    for (int m = 1; m <= 12; ++m) {
      if (has_month(m) && (days & ((2U << days_in_month(2001, m)) - 2U)) != 0) return true;
    }
    return false;
  }

  // Whether some fitting year is a leap year. The last two digits decide a year's remainder by
  // 4; a century is a leap year when its first two digits are divisible by 4.
  [[nodiscard]] bool fits_leap_year() const {
    const auto pair_fits = [&](std::size_t at, int value) {
      return fits(year[at], static_cast<char>('0' + value / 10)) &&
             fits(year[at + 1], static_cast<char>('0' + value % 10));
    };
    for (int low = 4; low < 100; low += 4) {
      if (pair_fits(2, low)) return true;
    }
    if (!pair_fits(2, 0)) return false;
    for (int high = 0; high < 100; high += 4) {
      if (pair_fits(0, high)) return true;
    }
    return false;
  }

  [[nodiscard]] std::optional<civil_date> first_in_year(int y, int from_month, int from_day) const {
    for (int m = from_month; m <= 12; ++m) {
      if (!has_month(m)) continue;
      const int last = days_in_month(y, m);
      for (int d = m == from_month ? from_day : 1; d <= last; ++d) {
        if (has_day(d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<civil_date> last_in_year(int y, int upto_month, int upto_day) const {
    for (int m = upto_month; m >= 1; --m) {
      if (!has_month(m)) continue;
      const int last = days_in_month(y, m);
      for (int d = std::min(m == upto_month ? upto_day : 31, last); d >= 1; --d) {
        if (has_day(d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }
};

date_field read_field(std::string_view line) {
  date_field f;
  if (line.size() < key_length) return f;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!digit_or_wild(line[i])) return f;
    f.year[i] = line[i];
    if (line[i] == '?') ++f.wild_digits;
  }
  if (!fits(line[4], '-') || !fits(line[7], '-')) return f;
  for (int m = 1; m <= 12; ++m) {
    if (two_digits_fit(line, 5, m)) f.months |= 1U << m;
  }
  for (int d = 1; d <= 31; ++d) {
    if (two_digits_fit(line, 8, d)) f.days |= 1U << d;
  }
  f.usable = f.months != 0 && f.days != 0;
  return f;
}

// Whether some fitting month has some fitting day in some year, leap years included.
bool some_day_in_some_month(const date_field &f) {
  for (int m = 1; m <= 12; ++m) {
    for (int d = 1; d <= days_in_month(2000, m); ++d) {
      if (f.has_month(m) && f.has_day(d)) return true;
    }
  }
  return false;
}

// YY-MM-DD and DD-MM-YYYY: two digits, a separator, two digits, a separator, two digits.
bool short_first_field(std::string_view line) {
  if (line.size() < 8) return false;
  constexpr std::array<std::size_t, 6> digits = {0, 1, 3, 4, 6, 7};
  const bool all_digits = std::all_of(digits.begin(), digits.end(),
                                      [&](std::size_t i) { return digit_or_wild(line[i]); });
  return all_digits && !digit_or_wild(line[2]) && !digit_or_wild(line[5]) && line[2] != '\n' &&
         line[5] != '\n';
}

// The first character of a whole date field that no date can fit.
std::optional<pattern_verdict> bad_character(std::string_view field) {
  for (std::size_t i = 0; i < key_length; ++i) {
    const char c = field[i];
    if (i == 4 || i == 7) {
      if (!fits(c, '-')) return pattern_verdict{pattern_fault::separator, i};
    } else if (!digit_or_wild(c)) {
      const pattern_fault fault = i < 4   ? pattern_fault::year_char
                                  : i < 7 ? pattern_fault::month_char
                                          : pattern_fault::day_char;
      return pattern_verdict{fault, i};
    }
  }
  return std::nullopt;
}

}  // namespace

pattern_verdict check_pattern(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line[start] == '\n') return {pattern_fault::blank, 0};
  const bool looks_like_date =
      digit_or_wild(line[start]) ||
      (line.size() > start + 7 && line[start + 4] == '-' && line[start + 7] == '-');
  if (!looks_like_date) return {pattern_fault::not_a_date, 0};

  const std::string_view field = line.substr(0, std::min(line.size(), key_length));
  const std::size_t nul = field.find('\0');
  if (nul != std::string_view::npos) return {pattern_fault::nul, nul};
  if (blank(line[0])) return {pattern_fault::leading_blank, 0};
  if (short_first_field(line)) {
    const bool four_digits_follow =
        line.size() >= 10 && digit_or_wild(line[8]) && digit_or_wild(line[9]);
    return {four_digits_follow ? pattern_fault::day_first : pattern_fault::two_digit_year, 0};
  }
  if (field.size() < key_length || field.find('\n') != std::string_view::npos) {
    return {pattern_fault::too_short, 0};
  }
  if (const std::optional<pattern_verdict> bad = bad_character(field)) return *bad;

  const date_field f = read_field(line);
  if (f.months == 0) return {pattern_fault::no_such_month, 5};
  if (f.days == 0) return {pattern_fault::no_such_day, 8};
  if (!some_day_in_some_month(f)) return {pattern_fault::day_not_in_month, 5};
  if (!next_match(line, first_key_date)) return {pattern_fault::no_leap_year, 0};
  return {pattern_fault::none, 0};
}

std::optional<civil_date> next_match(std::string_view line, civil_date from) {
  const date_field f = read_field(line);
  if (!f.usable) return std::nullopt;
  const bool leap_only = !f.fits_common_year();
  if (leap_only && !f.fits_leap_year()) return std::nullopt;
  for (int i = f.first_year_from(from.year); i < f.year_count(); ++i) {
    const int y = f.year_at(i);
    if (leap_only && !is_leap_year(y)) continue;
    const bool same_year = y == from.year;
    const auto found = f.first_in_year(y, same_year ? from.month : 1, same_year ? from.day : 1);
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<civil_date> last_match(std::string_view line, civil_date upto) {
  const date_field f = read_field(line);
  if (!f.usable) return std::nullopt;
  const bool leap_only = !f.fits_common_year();
  if (leap_only && !f.fits_leap_year()) return std::nullopt;
  for (int i = f.first_year_from(upto.year + 1) - 1; i >= 0; --i) {
    const int y = f.year_at(i);
    if (leap_only && !is_leap_year(y)) continue;
    const bool same_year = y == upto.year;
    const auto found = f.last_in_year(y, same_year ? upto.month : 12, same_year ? upto.day : 31);
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace korvidel
