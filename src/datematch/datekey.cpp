#include <cstring>

#include "datematch.h"

namespace korvidel {

date_key datekey(std::time_t instant) {
  const std::tm *local = std::localtime(&instant);
  // Only a clock far outside any calendar fails here; a zeroed date (day 00) matches no line
  // that names a real day.
  std::tm fallback{};
  if (local == nullptr) local = &fallback;

  const num_text year = num_to_str(local->tm_year + 1900, 4);
  const num_text month = num_to_str(local->tm_mon + 1, 2);
  const num_text day = num_to_str(local->tm_mday, 2);

  date_key key;
  char *at = key.chars.data();
  std::memcpy(at, year.chars.data(), 4);
  at[4] = '-';
  std::memcpy(at + 5, month.chars.data(), 2);
  at[7] = '-';
  std::memcpy(at + 8, day.chars.data(), 2);
  at[10] = '\0';
  return key;
}

date_key datekey() { return datekey(std::time(nullptr)); }

}  // namespace korvidel
