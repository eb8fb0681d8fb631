#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "check.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "core/pattern.h"

namespace korvidel::check {

command_schedule::command_schedule(const command_lines &lines, civil_date from) : lines_(lines) {
  // The fields are copied side by side for the sort, which would otherwise chase each line's
  // text through the whole store of lines at every comparison.
  struct keyed {
    std::array<char, key_length> field{};
    std::uint8_t size = 0;
    std::size_t line = 0;
  };
  std::vector<keyed> keys(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view field = lines[i].line.text.substr(0, key_length);
    std::copy(field.begin(), field.end(), keys[i].field.begin());
    keys[i].size = static_cast<std::uint8_t>(field.size());
    keys[i].line = i;
  }
  const auto same_field = [](const keyed &a, const keyed &b) {
    return a.size == b.size && std::memcmp(a.field.data(), b.field.data(), key_length) == 0;
  };
  std::sort(keys.begin(), keys.end(), [](const keyed &a, const keyed &b) {
    const int by_field = std::memcmp(a.field.data(), b.field.data(), key_length);
    if (by_field != 0) return by_field < 0;
    return a.size != b.size ? a.size < b.size : a.line < b.line;
  });

  std::size_t fields = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || !same_field(keys[i - 1], keys[i])) ++fields;
  }
  order_.reserve(keys.size());
  field_start_.reserve(fields + 1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || !same_field(keys[i - 1], keys[i])) field_start_.push_back(i);
    order_.push_back(keys[i].line);
  }
  field_start_.push_back(order_.size());
  std::vector<keyed>().swap(keys);

  queue_.reserve(fields);
  for (std::size_t field = 0; field < fields; ++field) {
    enqueue(field, next_match(field_text(field), from));
  }
}

void command_schedule::enqueue(std::size_t field, std::optional<civil_date> date) {
  if (!date) return;
  const auto packed = static_cast<std::uint32_t>(date->year) << 9U |
                      static_cast<std::uint32_t>(date->month) << 5U |
                      static_cast<std::uint32_t>(date->day);
  queue_.push_back({packed, field});
  std::push_heap(queue_.begin(), queue_.end(), later);
}

std::string_view command_schedule::field_text(std::size_t field) const {
  return lines_[order_[field_start_[field]]].line.text.substr(0, key_length);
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
    for (const std::size_t field : day.fields)
      enqueue(field, next_match(field_text(field), *after));
  }
  return day;
}

std::vector<day_command> command_schedule::commands(const scheduled_day &day) const {
  // Each field's lines are in file order; a heap of the fields' next lines merges them.
  struct cursor {
    std::size_t at;
    std::size_t end;
  };
  std::vector<cursor> cursors;
  std::size_t listed = 0;
  for (const std::size_t field : day.fields) {
    cursors.push_back({field_start_[field], field_start_[field + 1]});
    listed += field_start_[field + 1] - field_start_[field];
  }
  const auto after = [&](const cursor &a, const cursor &b) { return order_[a.at] > order_[b.at]; };
  std::make_heap(cursors.begin(), cursors.end(), after);

  const date_key key = datekey(day.date);
  std::vector<day_command> out;
  out.reserve(listed);
  while (!cursors.empty()) {
    std::pop_heap(cursors.begin(), cursors.end(), after);
    cursor &c = cursors.back();
    const command_line line = lines_[order_[c.at]];
    const line_decision d = plan_line(key.view(), line.line);
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      out.push_back({line.number, d.command, d.plan == line_plan::refuse});
    }
    if (++c.at == c.end) {
      cursors.pop_back();
    } else {
      std::push_heap(cursors.begin(), cursors.end(), after);
    }
  }
  return out;
}

}  // namespace korvidel::check
