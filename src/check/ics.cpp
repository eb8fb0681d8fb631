#include "ics.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/datekey.h"
#include "json.h"
#include "recurrence.h"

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

ics_report::ics_report(output &out, std::string_view file_name, std::string_view real_path,
                       civil_date stamp)
    : out_(out),
      file_shown_(shown_as_utf8(file_name)),
      uid_tail_("-" + name_hash(real_path.empty() ? file_name : real_path) + "@korvidel-check"),
      stamp_(ics_date(stamp) + "T000000Z") {}

void ics_report::begin(std::string_view tool_version) {
  out_.write(ics_line("BEGIN:VCALENDAR") + ics_line("VERSION:2.0") +
             ics_line("PRODID:-//KORVIDEL//korvidel-check " + std::string(tool_version) + "//EN") +
             ics_line("CALSCALE:GREGORIAN"));
}

void ics_report::end() { out_.write(ics_line("END:VCALENDAR")); }

void ics_report::line(line_number number, std::string_view text, std::string_view command,
                      bool refused, civil_date from, civil_date upto) {
  const std::string line = std::to_string(number);
  std::string events;
  for (const recurrence &r : recurrences(text, from, upto)) {
    const std::string day = ics_date(r.first);
    events += ics_line("BEGIN:VEVENT");
    events += ics_line("UID:line-" + line + "-" + std::to_string(r.piece * part_count + r.part) +
                       uid_tail_);
    events += ics_line("DTSTAMP:" + stamp_);
    events += ics_line("DTSTART;VALUE=DATE:" + day);
    // The day after 9999-12-31 has no date of four digits: the length says the same.
    const std::optional<civil_date> after = next_day(r.first);
    events +=
        ics_line(after ? "DTEND;VALUE=DATE:" + ics_date(*after) : std::string("DURATION:P1D"));
    const std::string rule = rrule_of(r);
    if (!rule.empty()) events += ics_line("RRULE:" + rule);
    events += ics_line("SUMMARY:" + ics_text(shown_as_utf8(command)));
    events += ics_line("DESCRIPTION:" + ics_text(file_shown_ + ", line " + line +
                                                 (refused ? " (refused: line too long)" : "")));
    events += ics_line("TRANSP:TRANSPARENT");
    events += ics_line("END:VEVENT");
  }
  if (!events.empty()) out_.write(events);
}

}  // namespace korvidel::check
