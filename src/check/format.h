// The output formats of korvidel-check (--format). Each is one file that implements
// report_writer (text.cpp, json.cpp, sarif.cpp, ics.cpp) and one row in the table of
// formats.cpp, which also gives --help, the usage errors, the fuzzer and, through --help, the
// completions their list. A new format is a new file, a row and its tests: nothing else
// decides by format.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "command_lines.h"
#include "core/calendar.h"
#include "core/reader.h"
#include "core/span.h"
#include "days.h"
#include "finding.h"
#include "output.h"
#include "since.h"

namespace korvidel::check {

struct check_options;

/// A list kept until the findings are all out (today's, or the lines of --since).
class kept_list {
 public:
  /// Writes the list; false when the temporary file that held it let it down.
  virtual bool print(output &out) = 0;

 protected:
  ~kept_list() = default;
};

/// What the check has, once the file is read, for the end of the report.
struct report_end {
  const check_options &options;
  const command_lines &lines;  // the lines --next and --month can list
  kept_list &today;            // today's list, of the writer's day entries
  kept_list &since;            // the lines of --since, of the writer's since entries
  const catch_up_span &span;   // of --since
  bool any_findings = false;
  bool passed = false;
};

/// The span of --since and what it was planned from, for the heading of its lines.
struct since_heading {
  const catch_up_span &span;
  civil_date last_run;
  civil_date today;
  int cap = default_span_cap;
};

/// One report in one format: the findings as they are found, then the days (day_format),
/// the lines of --since and the end. The calls come in the order of the report.
class report_writer : public day_format {
 public:
  report_writer() = default;
  report_writer(const report_writer &) = delete;
  report_writer &operator=(const report_writer &) = delete;
  virtual ~report_writer() = default;

  /// What comes in front of the first finding.
  virtual void begin() {}
  virtual void found(const finding &f) = 0;
  /// Each line announced on some date, as it is read: true when the format wrote what it makes
  /// of it at once, and the check keeps nothing of it (the calendar's events).
  virtual bool announced(line_number /*number*/, const line_read & /*line*/) { return false; }
  /// The lines of --since: the heading, each line due in the span (`text` is kept until the
  /// findings are all out), and the closing, `nothing` when no line was due.
  virtual void since_begin(output &out, const since_heading &h) = 0;
  virtual void since_entry(std::string &text, const since_line &l, bool first) = 0;
  virtual void since_end(output &out, bool nothing) = 0;
  /// After the last line: the lists that the options ask for, and what closes the report.
  /// False when a kept list was lost.
  virtual bool end(const report_end &e) = 0;
};

/// One row of the table of formats.
struct report_format {
  std::string_view name;  // the value of --format
  std::string_view help;  // what --help says of it, after "write the report"
  enum class lists {
    any,          // the day, --next, --month, --since, as asked
    none,         // the findings alone
    at_most_one,  // one of --next, --month and --since, or none
  };
  lists takes = lists::any;
  // With --since it shows korvidel-catchup's lines alone (list_since), not the check.
  bool since_alone = false;
  std::unique_ptr<report_writer> (*make)(const check_options &options, output &out) = nullptr;
};

/// Every format, the default first, in the order --help names them.
std::span<const report_format> report_formats();
/// The format of that name, or nullptr.
const report_format *format_named(std::string_view name);
/// The names, as "text, json, sarif or ics" with `separator` ", " and `last` " or ".
std::string format_names(std::string_view separator, std::string_view last);

}  // namespace korvidel::check
