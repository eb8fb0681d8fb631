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

bool in_set(std::uint32_t set, int n) { return (set >> n & 1U) != 0; }

// What the date field allows, month by month and day by day.
struct date_sets {
  std::uint32_t months = 0;
  std::uint32_t days = 0;

  // The first due day of year `y` from `from_month`-`from_day` on.
  [[nodiscard]] std::optional<civil_date> first_in(int y, int from_month, int from_day) const {
    for (int m = from_month; m <= 12; ++m) {
      if (!in_set(months, m)) continue;
      for (int d = m == from_month ? from_day : 1; d <= days_in_month(y, m); ++d) {
        if (in_set(days, d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }

  // The last due day of year `y` up to `upto_month`-`upto_day`.
  [[nodiscard]] std::optional<civil_date> last_in(int y, int upto_month, int upto_day) const {
    for (int m = upto_month; m >= 1; --m) {
      if (!in_set(months, m)) continue;
      for (int d = std::min(m == upto_month ? upto_day : 31, days_in_month(y, m)); d >= 1; --d) {
        if (in_set(days, d)) return civil_date{y, m, d};
      }
    }
    return std::nullopt;
  }
};

// The years of a pattern as progressions: the longest run of adjacent "?" digits counts up
// with the step of its lowest digit; each value of the other "?" digits is a piece of its own.
// In four digits the other "?" are one digit at most, so there are ten pieces at most.
class year_pieces {
 public:
  explicit year_pieces(std::string_view year) {
    std::copy_n(year.begin(), 4, digits_.begin());
    // Positions counted from the units: the run is [low_, low_ + length_).
    for (int low = 0; low < 4; ++low) {
      int length = 0;
      while (low + length < 4 && wild(low + length)) ++length;
      if (length > length_) {
        low_ = low;
        length_ = length;
      }
    }
    for (int p = 0; p < 4; ++p) {
      if (!wild(p)) continue;
      if (p >= low_ && p < low_ + length_) {
        count_ *= 10;
      } else {
        pieces_ *= 10;
      }
    }
    for (int p = 0; p < low_; ++p) step_ *= 10;
  }

  [[nodiscard]] int step() const { return step_; }
  [[nodiscard]] int count() const { return count_; }    // years in a piece
  [[nodiscard]] int pieces() const { return pieces_; }  // 10 to the "?" outside the run

  // The first year of piece `piece`: the run's digits 0, the other "?" the digits of `piece`,
  // the lowest one taking its lowest digit, so that pieces follow their first years.
  [[nodiscard]] int base(int piece) const {
    int year = 0;
    int weight = 1;
    for (int p = 0; p < 4; ++p, weight *= 10) {
      const char c = digits_[static_cast<std::size_t>(3 - p)];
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
  [[nodiscard]] bool wild(int position) const {
    return digits_[static_cast<std::size_t>(3 - position)] == '?';
  }

  std::array<char, 4> digits_{};  // as written, thousands first
  int step_ = 1;
  int count_ = 1;
  int pieces_ = 1;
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
    if (!in_set(sets.months, m)) continue;
    const int length = days_in_month(2001, m);
    const std::size_t part = length == 31 ? 0 : length == 30 ? 1 : 2;
    parts[part].months |= 1U << m;
    parts[part].days = sets.days & (length == 31 ? ~0U : length == 30 ? up_to_30 : up_to_28);
  }
  if (in_set(sets.months, 2) && in_set(sets.days, 29)) parts[3] = {1U << 2U, 1U << 29U};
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

date_sets sets_of(std::string_view field) {
  date_sets sets;
  for (int m = 1; m <= 12; ++m) {
    if (two_digits_fit(field, 5, m)) sets.months |= 1U << m;
  }
  for (int d = 1; d <= 31; ++d) {
    if (two_digits_fit(field, 8, d)) sets.days |= 1U << d;
  }
  return sets;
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

}  // namespace

std::vector<recurrence> recurrences(std::string_view line, civil_date from, civil_date upto) {
  std::vector<recurrence> out;
  if (!usable_field(line) || upto < from) return out;
  const date_sets sets = sets_of(line);
  if (sets.months == 0 || sets.days == 0) return out;
  const std::vector<date_sets> parts = month_parts(sets);
  const year_pieces years(line.substr(0, 4));
  for (int piece = 0; piece < years.pieces(); ++piece) {
    const int base = years.base(piece);
    // The steps whose years lie in the range.
    if (upto.year < base) continue;
    const int step = years.step();
    const int k_low = from.year <= base ? 0 : (from.year - base + step - 1) / step;
    const int k_high = std::min(years.count() - 1, (upto.year - base) / step);
    for (std::size_t part = 0; part < parts.size() && k_low <= k_high; ++part) {
      const date_sets &p = parts[part];
      if (p.months == 0) continue;
      const std::optional<civil_date> first = first_of_piece(p, base, step, k_low, k_high, from);
      const std::optional<civil_date> last = last_of_piece(p, base, step, k_low, k_high, upto);
      if (!first || !last || upto < *first) continue;
      out.push_back({*first, *last, step, p.months, p.days, piece, static_cast<int>(part)});
    }
  }
  return out;
}

std::string ics_date(civil_date d) {
  const std::string key = datekey(d).c_str();
  return key.substr(0, 4) + key.substr(5, 2) + key.substr(8, 2);
}

std::string rrule_of(const recurrence &r) {
  if (r.first == r.last) return "";
  std::string out = "FREQ=YEARLY";
  if (r.step > 1) out += ";INTERVAL=" + std::to_string(r.step);
  out += ";UNTIL=" + ics_date(r.last) + ";BYMONTH=";
  append_list(out, r.months, 12);
  out += ";BYMONTHDAY=";
  append_list(out, r.days, 31);
  return out;
}

}  // namespace korvidel::check
