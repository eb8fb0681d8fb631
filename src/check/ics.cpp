#include "ics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "check_file.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "json.h"
#include "recurrence.h"
#include "schedule.h"
#include "text.h"

namespace korvidel::check {

namespace {

// FNV-1a: a short fixed name for the file in each UID, whatever bytes its name holds.
std::string name_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; h >>= 4U) out[i] = hex[h & 0xfU];
  return out;
}

}  // namespace

std::string ics_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case ';':
      case ',':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ics_line(std::string_view line) {
  constexpr std::size_t max_octets = 75;
  std::string out;
  std::size_t room = max_octets;
  for (std::size_t i = 0; i < line.size();) {
    // A UTF-8 character goes whole onto one piece.
    std::size_t length = 1;
    while (i + length < line.size() &&
           (static_cast<unsigned char>(line[i + length]) & 0xc0U) == 0x80U)
      ++length;
    if (length > room) {
      out += "\r\n ";
      room = max_octets - 1;
    }
    out.append(line, i, length);
    room -= length;
    i += length;
  }
  return out + "\r\n";
}

ics_report::ics_report(const check_options &options, output &out)
    : options_(options),
      out_(out),
      since_(plan_span(options.since, options.today, options.span_cap)),
      file_shown_(shown_as_utf8(options.file_name)),
      uid_tail_("-" + name_hash(options.real_path.empty() ? options.file_name : options.real_path) +
                "@korvidel-check"),
      stamp_(ics_date(options.today) + "T000000Z") {}

void ics_report::begin() {
  out_.write(ics_line("BEGIN:VCALENDAR") + ics_line("VERSION:2.0") +
             ics_line("PRODID:-//KORVIDEL//korvidel-check " + std::string(options_.tool_version) +
                      "//EN") +
             ics_line("CALSCALE:GREGORIAN"));
}

void ics_report::found(const finding &f) {
  // A calendar has no place for them.
  print_finding(options_.findings_to != nullptr ? *options_.findings_to : out_, options_.file_name,
                f);
}

bool ics_report::announced(line_number number, const line_read &line) {
  if (options_.next) return false;
  if (options_.since) {
    if (const std::optional<since_line> due = since_.plan(number, line))
      events(number, line.text, due->command, due->refused, due->first, due->last);
    return true;
  }
  const civil_date from = options_.month.value_or(options_.today);
  const civil_date upto =
      options_.month ? civil_date{from.year, from.month, days_in_month(from.year, from.month)}
                     : last_key_date;
  // The field matches itself as a key, so korvidel's own decision tells a refused line.
  const bool refused = plan_line(line.text.substr(0, key_length), line).plan == line_plan::refuse;
  events(number, line.text, linecmd(line.text), refused, from, upto);
  return true;
}

bool ics_report::end(const report_end &e) {
  if (options_.next) {
    // Each kept line's days up to the last of the dates that --next lists.
    command_schedule schedule(e.lines, options_.today);
    std::optional<civil_date> upto;
    for (int shown = 0; shown < *options_.next; ++shown) {
      const std::optional<scheduled_day> day = schedule.next();
      if (!day) break;
      upto = day->date;
    }
    command_lines::cursor walk(e.lines);
    for (std::optional<command_line> l = walk.next(); l && upto; l = walk.next()) {
      events(l->number, e.lines.field_text(l->field), l->command, l->cut, options_.today, *upto);
    }
  }
  out_.write(ics_line("END:VCALENDAR"));
  return true;
}

void ics_report::events(line_number number, std::string_view text, std::string_view command,
                        bool refused, civil_date from, civil_date upto) {
  const std::string line = std::to_string(number);
  std::string out;
  for (const recurrence &r : recurrences(text, from, upto)) {
    const std::string day = ics_date(r.first);
    out += ics_line("BEGIN:VEVENT");
    out += ics_line("UID:line-" + line + "-" + std::to_string(r.piece * part_count + r.part) +
                    uid_tail_);
    out += ics_line("DTSTAMP:" + stamp_);
    out += ics_line("DTSTART;VALUE=DATE:" + day);
    // The day after 9999-12-31 has no date of four digits: the length says the same.
    const std::optional<civil_date> after = next_day(r.first);
    out += ics_line(after ? "DTEND;VALUE=DATE:" + ics_date(*after) : std::string("DURATION:P1D"));
    const std::string rule = rrule_of(r);
    if (!rule.empty()) out += ics_line("RRULE:" + rule);
    out += ics_line("SUMMARY:" + ics_text(shown_as_utf8(command)));
    out += ics_line("DESCRIPTION:" + ics_text(file_shown_ + ", line " + line +
                                              (refused ? " (refused: line too long)" : "")));
    out += ics_line("TRANSP:TRANSPARENT");
    out += ics_line("END:VEVENT");
  }
  if (!out.empty()) out_.write(out);
}

std::unique_ptr<report_writer> make_ics_report(const check_options &options, output &out) {
  return std::make_unique<ics_report>(options, out);
}

}  // namespace korvidel::check
