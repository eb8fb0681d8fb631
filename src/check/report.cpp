#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>

#include "check.h"
#include "datematch/datekey.h"
#include "datematch/lines.h"
#include "datematch/pattern.h"

namespace korvidel::check {

namespace {

constexpr std::array<const char *, 7> weekday_names = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::vector<day_command> commands_on(const command_lines &lines, civil_date date) {
  const date_key key = datekey(date);
  std::vector<day_command> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const command_line line = lines[i];
    const line_decision d = plan_line(key.view(), line.line);
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      out.push_back({line.number, d.command, d.plan == line_plan::refuse});
    }
  }
  return out;
}

void print_findings(output &out, std::string_view file, const std::vector<finding> &findings) {
  std::string text;
  for (const finding &f : findings) {
    text.assign(file);
    text += ":" + std::to_string(f.line) +
            (f.level == severity::error ? ": error: " : ": warning: ") + f.text + "\n";
    out.write(text);
  }
}

void print_day(output &out, civil_date date, const std::vector<day_command> &commands) {
  out.write(std::string(datekey(date).view()) + " " +
            weekday_names[static_cast<std::size_t>(weekday(date))] + "\n");
  if (commands.empty()) out.write("  nothing to execute\n");
  for (const day_command &c : commands) {
    std::string text =
        "  line " + std::to_string(c.line) + (c.refused ? ", refused (line too long): " : ": ");
    text += c.command;
    text += "\n";
    out.write(text);
  }
}

namespace {

using field_dates = std::map<std::string_view, std::optional<civil_date>>;

// The pattern analysis finds the next date of each distinct date field (lines of one field share
// their dates); what is listed on a date is decided line by line as korvidel decides it. Yields
// the fields with a line that announces a command on the field's first date from `from` on.
field_dates first_dates(const command_lines &lines, civil_date from) {
  field_dates next_of_field;
  field_dates candidates;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const command_line line = lines[i];
    const std::string_view field = line.line.text.substr(0, key_length);
    const auto known = next_of_field.try_emplace(field);
    if (known.second) known.first->second = next_match(field, from);
    const std::optional<civil_date> next = known.first->second;
    if (!next) continue;
    const line_plan plan = plan_line(datekey(*next).view(), line.line).plan;
    if (plan == line_plan::run || plan == line_plan::refuse) candidates.emplace(field, next);
  }
  return candidates;
}

}  // namespace

void print_next(output &out, const command_lines &lines, civil_date from, int count) {
  field_dates candidates = first_dates(lines, from);

  for (int shown = 0; shown < count; ++shown) {
    // A field with no next date left sorts last.
    const auto earlier = [](const auto &a, const auto &b) {
      return a.second && (!b.second || *a.second < *b.second);
    };
    const auto first = std::min_element(candidates.begin(), candidates.end(), earlier);
    const std::optional<civil_date> soonest =
        first == candidates.end() ? std::nullopt : first->second;
    if (!soonest) {
      out.write(std::string(shown > 0 ? "\n" : "") + "no further date with commands up to " +
                datekey(last_key_date).c_str() + "\n");
      return;
    }
    if (shown > 0) out.write("\n");
    print_day(out, *soonest, commands_on(lines, *soonest));
    const std::optional<civil_date> after = next_day(*soonest);
    for (auto &c : candidates) {
      if (c.second && *c.second == *soonest) {
        c.second = after ? next_match(c.first, *after) : std::nullopt;
      }
    }
  }
}

void print_month(output &out, const command_lines &lines, int year, int month, bool inverse_video) {
  const std::string title = std::string(month_names[static_cast<std::size_t>(month - 1)]) + " " +
                            std::string(datekey(civil_date{year, month, 1}).view().substr(0, 4));
  const std::size_t width = 20;
  out.write(std::string((width - title.size()) / 2, ' ') + title + "\n");
  out.write("Mo Tu We Th Fr Sa Su\n");

  std::vector<int> marked;
  const int first_column = weekday(civil_date{year, month, 1});
  const int days = days_in_month(year, month);
  std::string row(static_cast<std::size_t>(first_column) * 3, ' ');
  for (int day = 1; day <= days; ++day) {
    const bool has_commands = !commands_on(lines, civil_date{year, month, day}).empty();
    if (has_commands) marked.push_back(day);
    const std::string cell = {day < 10 ? ' ' : static_cast<char>('0' + day / 10),
                              static_cast<char>('0' + day % 10)};
    if (has_commands && inverse_video) {
      row += std::string("\x1b[7m") + cell + "\x1b[m ";
    } else {
      row += cell;
      row += has_commands ? '*' : ' ';
    }
    if ((first_column + day) % 7 == 0 || day == days) {
      row.erase(row.find_last_not_of(' ') + 1);
      out.write(row + "\n");
      row.clear();
    }
  }
  if (!inverse_video && !marked.empty()) out.write("* commands run on that day\n");

  if (marked.empty()) {
    out.write("\nno commands in " + title + "\n");
    return;
  }
  for (const int day : marked) {
    const civil_date date{year, month, day};
    out.write("\n");
    print_day(out, date, commands_on(lines, date));
  }
}

}  // namespace korvidel::check
