#include "core/pattern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "core/datekey.h"

namespace korvidel {

namespace {

// The rule of linetest for one position.
bool fits(char pattern, char key_char) { return pattern == key_char || pattern == '?'; }
bool digit_or_wild(char c) { return (c >= '0' && c <= '9') || c == '?'; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// A set of the two-digit numbers 00 to 99, a bit each: those that two characters of a pattern
// fit. The years a year field fits are its fitting first two digits (the century) times its
// fitting last two.
class pair_set {
 public:
  constexpr void add(int v) { bits_[word(v)] |= bit(v); }
  [[nodiscard]] bool has(int v) const {
    return v >= 0 && v < 100 && (bits_[word(v)] & bit(v)) != 0;
  }
  [[nodiscard]] bool empty() const { return (bits_[0] | bits_[1]) == 0; }
  [[nodiscard]] int count() const { return std::popcount(bits_[0]) + std::popcount(bits_[1]); }
  // The members below 32, a bit each.
  [[nodiscard]] std::uint32_t low_bits() const { return static_cast<std::uint32_t>(bits_[0]); }
  [[nodiscard]] constexpr pair_set operator&(const pair_set &other) const {
    pair_set both;
    both.bits_ = {bits_[0] & other.bits_[0], bits_[1] & other.bits_[1]};
    return both;
  }
  // Members below `v` (0 to 100).
  [[nodiscard]] int count_below(int v) const {
    if (v >= 100) return count();
    if (v < 64) return std::popcount(bits_[0] & below(v));
    return std::popcount(bits_[0]) + std::popcount(bits_[1] & below(v - 64));
  }
  // The least member from `v` on, or 100 when there is none.
  [[nodiscard]] int first_from(int v) const {
    if (v < 64) {
      const std::uint64_t low = bits_[0] & ~below(std::max(v, 0));
      if (low != 0) return std::countr_zero(low);
      v = 64;
    }
    if (v >= 100) return 100;
    const std::uint64_t high = bits_[1] & ~below(v - 64);
    return high != 0 ? 64 + std::countr_zero(high) : 100;
  }
  // The greatest member up to `v`, or -1 when there is none.
  [[nodiscard]] int last_upto(int v) const {
    if (v < 0) return -1;
    if (v >= 64) {
      const std::uint64_t high = bits_[1] & below(std::min(v, 99) - 63);
      if (high != 0) return 64 + highest(high);
      v = 63;
    }
    const std::uint64_t low = bits_[0] & below(v + 1);
    return low != 0 ? highest(low) : -1;
  }

 private:
  static constexpr std::size_t word(int v) { return static_cast<std::size_t>(v / 64); }
  static constexpr std::uint64_t bit(int v) {
    return std::uint64_t{1} << static_cast<unsigned>(v % 64);
  }
  // The bits below bit n, for n from 0 to 64.
  static std::uint64_t below(int n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << static_cast<unsigned>(n)) - 1;
  }
  static int highest(std::uint64_t bits) { return static_cast<int>(std::bit_width(bits)) - 1; }

  std::array<std::uint64_t, 2> bits_{};
};

// The years 100 * c + l for each century c and last two digits l of two sets: every year a
// year field fits is one such product, its leap years two.
struct year_product {
  pair_set centuries;
  pair_set ends;

  // The least year from `y` on, or none.
  [[nodiscard]] std::optional<int> first_from(int y) const {
    if (y > 9999 || ends.empty()) return std::nullopt;
    y = std::max(y, 0);
    if (centuries.has(y / 100)) {
      const int end = ends.first_from(y % 100);
      if (end < 100) return y / 100 * 100 + end;
    }
    const int century = centuries.first_from(y / 100 + 1);
    if (century == 100) return std::nullopt;
    return century * 100 + ends.first_from(0);
  }

  // The greatest year up to `y`, or none.
  [[nodiscard]] std::optional<int> last_upto(int y) const {
    if (y < 0 || ends.empty()) return std::nullopt;
    y = std::min(y, 9999);
    if (centuries.has(y / 100)) {
      const int end = ends.last_upto(y % 100);
      if (end >= 0) return y / 100 * 100 + end;
    }
    const int century = centuries.last_upto(y / 100 - 1);
    if (century < 0) return std::nullopt;
    return century * 100 + ends.last_upto(99);
  }

  // How many of its years lie before `y`.
  [[nodiscard]] std::int32_t count_below(int y) const {
    y = std::clamp(y, 0, 10000);
    const int in_century = centuries.has(y / 100) ? ends.count_below(y % 100) : 0;
    return centuries.count_below(y / 100) * ends.count() + in_century;
  }

