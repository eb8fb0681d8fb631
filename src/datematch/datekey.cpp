#include <climits>

#include "datematch.h"

namespace korvidel {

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
