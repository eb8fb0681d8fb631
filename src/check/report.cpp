#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "check.h"

namespace korvidel::check {

namespace {

constexpr std::array<const char *, 7> weekday_names = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

void print_text(std::string_view text) { (void)std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::vector<day_command> commands_on(const command_file_image &file, civil_date date) {
  const date_key key = datekey(date);
  std::vector<day_command> out;
  for (const command_line &line : file.lines) {
    const line_decision d = lineplan(key.view(), line.as_read());
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      out.push_back({line.number, d.command, d.plan == line_plan::refuse});
    }
  }
  return out;
}

void print_day(civil_date date, const std::vector<day_command> &commands) {
  std::printf("%s %s\n", datekey(date).c_str(),
              weekday_names[static_cast<std::size_t>(weekday(date))]);
  if (commands.empty()) std::printf("  nothing to execute\n");
  for (const day_command &c : commands) {
    std::printf("  line %d%s: ", c.line, c.refused ? ", refused (line too long)" : "");
    print_text(c.command);
    std::printf("\n");
  }
}

namespace {

using field_dates = std::map<std::string_view, std::optional<civil_date>>;

// The pattern analysis finds the next date of each distinct date field (lines of one field share
// their dates); what is listed on a date is decided line by line as korvidel decides it. Yields
// the fields with a line that announces a command on the field's first date from `from` on.
field_dates first_dates(const command_file_image &file, civil_date from) {
  field_dates next_of_field;
  field_dates candidates;
  for (const command_line &line : file.lines) {
    const std::string_view field = std::string_view(line.text).substr(0, key_length);
    const auto known = next_of_field.try_emplace(field);
    if (known.second) known.first->second = nextmatch(field, from);
    const std::optional<civil_date> next = known.first->second;
    if (!next) continue;
    const line_plan plan = lineplan(datekey(*next).view(), line.as_read()).plan;
    if (plan == line_plan::run || plan == line_plan::refuse) candidates.emplace(field, next);
  }
  return candidates;
}

}  // namespace

void print_next(const command_file_image &file, civil_date from, int count) {
  field_dates candidates = first_dates(file, from);

  for (int shown = 0; shown < count; ++shown) {
    // A field with no next date left sorts last.
    const auto earlier = [](const auto &a, const auto &b) {
      return a.second && (!b.second || *a.second < *b.second);
    };
    const auto first = std::min_element(candidates.begin(), candidates.end(), earlier);
    const std::optional<civil_date> soonest =
        first == candidates.end() ? std::nullopt : first->second;
    if (!soonest) {
      std::printf("%sno further date with commands up to %s\n", shown > 0 ? "\n" : "",
                  datekey(last_key_date).c_str());
      return;
    }
    if (shown > 0) std::printf("\n");
    print_day(*soonest, commands_on(file, *soonest));
    const std::optional<civil_date> after = next_day(*soonest);
    for (auto &c : candidates) {
      if (c.second && *c.second == *soonest) {
        c.second = after ? nextmatch(c.first, *after) : std::nullopt;
      }
    }
  }
}

void print_month(const command_file_image &file, int year, int month, bool inverse_video) {
  const std::string title = std::string(month_names[static_cast<std::size_t>(month - 1)]) + " " +
                            std::string(datekey(civil_date{year, month, 1}).view().substr(0, 4));
  const std::size_t width = 20;
  std::printf("%*s%s\n", static_cast<int>((width - title.size()) / 2), "", title.c_str());
  std::printf("Mo Tu We Th Fr Sa Su\n");

  std::vector<int> marked;
  const int first_column = weekday(civil_date{year, month, 1});
  const int days = days_in_month(year, month);
  std::string row(static_cast<std::size_t>(first_column) * 3, ' ');
  for (int day = 1; day <= days; ++day) {
    const bool has_commands = !commands_on(file, civil_date{year, month, day}).empty();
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
      std::printf("%s\n", row.c_str());
      row.clear();
    }
  }
  if (!inverse_video && !marked.empty()) std::printf("* commands run on that day\n");

  if (marked.empty()) {
    std::printf("\nno commands in %s\n", title.c_str());
    return;
  }
  for (const int day : marked) {
    const civil_date date{year, month, day};
    std::printf("\n");
    print_day(date, commands_on(file, date));
  }
}

}  // namespace korvidel::check