  [[nodiscard]] bool has(int y) const {
    return y >= 0 && y <= 9999 && centuries.has(y / 100) && ends.has(y % 100);
  }
};

constexpr pair_set multiples_of_four(int from) {
  pair_set s;
  for (int v = from; v < 100; v += 4) s.add(v);
  return s;
}
// A leap year ends in a multiple of four other than 00, or is a century divisible by four.
constexpr pair_set leap_ends = multiples_of_four(4);
constexpr pair_set leap_centuries = multiples_of_four(0);

// The two-digit numbers that two characters of a pattern fit, by character: a digit, then "?"
// (10), then anything else (11), which fits none.
constexpr auto pair_table = [] {
  std::array<std::array<pair_set, 12>, 12> table{};
  const auto digits = [](std::size_t c) {
    const int d = static_cast<int>(c);
    return d < 10 ? std::pair{d, d} : d == 10 ? std::pair{0, 9} : std::pair{1, 0};
  };
  for (std::size_t tens = 0; tens < 12; ++tens) {
    for (std::size_t units = 0; units < 12; ++units) {
      const auto [t_low, t_high] = digits(tens);
      const auto [u_low, u_high] = digits(units);
      for (int t = t_low; t <= t_high; ++t) {
        for (int u = u_low; u <= u_high; ++u) table[tens][units].add(10 * t + u);
      }
    }
  }
  return table;
}();

std::size_t pair_index(char c) {
  return c >= '0' && c <= '9' ? static_cast<std::size_t>(c - '0') : c == '?' ? 10 : 11;
}

pair_set pair_fits(char tens, char units) {
  return pair_table[pair_index(tens)][pair_index(units)];
}

constexpr std::array<int, 13> common_month_days = {0,  31, 28, 31, 30, 31, 30,
                                                   31, 31, 30, 31, 30, 31};

// Bits 1 to n: the days of a month n days long, or the months up to n.
constexpr std::uint32_t bits_upto(int n) {
  return n <= 0 ? 0U : static_cast<std::uint32_t>((std::uint64_t{2} << n) - 2);
}

// The bits of the months `length` days long in a year that is not a leap year.
constexpr std::uint32_t common_months_of(int length) {
  std::uint32_t months = 0;
  for (std::size_t m = 1; m <= 12; ++m) {
    if (common_month_days[m] == length) months |= 1U << m;
  }
  return months;
}
constexpr std::uint32_t months_of_31 = common_months_of(31);
constexpr std::uint32_t months_of_30 = common_months_of(30);

// A date field reduced to what it can match: the fitting years, months and days. The days a
// pattern matches are its years times its months times its days, less the dates that do not
// exist; only February's length changes with the year, so every fitting year holds the same
// dates but for 02-29. Each question is then answered in a few steps over years and months,
// never by a walk through the days.
struct date_field {
  bool usable = false;
  year_product years;
  // Its leap years, in two products: those whose last two digits are a multiple of four other
  // than 00, and the centuries divisible by four (00 as the last two digits).
  year_product leap_not_century;
  year_product leap_century;
  std::uint32_t months = 0;  // bit m for each month m that fits
  std::uint32_t days = 0;    // bit d for each day d that fits
  bool every_year = false;   // whether it matches in every fitting year, not only leap years
  bool leap_day = false;     // whether 02-29 fits

  [[nodiscard]] bool has_month(int m) const { return (months >> m & 1U) != 0; }

  // The bits of the fitting days in month m of year y.
  [[nodiscard]] std::uint32_t days_of(int y, int m) const {
    if (!has_month(m)) return 0U;
    const int length =
        m == 2 && is_leap_year(y) ? 29 : common_month_days[static_cast<std::size_t>(m)];
    return days & bits_upto(length);
  }

  void complete() {
    every_year = ((months & months_of_31) != 0 && (days & bits_upto(31)) != 0) ||
                 ((months & months_of_30) != 0 && (days & bits_upto(30)) != 0) ||
                 (has_month(2) && (days & bits_upto(28)) != 0);
    leap_day = has_month(2) && (days >> 29 & 1U) != 0;
    if (!every_year && !leap_day) return;
    leap_not_century = {years.centuries, years.ends & leap_ends};
    pair_set zero;
    if (years.ends.has(0)) zero.add(0);
    leap_century = {years.centuries & leap_centuries, zero};
    usable = every_year || some_leap_year();
  }

  [[nodiscard]] bool some_leap_year() const {
    return leap_not_century.first_from(0) || leap_century.first_from(0);
  }

