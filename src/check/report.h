// Lists of days in any of korvidel-check's formats: the next dates and the days of a month.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_lines.h"
#include "core/calendar.h"
#include "finding.h"
#include "output.h"
#include "schedule.h"

namespace korvidel::check {

/// How a listing of days is written: as text, or in one of the formats for machines and
/// calendars. A day is its heading, its entries (`first` for the first of the day) and its
/// closing; `before` goes in front of the heading (a blank line between days of the text).
class day_format {
 public:
  virtual void heading(output &out, std::string_view before, civil_date date, bool nothing) = 0;
  virtual void entry(std::string &text, civil_date date, const day_command &c, bool first) = 0;
  virtual void closing(output &out, civil_date date, bool nothing) = 0;
  /// How many times the text's listing a day takes in this form, about: day_lister gathers
  /// days up to a bound of memory by the estimate of the text.
  [[nodiscard]] virtual std::uint64_t size_factor() const { return 1; }

 protected:
  ~day_format() = default;
};

/// Writes days with what korvidel announces on each, as print_day does, in the order they are
/// given. The days are gathered until their listings would pass a bound of memory, and one pass
/// over the kept lines lists them all; a day that alone passes the bound gets a pass of its own,
/// which writes its lines as it finds them.
class day_lister {
 public:
  day_lister(const command_lines &lines, output &out, day_format &format);
  day_lister(const day_lister &) = delete;
  day_lister &operator=(const day_lister &) = delete;
  ~day_lister() = default;

  /// Lists `day` after the days before it, with `before` (a blank line, or nothing) in front.
  void add(scheduled_day day, std::string_view before);
  /// Writes what is gathered; also before anything else goes to the output.
  void flush();

 private:
  struct pending {
    scheduled_day day;
    std::string_view before;
    std::string listing;
  };
  [[nodiscard]] std::uint64_t estimate(const scheduled_day &day) const;
  void list_alone(const pending &p);

  const command_lines &lines_;
  output &out_;
  day_format &format_;
  std::vector<pending> pending_;
  std::uint64_t pending_bytes_ = 0;
  // For the pass: where each field's days start in `field_days_`, plus one; 0 for none.
  std::vector<std::uint32_t> first_of_field_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> field_days_;  // field, day
};

/// The next `count` dates from `from` on with at least one announced command, in `format`;
/// false when the dates ran out before `count`.
bool list_next(output &out, const command_lines &lines, civil_date from, int count,
               day_format &format);
/// The days of the month with commands, in `format`.
void list_month(output &out, const command_lines &lines, int year, int month, day_format &format);

}  // namespace korvidel::check
