#include "datematch/datekey.h"

#include <algorithm>
#include <climits>

namespace korvidel {

num_text num_to_str(int value, int width) {
  width = std::clamp(width, 0, max_num_width);

  // Digits are produced last first, so the text is built from its right end; whatever does not
  // fit into `width` is simply never written, and the rest stays "0".
  num_text out;
  std::fill_n(out.chars.begin(), width, '0');
  out.size = static_cast<std::size_t>(width);

  const bool negative = value < 0;
  auto magnitude = static_cast<unsigned>(value);
  if (negative) magnitude = 0U - magnitude;

  int at = width;
  do {
    if (at == 0) return out;
    out.chars[static_cast<std::size_t>(--at)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative && at > 0) out.chars[static_cast<std::size_t>(--at)] = '-';
  return out;
}

date_key datekey(civil_date date) {
  const num_text year = num_to_str(date.year, 4);
  const num_text month = num_to_str(date.month, 2);
  const num_text day = num_to_str(date.day, 2);

  date_key key;
  char *at = key.chars.data();
  std::copy_n(year.chars.data(), 4, at);
  at[4] = '-';
  std::copy_n(month.chars.data(), 2, at + 5);
  at[7] = '-';
  std::copy_n(day.chars.data(), 2, at + 8);
  at[10] = '\0';
  return key;
}

std::optional<civil_date> parse_datekey(std::string_view text) {
  if (text.size() != key_length || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const civil_date date{number(0, 4), number(5, 2), number(8, 2)};
  if (!is_key_date(date)) return std::nullopt;
  return date;
}

std::optional<date_key> local_datekey(std::time_t instant) {
  const std::tm *local = std::localtime(&instant);
  if (local == nullptr) return std::nullopt;
  // The last 1900 years that the broken-down time can hold do not fit an int once 1900 is
  // added; the key shows only a year's last four digits, which these keep.
  long long year = static_cast<long long>(local->tm_year) + 1900;
  if (year > INT_MAX) year %= 10000;
  return datekey(civil_date{static_cast<int>(year), local->tm_mon + 1, local->tm_mday});
}

date_key datekey(std::time_t instant) {
  // Only a clock far outside any calendar has no date; day 00 names none, and so korvidel-check
  // refuses it as today, and it matches no line that names a real day.
  const std::optional<date_key> key = local_datekey(instant);
  return key ? *key : datekey(civil_date{1900, 1, 0});
}

date_key datekey() { return datekey(std::time(nullptr)); }

}  // namespace korvidel
