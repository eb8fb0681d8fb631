#include "recurrence.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/datekey.h"

namespace korvidel::check {

namespace {

bool fits(char pattern, char c) { return pattern == c || pattern == '?'; }

bool two_digits_fit(std::string_view field, std::size_t at, int value) {
  return fits(field[at], static_cast<char>('0' + value / 10)) &&
         fits(field[at + 1], static_cast<char>('0' + value % 10));
}

// What the date field allows, month by month and day by day.
struct date_sets {
  std::uint32_t months = 0;
  std::uint32_t days = 0;

  [[nodiscard]] bool has(std::uint32_t set, int n) const { return (set >> n & 1U) != 0; }

  // The first due day of year `y` from `from_month`-`from_day` on.
  [[nodiscard]] std::optional<civil_date> first_in(int y, int from_month, int from_day) const {
    for (int m = from_month; m <= 12; ++m) {
      if (!has(months, m)) continue;
      for (int d = m == from_month ? from_day : 1; d <= days_in_month(y, m); ++d) {
        if (has(days, d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }

  // The last due day of year `y` up to `upto_month`-`upto_day`.
  [[nodiscard]] std::optional<civil_date> last_in(int y, int upto_month, int upto_day) const {
    for (int m = upto_month; m >= 1; --m) {
      if (!has(months, m)) continue;
      for (int d = std::min(m == upto_month ? upto_day : 31, days_in_month(y, m)); d >= 1; --d) {
        if (has(days, d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }
};

// The years of a pattern as progressions: the longest run of adjacent "?" digits counts up
// with the step of its lowest digit; each value of the other "?" digits is a piece of its own.
// In four digits the other "?" are one digit at most, so there are ten pieces at most.
struct year_pieces {
  std::array<char, 4> digits{};  // as written, thousands first
  int step = 1;
  int count = 1;   // years in a piece
  int pieces = 1;  // 10 to the number of "?" outside the run

  explicit year_pieces(std::string_view year) {
    std::copy_n(year.begin(), 4, digits.begin());
    // Positions counted from the units: the run is [run_low, run_low + run_length).
    int run_low = 0;
    int run_length = 0;
    for (int low = 0; low < 4; ++low) {
      int length = 0;
      while (low + length < 4 && wild(low + length)) ++length;
      if (length > run_length) {
        run_low = low;
        run_length = length;
      }
    }
    for (int p = 0; p < 4; ++p) {
      if (!wild(p)) continue;
      if (p >= run_low && p < run_low + run_length) {
        count *= 10;
      } else {
        pieces *= 10;
      }
    }
    for (int p = 0; p < run_low; ++p) step *= 10;
    low_ = run_low;
    length_ = run_length;
  }

  [[nodiscard]] bool wild(int position) const {
    return digits[static_cast<std::size_t>(3 - position)] == '?';
  }

  // The first year of piece `piece`: the run's digits 0, the other "?" the digits of `piece`,
  // the lowest one taking its lowest digit, so that pieces follow their first years.
  [[nodiscard]] int base(int piece) const {
    int year = 0;
    int weight = 1;
    for (int p = 0; p < 4; ++p, weight *= 10) {
      const char c = digits[static_cast<std::size_t>(3 - p)];
      if (c != '?') {
        year += (c - '0') * weight;
      } else if (p < low_ || p >= low_ + length_) {
        year += piece % 10 * weight;
        piece /= 10;
      }
    }
    return year;
  }

 private:
  int low_ = 0;
  int length_ = 0;
};

// Whether a year 400 years on is a leap year is the same: so are the due days of its months
// and days. Within a piece, the years a multiple of 400 apart come after at most 400 steps of
// any step; a search that finds nothing in 400 years of a piece finds nothing further.
constexpr int leap_cycle = 400;

std::optional<civil_date> first_of_piece(const date_sets &sets, int base, int step, int k_low,
                                         int k_high, civil_date from) {
  for (int k = k_low; k <= k_high && k - k_low <= leap_cycle; ++k) {
    const int y = base + k * step;
    const bool same = y == from.year;
    if (auto d = sets.first_in(y, same ? from.month : 1, same ? from.day : 1)) return d;
  }
  return std::nullopt;
}

std::optional<civil_date> last_of_piece(const date_sets &sets, int base, int step, int k_low,
                                        int k_high, civil_date upto) {
  for (int k = k_high; k >= k_low && k_high - k <= leap_cycle; --k) {
    const int y = base + k * step;
    const bool same = y == upto.year;
    if (auto d = sets.last_in(y, same ? upto.month : 12, same ? upto.day : 31)) return d;
  }
  return std::nullopt;
}

// The parts of the months (part_count of them, by index), each with the days that every one
// of its months holds; a part that has the days of one before it joins that one, and an empty
// part stays, as the parts keep their index.
std::vector<date_sets> month_parts(const date_sets &sets) {
  constexpr std::uint32_t up_to_28 = (1U << 29U) - 2U;
  constexpr std::uint32_t up_to_30 = (1U << 31U) - 2U;
  std::vector<date_sets> parts(part_count);
  for (int m = 1; m <= 12; ++m) {
    if (!sets.has(sets.months, m)) continue;
    const int length = days_in_month(2001, m);
    const std::size_t part = length == 31 ? 0 : length == 30 ? 1 : 2;
    parts[part].months |= 1U << m;
    parts[part].days = sets.days & (length == 31 ? ~0U : length == 30 ? up_to_30 : up_to_28);
  }
  if (sets.has(sets.months, 2) && sets.has(sets.days, 29)) parts[3] = {1U << 2U, 1U << 29U};
  // February 29 stays alone: ical.js skips the other months too in the years it lacks.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].days == 0) parts[i].months = 0;
    for (std::size_t j = 0; j < i && i < 3; ++j) {
      if (parts[i].months != 0 && parts[j].months != 0 && parts[j].days == parts[i].days) {
        parts[j].months |= parts[i].months;
        parts[i].months = 0;
      }
    }
  }
  return parts;
}

bool usable_field(std::string_view line) {
  if (line.size() < key_length || !fits(line[4], '-') || !fits(line[7], '-')) return false;
  return std::all_of(line.begin(), line.begin() + 4,
                     [](char c) { return c == '?' || (c >= '0' && c <= '9'); });
}

void append_list(std::string &out, std::uint32_t set, int high) {
  bool first = true;
  for (int n = 1; n <= high; ++n) {
    if ((set >> n & 1U) == 0) continue;
    out += first ? "" : ",";
    out += std::to_string(n);
    first = false;
  }
}

std::string compact_date(civil_date d) {
  const std::string key = datekey(d).c_str();
  return key.substr(0, 4) + key.substr(5, 2) + key.substr(8, 2);
}

}  // namespace

std::vector<recurrence> recurrences(std::string_view line, civil_date from, civil_date upto) {
  std::vector<recurrence> out;
  if (!usable_field(line) || upto < from) return out;
  date_sets sets;
  for (int m = 1; m <= 12; ++m) {
    if (two_digits_fit(line, 5, m)) sets.months |= 1U << m;
  }
  for (int d = 1; d <= 31; ++d) {
    if (two_digits_fit(line, 8, d)) sets.days |= 1U << d;
  }
  if (sets.months == 0 || sets.days == 0) return out;

  const std::vector<date_sets> parts = month_parts(sets);
  const year_pieces years(line.substr(0, 4));
  for (int piece = 0; piece < years.pieces; ++piece) {
    const int base = years.base(piece);
    // The steps whose years lie in the range.
    if (upto.year < base) continue;
    const int k_low = from.year <= base ? 0 : (from.year - base + years.step - 1) / years.step;
    const int k_high = std::min(years.count - 1, (upto.year - base) / years.step);
    if (k_low > k_high) continue;
    for (std::size_t part = 0; part < parts.size(); ++part) {
      const date_sets &p = parts[part];
      if (p.months == 0) continue;
      const std::optional<civil_date> first =
          first_of_piece(p, base, years.step, k_low, k_high, from);
      if (!first || upto < *first) continue;
      const std::optional<civil_date> last =
          last_of_piece(p, base, years.step, k_low, k_high, upto);
      if (!last) continue;
      out.push_back({*first, *last, years.step, p.months, p.days, piece, static_cast<int>(part)});
    }
  }
  return out;
}

std::string rrule_of(const recurrence &r) {
  if (r.first == r.last) return "";
  std::string out = "FREQ=YEARLY";
  if (r.step > 1) out += ";INTERVAL=" + std::to_string(r.step);
  out += ";UNTIL=" + compact_date(r.last) + ";BYMONTH=";
  append_list(out, r.months, 12);
  out += ";BYMONTHDAY=";
  append_list(out, r.days, 31);
  return out;
}

}  // namespace korvidel::check
