// What every report in a machine format must be, whatever bytes the command file holds, one
// entry for each format but the text in korvidel-check's table of formats (src/check/formats.cpp;
// the fuzzer stops on a format without one): one well-formed JSON document of valid UTF-8 for
// json and sarif, and for ics lines of at most 75 octets, each ended by CR LF, of valid UTF-8
// between BEGIN:VCALENDAR and END:VCALENDAR. The schemas and the clients' own parsers check the
// rest (scripts/stages/45-formats.sh) on known files; these hold on the fuzzer's.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

// The length of the UTF-8 character at `i`, 0 where none starts: no overlong form, no
// surrogate, nothing beyond U+10FFFF. Written apart from src/check/utf8.h on purpose: the
// reports are made with that one, and a fault in it must not pass its own test.
inline std::size_t utf8_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (b >= 0xc2 && b <= 0xdf) {
    n = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    n = 3;
    if (b == 0xe0) low = 0xa0;
    if (b == 0xed) high = 0x9f;
  } else if (b >= 0xf0 && b <= 0xf4) {
    n = 4;
    if (b == 0xf0) low = 0x90;
    if (b == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned c = byte(i + k);
    if (c < (k == 1 ? low : 0x80U) || c > (k == 1 ? high : 0xbfU)) return 0;
  }
  return n;
}

inline bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A recursive reading of RFC 8259's grammar; `depth` bounds the nesting, which the reports
// keep shallow.
class json_reader {
 public:
  explicit json_reader(std::string_view text) : s_(text) {}

  // Whether the text is one value with nothing but white space around it.
  bool document() {
    space();
    if (!value(0)) return false;
    space();
    return i_ == s_.size();
  }

 private:
  bool value(int depth) {
    if (depth > 32 || i_ == s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        return members(depth);
      case '[':
        return elements(depth);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }
  bool members(int depth) {
    ++i_;
    space();
    if (take('}')) return true;
    do {
      space();
      if (i_ == s_.size() || s_[i_] != '"' || !string()) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!value(depth + 1)) return false;
      space();
    } while (take(','));
    return take('}');
  }
  bool elements(int depth) {
    ++i_;
    space();
    if (take(']')) return true;
    do {
      space();
      if (!value(depth + 1)) return false;
      space();
    } while (take(','));
    return take(']');
  }
  bool string() {
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++i_ == s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++i_) {
            if (i_ == s_.size() || !hex(s_[i_])) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      const std::size_t n = utf8_at(s_, i_);
      if (n == 0) return false;
      i_ += n;
    }
    return false;
  }
  bool number() {
    take('-');
    if (take('0')) {
      // no leading zeros
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool digits() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool take(char c) {
    if (i_ == s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  void space() {
    while (i_ < s_.size() && std::string_view(" \t\n\r").find(s_[i_]) != std::string_view::npos) {
      ++i_;
    }
  }
  static bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

inline bool json_document(std::string_view text) { return json_reader(text).document(); }

// Why `text` is no iCalendar stream as RFC 5545 frames one, or nullptr.
// What each event must have, read one content line at a time: a UID, a stamp, an all-day start
// and, when it recurs, one yearly rule up to a date, by months and days.
class ics_events {
 public:
  const char *fault(std::string_view line) {
    if (line == "BEGIN:VEVENT") {
      if (open_) return "an event inside an event";
      *this = {};
      open_ = true;
      return nullptr;
    }
    if (line == "END:VEVENT") {
      if (!open_) return "an event ends that did not begin";
      open_ = false;
      if (uid_ != 1 || stamp_ != 1 || start_ != 1 || rule_ > 1)
        return "an event without exactly one UID, DTSTAMP and DTSTART";
      return nullptr;
    }
    if (!open_) return nullptr;
    if (line.substr(0, 4) == "UID:") ++uid_;
    if (line.substr(0, 8) == "DTSTAMP:") ++stamp_;
    if (line.substr(0, 8) == "DTSTART:") return "a start that is no date";
    if (line.substr(0, 19) == "DTSTART;VALUE=DATE:") {
      ++start_;
      if (!date_value(line.substr(19))) return "a start that is no date";
    }
    if (line.substr(0, 6) == "RRULE:") {
      ++rule_;
      const std::string_view rule = line.substr(6);
      const std::size_t until = rule.find(";UNTIL=");
      if (rule.substr(0, 12) != "FREQ=YEARLY;" || until == std::string_view::npos ||
          !date_value(rule.substr(until + 7, 8)) ||
          rule.find(";BYMONTH=") == std::string_view::npos ||
          rule.find(";BYMONTHDAY=") == std::string_view::npos)
        return "a rule that is not yearly up to a date, by months and days";
    }
    return nullptr;
  }
  [[nodiscard]] bool open() const { return open_; }

 private:
  static bool date_value(std::string_view v) {
    return v.size() == 8 && v.find_first_not_of("0123456789") == std::string_view::npos;
  }
  bool open_ = false;
  int uid_ = 0;
  int stamp_ = 0;
  int start_ = 0;
  int rule_ = 0;
};

inline const char *ics_fault(std::string_view text) {
  if (!valid_utf8(text)) return "the calendar is not UTF-8";
  if (text.substr(0, 17) != "BEGIN:VCALENDAR\r\n") return "the calendar does not begin with it";
  if (text.size() < 15 || text.substr(text.size() - 15) != "END:VCALENDAR\r\n") {
    return "the calendar does not end with it";
  }
  std::string unfolded;
  ics_events events;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = text.find("\r\n", from);
    if (end == std::string_view::npos) return "a line without CR LF";
    const std::string_view line = text.substr(from, end - from);
    if (line.size() > 75) return "a line of more than 75 octets";
    if (line.find_first_of("\r\n") != std::string_view::npos) return "a lone CR or LF in a line";
    if (line.substr(0, 1) == " ") {
      unfolded.append(line.substr(1));
    } else {
      if (const char *fault = events.fault(unfolded)) return fault;
      unfolded.assign(line);
    }
    from = end + 2;
  }
  if (const char *fault = events.fault(unfolded)) return fault;
  return events.open() ? "an event that does not end" : nullptr;
}

inline const char *json_fault(std::string_view text) {
  return json_document(text) ? nullptr : "the report is no JSON document";
}

// Why a report in the format of that name is not well formed, or nullptr.
struct format_check {
  std::string_view format;
  const char *(*fault)(std::string_view report);
};
inline constexpr std::array<format_check, 3> format_checks = {{
    {"json", json_fault},
    {"sarif", json_fault},
    {"ics", ics_fault},
}};

}  // namespace fuzz
