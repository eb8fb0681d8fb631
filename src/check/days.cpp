#include "days.h"

#include <algorithm>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "command_lines.h"
#include "output.h"
#include "schedule.h"

namespace korvidel::check {

namespace {

// What the listings of the days gathered for one pass may take, as estimated: a few MiB, well
// inside the plain check's own bound.
constexpr std::uint64_t gathered_bytes = std::uint64_t{4} << 20U;
constexpr std::size_t output_block = std::size_t{64} * 1024;

}  // namespace

day_lister::day_lister(const command_lines &lines, output &out, day_format &format)
    : lines_(lines), out_(out), format_(format) {}

std::uint64_t day_lister::estimate(const scheduled_day &day) const {
  return format_.size_factor() * std::accumulate(day.fields.begin(), day.fields.end(),
                                                 std::uint64_t{0},
                                                 [&](std::uint64_t sum, std::uint32_t field) {
                                                   return sum + lines_.field_listing(field);
                                                 });
}

void day_lister::add(scheduled_day day, std::string_view before) {
  const std::uint64_t bytes = estimate(day);
  if (!pending_.empty() && pending_bytes_ + bytes > gathered_bytes) flush();
  pending_.push_back({std::move(day), before, {}});
  pending_bytes_ += bytes;
  if (pending_bytes_ > gathered_bytes) flush();
}

void day_lister::list_alone(const pending &p) {
  format_.heading(out_, p.before, p.day.date, false);
  std::vector<std::uint32_t> fields = p.day.fields;
  bool first = true;
  std::sort(fields.begin(), fields.end());
  std::string text;
  command_lines::cursor walk(lines_);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    if (!std::binary_search(fields.begin(), fields.end(), line->field)) continue;
    format_.entry(text, p.day.date, as_day_command(*line), first);
    first = false;
    if (text.size() >= output_block) {
      out_.write(text);
      text.clear();
    }
  }
  out_.write(text);
  format_.closing(out_, p.day.date, false);
}

void day_lister::flush() {
  if (pending_.empty()) return;
  if (pending_.size() == 1 && pending_bytes_ > gathered_bytes) {
    list_alone(pending_.front());
  } else {
    // Each field's days, found from the field in one step while the lines go by.
    field_days_.clear();
    for (std::uint32_t d = 0; d < pending_.size(); ++d) {
      const std::vector<std::uint32_t> &fields = pending_[d].day.fields;
      std::transform(fields.begin(), fields.end(), std::back_inserter(field_days_),
                     [d](std::uint32_t field) { return std::make_pair(field, d); });
    }
    std::sort(field_days_.begin(), field_days_.end());
    first_of_field_.resize(lines_.fields());
    for (std::size_t i = field_days_.size(); i-- > 0;) {
      first_of_field_[field_days_[i].first] = static_cast<std::uint32_t>(i + 1);
    }
    command_lines::cursor walk(lines_);
    for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
      const std::uint32_t first = first_of_field_[line->field];
      if (first == 0) continue;
      for (std::size_t i = first - 1; i < field_days_.size() && field_days_[i].first == line->field;
           ++i) {
        pending &p = pending_[field_days_[i].second];
        format_.entry(p.listing, p.day.date, as_day_command(*line), p.listing.empty());
      }
    }
    for (const auto &[field, d] : field_days_) first_of_field_[field] = 0;
    for (const pending &p : pending_) {
      format_.heading(out_, p.before, p.day.date, p.listing.empty());
      out_.write(p.listing);
      format_.closing(out_, p.day.date, p.listing.empty());
    }
  }
  pending_.clear();
  pending_bytes_ = 0;
}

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
