// Today's date from the system's clock and time zone, for the date key (core/datekey.h).

#include <ctime>
#include <optional>

#include "core/calendar.h"
#include "core/datekey.h"

namespace korvidel {

std::optional<civil_date> local_date(std::time_t instant) {
  const std::tm *local = std::localtime(&instant);
  if (local == nullptr) return std::nullopt;
  // The key shows a year's last four characters (the last 1900 years that the broken-down time
  // can hold do not even fit an int once 1900 is added). From a year after 9999 or before -999
  // these are four digits, and the date they name is the one korvidel matches lines against.
  long long year = static_cast<long long>(local->tm_year) + 1900;
  if (year > 9999 || year < -999) year = (year < 0 ? -year : year) % 10000;
  return civil_date{static_cast<int>(year), local->tm_mon + 1, local->tm_mday};
}

std::optional<civil_date> local_today() { return local_date(std::time(nullptr)); }

std::optional<date_key> datekey() {
  const std::optional<civil_date> today = local_today();
  if (!today) return std::nullopt;
  return datekey(*today);
}

}  // namespace korvidel
