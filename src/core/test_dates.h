// What the date tests share: readable dates in failure messages, and dates written as keys.
#pragma once

#include <optional>
#include <ostream>

#include "core/calendar.h"
#include "core/datekey.h"

namespace korvidel {
inline std::ostream &operator<<(std::ostream &os, civil_date d) { return os << datekey(d).c_str(); }
}  // namespace korvidel

namespace korvidel::test {

inline civil_date date(const char *key) { return parse_datekey(key).value(); }

inline std::optional<civil_date> maybe(const char *key) {
  if (key == nullptr) return std::nullopt;
  return date(key);
}

}  // namespace korvidel::test
