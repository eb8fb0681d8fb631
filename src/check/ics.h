// The lines of a command file as an iCalendar file (--format=ics): all-day events, each line's
// due days as a few recurring events (recurrence.h), for any calendar that imports .ics files.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/reader.h"
#include "format.h"
#include "output.h"
#include "since.h"

namespace korvidel::check {

/// Text as an iCalendar TEXT value: backslash, ';', ',' and line ends escaped.
std::string ics_text(std::string_view text);
/// `line` as iCalendar writes a content line: folded before 75 bytes, never inside a UTF-8
/// character, each piece ending in CR LF.
std::string ics_line(std::string_view line);

/// The calendar, written as it goes: each line that korvidel announces is one event, or a few
/// (recurrence.h), over its due days from the date of the check on, in the month of --month or
/// in the span of --since, written as the line is read; the lines of --next wait for the last
/// of its dates. The findings go to the check's `findings_to`, as text. An event's UID is made
/// of its line, its rule and the file's real path, so that an event keeps its UID from export
/// to export, whatever the range and whichever spelling of the path, and a calendar updates it
/// on a new import.
class ics_report final : public report_writer {
 public:
  /// The date of the check is the stamp, which DTSTAMP names at midnight UTC.
  ics_report(const check_options &options, output &out);

  void begin() override;
  void found(const finding &f) override;
  bool announced(line_number number, const line_read &line) override;
  bool end(const report_end &e) override;

  // The lines come to announced, never as days or entries of --since.
  void since_begin(output & /*out*/, const since_heading & /*h*/) override {}
  void since_entry(std::string & /*text*/, const since_line & /*l*/, bool /*first*/) override {}
  void since_end(output & /*out*/, bool /*nothing*/) override {}
  void heading(output & /*out*/, std::string_view /*before*/, civil_date /*date*/,
               bool /*nothing*/) override {}
  void entry(std::string & /*text*/, civil_date /*date*/, const day_command & /*c*/,
             bool /*first*/) override {}
  void closing(output & /*out*/, civil_date /*date*/, bool /*nothing*/) override {}

 private:
  /// The events of line `number`, whose text starts with its date pattern, over its due days
  /// from `from` to `upto`; none when it has none there.
  void events(line_number number, std::string_view text, std::string_view command, bool refused,
              civil_date from, civil_date upto);

  const check_options &options_;
  output &out_;
  since_planner since_;
  std::string file_shown_;  // escaped, as valid UTF-8
  std::string uid_tail_;    // what every UID ends with
  std::string stamp_;
};

}  // namespace korvidel::check