  // The years in which it matches some date: all of its years, or only its leap years when
  // 02-29 alone fits.
  [[nodiscard]] bool matches_in(int y) const {
    return years.has(y) && (every_year || is_leap_year(y));
  }
  [[nodiscard]] std::optional<int> first_year_from(int y) const {
    if (every_year) return years.first_from(y);
    const std::optional<int> a = leap_not_century.first_from(y);
    const std::optional<int> b = leap_century.first_from(y);
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
  }
  [[nodiscard]] std::optional<int> last_year_upto(int y) const {
    if (every_year) return years.last_upto(y);
    const std::optional<int> a = leap_not_century.last_upto(y);
    const std::optional<int> b = leap_century.last_upto(y);
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
  }

  [[nodiscard]] std::optional<civil_date> first_in_year(int y, int from_month, int from_day) const {
    for (int m = from_month; m <= 12; ++m) {
      const std::uint32_t left = days_of(y, m) & ~bits_upto(m == from_month ? from_day - 1 : 0);
      if (left != 0) return civil_date{y, m, std::countr_zero(left)};
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<civil_date> last_in_year(int y, int upto_month, int upto_day) const {
    for (int m = upto_month; m >= 1; --m) {
      const std::uint32_t left = days_of(y, m) & bits_upto(m == upto_month ? upto_day : 31);
      if (left != 0) return civil_date{y, m, static_cast<int>(std::bit_width(left)) - 1};
    }
    return std::nullopt;
  }

  // How many dates it matches before `date`, from 0000-01-01 on.
  [[nodiscard]] std::int64_t count_before(civil_date date) const {
    std::int64_t common_count = 0;  // dates it matches in a year that is not a leap year
    for (int m = 1; m <= 12; ++m) common_count += std::popcount(days_of(2001, m));
    std::int64_t count = common_count * years.count_below(date.year);
    if (leap_day) {
      count += leap_not_century.count_below(date.year) + leap_century.count_below(date.year);
    }
    if (!years.has(date.year)) return count;
    for (int m = 1; m < date.month; ++m) count += std::popcount(days_of(date.year, m));
    return count + std::popcount(days_of(date.year, date.month) & bits_upto(date.day - 1));
  }
};

date_field read_field(std::string_view line) {
  date_field f;
  if (line.size() < key_length) return f;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!digit_or_wild(line[i])) return f;
  }
  if (!fits(line[4], '-') || !fits(line[7], '-')) return f;
  f.years = {pair_fits(line[0], line[1]), pair_fits(line[2], line[3])};
  f.months = pair_fits(line[5], line[6]).low_bits() & bits_upto(12);
  f.days = pair_fits(line[8], line[9]).low_bits() & bits_upto(31);
  f.complete();
  return f;
}

// Whether some fitting month has some fitting day in some year, leap years included.
bool some_day_in_some_month(const date_field &f) {
  for (int m = 1; m <= 12; ++m) {
    if (f.days_of(2000, m) != 0) return true;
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
  if (!f.usable) return {pattern_fault::no_leap_year, 0};
  return {pattern_fault::none, 0};
}

std::optional<civil_date> next_match(std::string_view line, civil_date from) {
  const date_field f = read_field(line);
  if (!f.usable || last_key_date < from) return std::nullopt;
  if (from < first_key_date) from = first_key_date;
  if (f.matches_in(from.year)) {
    if (const auto found = f.first_in_year(from.year, from.month, from.day)) return found;
  }
  // Every date of a later year it matches in is its own, so that year's first fitting date.
  const std::optional<int> year = f.first_year_from(from.year + 1);
  if (!year) return std::nullopt;
  return f.first_in_year(*year, 1, 1);
}

std::optional<civil_date> last_match(std::string_view line, civil_date upto) {
  const date_field f = read_field(line);
  if (!f.usable || upto < first_key_date) return std::nullopt;
  if (last_key_date < upto) upto = last_key_date;
  if (f.matches_in(upto.year)) {
    if (const auto found = f.last_in_year(upto.year, upto.month, upto.day)) return found;
  }
  const std::optional<int> year = f.last_year_upto(upto.year - 1);
  if (!year) return std::nullopt;
  return f.last_in_year(*year, 12, 31);
}

std::int32_t count_matches(std::string_view line, civil_date first, civil_date last) {
  const date_field f = read_field(line);
  if (!f.usable || last < first) return 0;
  const civil_date after = next_day(last).value_or(civil_date{10000, 1, 1});
  return static_cast<std::int32_t>(f.count_before(after) - f.count_before(first));
}

}  // namespace korvidel
