#include "ics.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "check_file.h"
#include "core/datekey.h"
#include "core/pattern.h"
#include "json.h"
#include "text.h"

namespace korvidel::check {

namespace {

// YYYYMMDD, as DATE values are written.
std::string ics_date(civil_date d) {
  const std::string key = datekey(d).c_str();
  return key.substr(0, 4) + key.substr(5, 2) + key.substr(8, 2);
}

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
      file_shown_(shown_as_utf8(options.file_name)),
      uid_tail_("-" + name_hash(options.file_name) + "@korvidel-check"),
      stamp_(ics_date(options.today) + "T000000Z") {}

void ics_report::found(const finding &f) {
  // A calendar has no place for them.
  print_finding(options_.findings_to != nullptr ? *options_.findings_to : out_, options_.file_name,
                f);
}

void ics_report::since_entry(std::string &text, const since_line &l, bool /*first*/) {
  // One step for each day the line is due, as count_due_days takes.
  const day_command c{l.line, l.command, l.refused};
  for (std::optional<civil_date> day = l.first; day && *day <= l.last;) {
    entry(text, *day, c, false);
    const std::optional<civil_date> after = next_day(*day);
    day = after ? next_match(l.field, *after) : std::nullopt;
  }
}

bool ics_report::end(const report_end &e) {
  // Begun only now, so that a file that cannot be read leaves no calendar behind.
  const check_options &o = e.options;
  out_.write(
      ics_line("BEGIN:VCALENDAR") + ics_line("VERSION:2.0") +
      ics_line("PRODID:-//KORVIDEL//korvidel-check " + std::string(o.tool_version) + "//EN") +
      ics_line("CALSCALE:GREGORIAN"));
  if (o.since && !e.since.print(out_)) return false;
  if (o.next) (void)list_next(out_, e.lines, o.today, *o.next, *this);
  if (o.month) list_month(out_, e.lines, o.month->year, o.month->month, *this);
  out_.write(ics_line("END:VCALENDAR"));
  return true;
}

void ics_report::heading(output & /*out*/, std::string_view /*before*/, civil_date /*date*/,
                         bool /*nothing*/) {}

void ics_report::entry(std::string &text, civil_date date, const day_command &c, bool /*first*/) {
  const std::string day = ics_date(date);
  const std::string line = std::to_string(c.line);
  text += ics_line("BEGIN:VEVENT");
  text += ics_line("UID:" + day + "-" + line + uid_tail_);
  text += ics_line("DTSTAMP:" + stamp_);
  text += ics_line("DTSTART;VALUE=DATE:" + day);
  // The day after 9999-12-31 has no date of four digits: the length says the same.
  const std::optional<civil_date> after = next_day(date);
  text += ics_line(after ? "DTEND;VALUE=DATE:" + ics_date(*after) : std::string("DURATION:P1D"));
  text += ics_line("SUMMARY:" + ics_text(shown_as_utf8(c.command)));
  text += ics_line("DESCRIPTION:" + ics_text(file_shown_ + ", line " + line +
                                             (c.refused ? " (refused: line too long)" : "")));
  text += ics_line("TRANSP:TRANSPARENT");
  text += ics_line("END:VEVENT");
}

void ics_report::closing(output & /*out*/, civil_date /*date*/, bool /*nothing*/) {}

std::unique_ptr<report_writer> make_ics_report(const check_options &options, output &out) {
  return std::make_unique<ics_report>(options, out);
}

}  // namespace korvidel::check
