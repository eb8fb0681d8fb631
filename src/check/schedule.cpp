#include "schedule.h"

#include <algorithm>

#include "command_lines.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "output.h"

namespace korvidel::check {

// For the tests and the fuzzer, which hold the lister to it.
// cppcheck-suppress unusedFunction
std::vector<day_command> commands_on(const command_lines &lines, civil_date date) {
  const date_key key = datekey(date);
  std::vector<day_command> out;
  command_lines::cursor walk(lines);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    // Every kept line has a command or is cut: it is announced wherever its field matches.
    if (linetest(key.view(), lines.field_text(line->field)) != 0)
      out.push_back(as_day_command(*line));
  }
  return out;
}

command_schedule::command_schedule(const command_lines &lines, civil_date from) : lines_(lines) {
  queue_.reserve(lines.fields());
  for (std::uint32_t field = 0; field < lines.fields(); ++field) {
    enqueue(field, next_match(lines.field_text(field), from));
  }
}

void command_schedule::enqueue(std::uint32_t field, std::optional<civil_date> date) {
  if (!date) return;
  const auto packed = static_cast<std::uint32_t>(date->year) << 9U |
                      static_cast<std::uint32_t>(date->month) << 5U |
                      static_cast<std::uint32_t>(date->day);
  queue_.push_back({packed, field});
  std::push_heap(queue_.begin(), queue_.end(), later);
}

std::optional<scheduled_day> command_schedule::next() {
  if (queue_.empty()) return std::nullopt;
  const std::uint32_t soonest = queue_.front().date;
  scheduled_day day{{static_cast<int>(soonest >> 9U), static_cast<int>(soonest >> 5U & 15U),
                     static_cast<int>(soonest & 31U)},
                    {}};
  while (!queue_.empty() && queue_.front().date == soonest) {
    std::pop_heap(queue_.begin(), queue_.end(), later);
    day.fields.push_back(queue_.back().field);
    queue_.pop_back();
  }
  if (const std::optional<civil_date> after = next_day(day.date)) {
    for (const std::uint32_t field : day.fields)
      enqueue(field, next_match(lines_.field_text(field), *after));
  }
  return day;
}

// For the tests and the fuzzer.
// cppcheck-suppress unusedFunction
std::vector<day_command> command_schedule::commands(const scheduled_day &day) const {
  std::vector<std::uint32_t> fields = day.fields;
  std::sort(fields.begin(), fields.end());
  std::vector<day_command> out;
  command_lines::cursor walk(lines_);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    if (std::binary_search(fields.begin(), fields.end(), line->field))
      out.push_back(as_day_command(*line));
  }
  return out;
}

}  // namespace korvidel::check
