// The date key "YYYY-MM-DD" that each line's date pattern is tested against, and the
// fixed-width number text it is built from.
//
// num_to_str and datekey are the names these functions have always had in the program.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>

#include "core/calendar.h"

namespace korvidel {

inline constexpr std::size_t key_length = 10;
inline constexpr int max_num_width = 16;

struct num_text {
  std::array<char, max_num_width + 1> chars{};
  std::size_t size = 0;
  [[nodiscard]] std::string_view view() const { return {chars.data(), size}; }
};

/// The value right-aligned in `width` characters (0 to 16, clamped), padded with "0" on the
/// left; a longer value keeps only its last `width` characters, a minus sign counting as one.
num_text num_to_str(int value, int width);

struct date_key {
  std::array<char, key_length + 1> chars{};
  [[nodiscard]] std::string_view view() const { return {chars.data(), key_length}; }
  [[nodiscard]] const char *c_str() const { return chars.data(); }
};

/// The local date at `instant` as its key shows it: of a year after 9999 or before -999 only
/// the four digits it ends in. None when the platform cannot tell that date (errno says why).
std::optional<civil_date> local_date(std::time_t instant);
/// Today, the local date now, for every program; none when the platform cannot tell it.
std::optional<civil_date> local_today();
/// "YYYY-MM-DD" of `local_today()`; none when the platform cannot tell it, so that no command
/// ever runs on a date that was only guessed.
std::optional<date_key> datekey();
/// The key of `date`, built as `datekey()` builds today's.
date_key datekey(civil_date date);
/// The date of a text "YYYY-MM-DD" of exactly ten characters naming a real date.
std::optional<civil_date> parse_datekey(std::string_view text);

}  // namespace korvidel
