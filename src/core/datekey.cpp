#include "core/datekey.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace korvidel {

num_text num_to_str(int value, int width) {
  width = std::clamp(width, 0, max_num_width);
  // The longest int, "-2147483648"; to_chars cannot fail with room for it.
  std::array<char, std::numeric_limits<int>::digits10 + 2> digits{};
  const char *const end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;

  // Right-aligned in "0"s; of a longer text only the last `width` characters are kept.
  num_text out;
  const auto size = static_cast<std::size_t>(width);
  const auto keep = std::min(static_cast<std::size_t>(end - digits.data()), size);
  std::fill_n(out.chars.begin(), size - keep, '0');
  std::copy(end - keep, end, out.chars.begin() + (size - keep));
  out.size = size;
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
  // Unsigned, so that a field takes no sign; -1, which no field of a date holds, stands for a
  // field that is not all digits.
  const auto number = [&](std::size_t from, std::size_t count) {
    unsigned value = 0;
    const char *const first = text.data() + from;
    const char *const last = first + count;
    const auto [stop, error] = std::from_chars(first, last, value);
    return error == std::errc() && stop == last ? static_cast<int>(value) : -1;
  };
  const civil_date date{number(0, 4), number(5, 2), number(8, 2)};
  if (!is_key_date(date)) return std::nullopt;
  return date;
}

}  // namespace korvidel
