// On which dates korvidel announces which of the kept lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "command_lines.h"
#include "core/calendar.h"

namespace korvidel::check {

struct day_command {
  line_number line = 0;
  std::string_view command;
  bool refused = false;
};

inline day_command as_day_command(const command_line &line) {
  return {line.number, line.command, line.cut};
}

/// What korvidel announces on `date`, in file order, by its own decision for each line: a pass
/// over every kept line, for the tests and the fuzzer.
std::vector<day_command> commands_on(const command_lines &lines, civil_date date);

/// A date on which korvidel announces some command, with the date fields that match it.
struct scheduled_day {
  civil_date date;
  std::vector<std::uint32_t> fields;  // of the store the schedule walks
};

/// The dates from `from` on on which korvidel announces some command of `lines`, in order. The
/// lines of one date field share their dates, so the pattern analysis finds the next date of
/// each distinct field, and a date costs the fields that match it, never a pass over the lines.
class command_schedule {
 public:
  /// `lines` must outlive the schedule, and no line may be added to it meanwhile.
  command_schedule(const command_lines &lines, civil_date from);

  /// The next date with commands; none when no date up to 9999-12-31 is left.
  std::optional<scheduled_day> next();
  /// What korvidel announces on `day`, as commands_on yields it on that date.
  [[nodiscard]] std::vector<day_command> commands(const scheduled_day &day) const;

 private:
  // A date packed into one number that sorts as the date does: a queue entry for each distinct
  // field, of which a file may have millions.
  struct due {
    std::uint32_t date;
    std::uint32_t field;
  };
  static bool later(const due &a, const due &b) { return a.date > b.date; }
  void enqueue(std::uint32_t field, std::optional<civil_date> date);

  const command_lines &lines_;
  // The next date of each field that has one left, the soonest first (a heap).
  std::vector<due> queue_;
};

}  // namespace korvidel::check
