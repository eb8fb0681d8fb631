#include "text.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "check_file.h"
#include "command_lines.h"
#include "core/datekey.h"
#include "core/escape.h"
#include "core/span.h"
#include "finding.h"
#include "format.h"
#include "output.h"
#include "schedule.h"
#include "since.h"

namespace korvidel::check {

namespace {

constexpr std::array<const char *, 7> weekday_names = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<const char *, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Bytes from the file as the report shows them: escaped, so that what a terminal shows is what
// the file holds.
void append_escaped(std::string &text, std::string_view bytes) {
  escape_text(bytes, [&](std::string_view piece) { text += piece; });
}

}  // namespace

void print_finding(output &out, std::string_view file, const finding &f) {
  // The texts of the findings quote the file's bytes escaped already; the name is escaped here.
  std::string text;
  append_escaped(text, file);
  text += ":" + std::to_string(f.line);
  // As compilers write it, so that editors jump to the character.
  if (f.column != 0) text += ":" + std::to_string(f.column);
  text += std::string(f.level == severity::error ? ": error: " : ": warning: ") + f.text + "\n";
  out.write(text);
}

// For the tests and the fuzzer; the check writes each finding as it is found.
// cppcheck-suppress unusedFunction
void print_findings(output &out, std::string_view file, const std::vector<finding> &findings) {
  for (const finding &f : findings) print_finding(out, file, f);
}

void print_day_heading(output &out, civil_date date, bool nothing) {
  out.write(std::string(datekey(date).view()) + " " +
            weekday_names[static_cast<std::size_t>(weekday(date))] + "\n");
  if (nothing) out.write("  nothing to execute\n");
}

void append_day_entry(std::string &text, const day_command &c) {
  text += "  line ";
  text += std::to_string(c.line);
  text += c.refused ? ", refused (line too long): " : ": ";
  append_escaped(text, c.command);
  text += '\n';
}

// For the tests and the fuzzer; the check itself lists its days with day_lister.
// cppcheck-suppress unusedFunction
void print_day(output &out, civil_date date, const std::vector<day_command> &commands) {
  print_day_heading(out, date, commands.empty());
  // A day may list millions of lines: they go out in blocks, not one by one.
  constexpr std::size_t block = std::size_t{64} * 1024;
  std::string text;
  for (const day_command &c : commands) {
    append_day_entry(text, c);
    if (text.size() >= block) {
      out.write(text);
      text.clear();
    }
  }
  if (!text.empty()) out.write(text);
}

namespace {

class text_day_format final : public day_format {
 public:
  void heading(output &out, std::string_view before, civil_date date, bool nothing) override {
    out.write(before);
    print_day_heading(out, date, nothing);
  }
  void entry(std::string &text, civil_date /*date*/, const day_command &c,
             bool /*first*/) override {
    append_day_entry(text, c);
  }
  void closing(output & /*out*/, civil_date /*date*/, bool /*nothing*/) override {}
};

}  // namespace

day_format &text_days() {
  static text_day_format format;
  return format;
}

void print_next(output &out, const command_lines &lines, civil_date from, int count) {
  // Whether a day was shown, for the blank line in front of the closing note.
  struct counting final : public output {
    explicit counting(output &to) : to_(to) {}
    void write(std::string_view text) override {
      any_ = any_ || !text.empty();
      to_.write(text);
    }
    output &to_;
    bool any_ = false;
  } counted(out);
  if (!list_next(counted, lines, from, count, text_days())) {
    out.write(std::string(counted.any_ ? "\n" : "") + "no further date with commands up to " +
              datekey(last_key_date).c_str() + "\n");
  }
}

void print_month(output &out, const command_lines &lines, int year, int month, bool inverse_video) {
  const std::string title = std::string(month_names[static_cast<std::size_t>(month - 1)]) + " " +
                            std::string(datekey(civil_date{year, month, 1}).view().substr(0, 4));
  const std::size_t width = 20;
  out.write(std::string((width - title.size()) / 2, ' ') + title + "\n");
  out.write("Mo Tu We Th Fr Sa Su\n");

  // The days with commands are found first, for the calendar; the commands of each are
  // listed after it.
  command_schedule schedule(lines, civil_date{year, month, 1});
  std::vector<scheduled_day> marked;
  for (std::optional<scheduled_day> day = schedule.next();
       day && day->date.year == year && day->date.month == month; day = schedule.next()) {
    marked.push_back(std::move(*day));
  }

  const int first_column = weekday(civil_date{year, month, 1});
  const int days = days_in_month(year, month);
  std::string row(static_cast<std::size_t>(first_column) * 3, ' ');
  auto next_marked = marked.begin();
  for (int day = 1; day <= days; ++day) {
    const bool has_commands = next_marked != marked.end() && next_marked->date.day == day;
    if (has_commands) ++next_marked;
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
  day_lister lister(lines, out, text_days());
  for (scheduled_day &day : marked) lister.add(std::move(day), "\n");
  lister.flush();
}

namespace {

std::string key(civil_date date) { return std::string(datekey(date).view()); }

std::string days_text(std::int32_t count, civil_date first, civil_date last) {
  if (count == 1) return key(first);
  return "on " + std::to_string(count) + " days, " + key(first) + " to " + key(last);
}

class text_report final : public report_writer {
 public:
  text_report(const check_options &options, output &out) : options_(options), out_(out) {}

  void found(const finding &f) override { print_finding(out_, options_.file_name, f); }

  void heading(output &out, std::string_view before, civil_date date, bool nothing) override {
    text_days().heading(out, before, date, nothing);
  }
  void entry(std::string &text, civil_date date, const day_command &c, bool first) override {
    text_days().entry(text, date, c, first);
  }
  void closing(output &out, civil_date date, bool nothing) override {
    text_days().closing(out, date, nothing);
  }

  void since_begin(output &out, const since_heading &h) override {
    std::string text = "since " + key(h.last_run) + ": ";
    switch (h.span.how) {
      case catch_up_span::kind::already_ran:
        out.write(text + "already ran today\n");
        return;
      case catch_up_span::kind::clock_back:
        text += "after today, today only, " + key(h.span.first) + "\n";
        break;
      case catch_up_span::kind::today_only:
      case catch_up_span::kind::after_state:
        text += "catching up " + days_text(h.span.days, h.span.first, h.span.last) + "\n";
        break;
    }
    if (h.span.dropped_days > 0) {
      const civil_date dropped_last = date_of_day(day_number(h.span.first) - 1);
      text += "  beyond the cap of " + std::to_string(h.cap) + " days, not run: " +
              days_text(h.span.dropped_days, h.span.dropped_first, dropped_last) + "\n";
    }
    out.write(text);
  }
  void since_entry(std::string &text, const since_line &l, bool /*first*/) override {
    text += "  line " + std::to_string(l.line) + ", due " + days_text(l.count, l.first, l.last);
    text += l.refused ? ", refused (line too long): " : ": ";
    append_escaped(text, l.command);
    text += '\n';
  }
  void since_end(output &out, bool nothing) override {
    if (nothing) out.write("  nothing to execute\n");
  }

  bool end(const report_end &e) override {
    if (e.any_findings) out_.write("\n");
    const check_options &o = e.options;
    if (o.next) print_next(out_, e.lines, o.today, *o.next);
    if (o.next && o.month) out_.write("\n");
    if (o.month) print_month(out_, e.lines, o.month->year, o.month->month, o.inverse_video);
    if (o.next || o.month || o.since) return true;
    return e.today.print(out_);
  }

 private:
  const check_options &options_;
  output &out_;
};

}  // namespace

std::unique_ptr<report_writer> make_text_report(const check_options &options, output &out) {
  return std::make_unique<text_report>(options, out);
}

}  // namespace korvidel::check
