// The lines of a command file as an iCalendar file (--format=ics): all-day events, each line's
// due days as a few recurring events (recurrence.h), for any calendar that imports .ics files.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/lines.h"
#include "output.h"

namespace korvidel::check {

/// Text as an iCalendar TEXT value: backslash, ';', ',' and line ends escaped.
std::string ics_text(std::string_view text);
/// `line` as iCalendar writes a content line: folded before 75 bytes, never inside a UTF-8
/// character, each piece ending in CR LF.
std::string ics_line(std::string_view line);

/// Writes the calendar as it goes: begin, the events of each line, end. An event's UID is made
/// of its line, the run of years it covers and the file's real path, so that an event keeps
/// its UID from export to export, whatever the range and whichever spelling of the path, and a
/// calendar updates it on a new import.
class ics_report {
 public:
  /// `stamp` is the date of the check, which DTSTAMP names at midnight UTC; `real_path` names
  /// the file in the UIDs.
  ics_report(output &out, std::string_view file_name, std::string_view real_path, civil_date stamp);

  void begin(std::string_view tool_version);
  /// The events of line `number`, whose text starts with its date pattern, over its due days
  /// from `from` to `upto`; none when it has none there.
  void line(line_number number, std::string_view text, std::string_view command, bool refused,
            civil_date from, civil_date upto);
  void end();

 private:
  output &out_;
  std::string file_shown_;  // escaped, as valid UTF-8
  std::string uid_tail_;    // what every UID ends with
  std::string stamp_;
};

}  // namespace korvidel::check
