#include "report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "command_lines.h"
#include "output.h"
#include "schedule.h"

namespace korvidel::check {

bool list_next(output &out, const command_lines &lines, civil_date from, int count,
               day_format &format) {
  command_schedule schedule(lines, from);
  day_lister lister(lines, out, format);
  for (int shown = 0; shown < count; ++shown) {
    std::optional<scheduled_day> day = schedule.next();
    if (!day) {
      lister.flush();
      return false;
    }
    lister.add(std::move(*day), shown > 0 ? "\n" : "");
  }
  lister.flush();
  return true;
}

void list_month(output &out, const command_lines &lines, int year, int month, day_format &format) {
  command_schedule schedule(lines, civil_date{year, month, 1});
  day_lister lister(lines, out, format);
  for (std::optional<scheduled_day> day = schedule.next();
       day && day->date.year == year && day->date.month == month; day = schedule.next()) {
    lister.add(std::move(*day), "");
  }
  lister.flush();
}

}  // namespace korvidel::check
