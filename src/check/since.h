// korvidel-check --since: what korvidel-catchup would run after a last run on a date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/reader.h"
#include "core/span.h"
#include "output.h"

namespace korvidel::check {

/// A line that the catch-up run announces, with the days of the span it is due on.
struct since_line {
  line_number line = 0;
  std::string_view command;
  bool refused = false;
  civil_date first;
  civil_date last;
  std::int32_t count = 1;
  std::string_view field;  // its date field, which its due days follow from
};

/// What the catch-up run makes of each line, in file order, by core/span.h. Lines of one date
/// field in a row share their due days, which are counted once for them.
class since_planner {
 public:
  explicit since_planner(const catch_up_span &span) : span_(span) {}
  std::optional<since_line> plan(line_number number, const line_read &line);

 private:
  catch_up_span span_;
  std::string field_ = std::string(key_length + 1, '\0');  // matches no field
  std::int32_t count_ = 0;
};

class report_writer;

/// Writes, in `format`, the span korvidel-catchup would cover after a last run on `last_run`,
/// today being `today`, at most `cap` days, then each line it would announce, in file order,
/// with the day or days it is due, by the same functions (core/span.h): that alone, without the
/// check. False when reading `source` failed.
bool list_since(byte_source &source, civil_date last_run, civil_date today, int cap,
                report_writer &format, output &out);

}  // namespace korvidel::check
