// The days of a preview as an iCalendar file (--format=ics): one all-day event for each day
// and command, for any calendar that imports .ics files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "days.h"
#include "format.h"
#include "output.h"
#include "schedule.h"

namespace korvidel::check {

/// Text as an iCalendar TEXT value: backslash, ';', ',' and line ends escaped.
std::string ics_text(std::string_view text);
/// `line` as iCalendar writes a content line: folded before 75 bytes, never inside a UTF-8
/// character, each piece ending in CR LF.
std::string ics_line(std::string_view line);

/// The days of --next, --month or --since, one event for each day and command, between the
/// calendar's begin and end; the findings go to the check's `findings_to`, as text. An event's
/// UID is made of its date, its line and the file's name, so that the same command on the same
/// day keeps its UID from run to run and a calendar updates the event on a new import.
class ics_report final : public report_writer {
 public:
  /// The date of the check is the stamp, which DTSTAMP names at midnight UTC.
  ics_report(const check_options &options, output &out);

  void found(const finding &f) override;
  void since_begin(output & /*out*/, const since_heading & /*h*/) override {}
  /// An event on each day the line is due.
  void since_entry(std::string &text, const since_line &l, bool first) override;
  void since_end(output & /*out*/, bool /*nothing*/) override {}
  bool end(const report_end &e) override;

  void heading(output &out, std::string_view before, civil_date date, bool nothing) override;
  void entry(std::string &text, civil_date date, const day_command &c, bool first) override;
  void closing(output &out, civil_date date, bool nothing) override;
  // Some 250 bytes of properties for each command, besides the command.
  [[nodiscard]] std::uint64_t size_factor() const override { return 13; }

 private:
  const check_options &options_;
  output &out_;
  std::string file_shown_;  // escaped, as valid UTF-8
  std::string uid_tail_;    // what every UID ends with
  std::string stamp_;
};

}  // namespace korvidel::check
