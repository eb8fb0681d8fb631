#include "datematch.h"

namespace korvidel {

date_key datekey(std::time_t instant) {
  const std::tm *local = std::localtime(&instant);
  // Only a clock far outside any calendar fails here; a zeroed date (day 00) matches no line
  // that names a real day.
  std::tm fallback{};
  if (local == nullptr) local = &fallback;
  return datekey(civil_date{local->tm_year + 1900, local->tm_mon + 1, local->tm_mday});
}

date_key datekey() { return datekey(std::time(nullptr)); }

}  // namespace korvidel
