#include <algorithm>
#include <array>
#include <cstdio>

#include "check.h"

namespace korvidel::check {

namespace {

// Longest command text that MS-DOS hands to its command interpreter.
constexpr std::size_t dos_command_limit = 123;

constexpr std::string_view utf8_bom = "\xef\xbb\xbf";

std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u >= 0x7f) {
      std::array<char, 8> hex{};
      (void)std::snprintf(hex.data(), hex.size(), "\\x%02x", u);
      out += hex.data();
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string key_text(civil_date d) { return datekey(d).c_str(); }

// The first `n` characters, up to the line's end.
std::string_view head(std::string_view text, std::size_t n) {
  const std::string_view part = text.substr(0, std::min(text.size(), n));
  return part.substr(0, part.find('\n'));
}

// The first ten characters, as the date test sees them.
std::string_view date_field(std::string_view text) { return head(text, key_length); }

// Like substr, but a part that lies beyond the text is empty instead of an exception: a line
// may end anywhere.
std::string_view slice(std::string_view text, std::size_t at, std::size_t n) {
  return at > text.size() ? std::string_view() : text.substr(at, n);
}

std::string char_at(std::string_view text, std::size_t column) {
  return quoted(slice(text, column, 1));
}

// Blanks in front of a date that is too short even without them.
bool short_after_blanks(std::string_view text) {
  const std::string_view rest = slice(text, text.find_first_not_of(" \t"), key_length);
  return rest.size() < key_length || rest.find('\n') != std::string_view::npos;
}

// The date as its writer meant it: after the blanks in front, or the short form.
std::string_view shown_date(std::string_view text, pattern_fault fault) {
  if (fault == pattern_fault::leading_blank) {
    const std::size_t start = text.find_first_not_of(" \t");
    return head(text, start + key_length);
  }
  if (fault == pattern_fault::two_digit_year) return head(text, 8);
  return date_field(text);
}

std::string never_matches(std::string_view text, pattern_verdict v) {
  const std::string_view field = date_field(text);
  const std::string_view year = slice(field, 0, 4);
  const std::string_view month = slice(field, 5, 2);
  const std::string_view day = slice(field, 8, 2);
  std::string why;
  switch (v.fault) {
    case pattern_fault::leading_blank:
      why = short_after_blanks(text) ? "it is shorter than the ten characters of YYYY-MM-DD"
                                     : "it starts with a blank; the date must begin in column 1";
      break;
    case pattern_fault::two_digit_year:
      why = "the year has two digits; write YYYY-MM-DD";
      break;
    case pattern_fault::day_first:
      why = "the day comes first; write YYYY-MM-DD";
      break;
    case pattern_fault::too_short:
      why = "it is shorter than the ten characters of YYYY-MM-DD";
      break;
    case pattern_fault::year_char:
      why = char_at(text, v.column) + " in the year is neither a digit nor '?'";
      break;
    case pattern_fault::month_char:
      why = char_at(text, v.column) + " in the month is neither a digit nor '?'";
      break;
    case pattern_fault::day_char:
      why = char_at(text, v.column) + " in the day is neither a digit nor '?'";
      break;
    case pattern_fault::separator:
      why = char_at(text, v.column) + " stands where '-' (or '?') belongs";
      break;
    case pattern_fault::no_such_month:
      why = "month " + quoted(month) + " is never 01 to 12";
      break;
    case pattern_fault::no_such_day:
      why = "day " + quoted(day) + " is never 01 to 31";
      break;
    case pattern_fault::day_not_in_month:
      why = "month " + quoted(month) + " has no day " + quoted(day);
      break;
    case pattern_fault::no_leap_year:
      why = "02-29 needs a leap year, and year " + quoted(year) + " is never one";
      break;
    case pattern_fault::none:
    case pattern_fault::blank:
    case pattern_fault::not_a_date:
    case pattern_fault::nul:
      break;
  }
  return "date " + quoted(shown_date(text, v.fault)) + " never matches: " + why;
}

// Characters of a physical line as korvidel counts them: carriage returns do not count, and a
// Ctrl-Z ends the file.
std::size_t counted_length(std::string_view raw) {
  const std::size_t stop = std::min(raw.size(), raw.find(ctrl_z));
  return static_cast<std::size_t>(std::count_if(raw.begin(), raw.begin() + static_cast<long>(stop),
                                                [](char c) { return c != '\r'; }));
}

void lint_line(const command_line &line, std::string_view raw, civil_date today, bool after_bom,
               std::vector<finding> &out) {
  const auto add = [&](std::string text) { out.push_back({line.number, std::move(text)}); };
  const std::string_view text = line.text;
  // The key does not matter for the skip rule.
  if (lineplan(datekey(today).view(), line.as_read()).plan == line_plan::skip) return;

  if (line.cut) {
    add("line is " + std::to_string(counted_length(raw)) + " characters long, more than the " +
        std::to_string(max_line_read) + " that korvidel reads: it never runs its command");
  }
  // The byte-order mark finding already says why the first line does not work.
  if (after_bom) return;

  const pattern_verdict v = patterncheck(text);
  const std::size_t nul = text.find('\0');
  const std::string nul_column =
      nul == std::string_view::npos ? "" : std::to_string(raw.find('\0') + 1);
  switch (v.fault) {
    case pattern_fault::none:
      break;
    case pattern_fault::blank:
      add("only spaces or tabs: not an empty line to korvidel, and not a date line");
      return;
    case pattern_fault::not_a_date:
      add("neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never runs");
      return;
    case pattern_fault::nul:
      add("NUL byte in column " + nul_column + ", inside the date: the line never runs");
      return;
    default:
      add(never_matches(text, v));
      return;
  }

  if (nul != std::string_view::npos) {
    add("NUL byte in column " + nul_column + ": korvidel ignores the rest of the line");
  }
  if (!nextmatch(text, today)) {
    const std::optional<civil_date> last = lastmatch(text, last_key_date);
    add("date " + quoted(date_field(text)) + " last matches on " + key_text(*last) + ", before " +
        key_text(today) + ": the line never runs again");
  }
  const std::string_view command = linecmd(text);
  if (command.empty()) {
    add("date without a command: nothing runs");
    return;
  }
  if (command[0] == '\t') {
    add("the command starts with a tab: only spaces are skipped after the date, so the tab is "
        "part of the command");
  }
  if (command.size() > dos_command_limit && !line.cut) {
    add("command is " + std::to_string(command.size()) +
        " characters long: MS-DOS refuses commands of more than " +
        std::to_string(dos_command_limit) + " characters");
  }
}

void lint_end_of_file(std::string_view bytes, std::vector<finding> &out) {
  const std::size_t z = bytes.find(ctrl_z);
  if (z == std::string_view::npos) return;
  const int line =
      1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(z), '\n'));
  const std::size_t lf = bytes.find('\n', z);
  const std::string_view rest_of_line =
      bytes.substr(z + 1, lf == std::string_view::npos ? std::string_view::npos : lf - z - 1);
  const bool text_follows =
      rest_of_line.find_first_not_of(std::string_view("\r\x1a", 2)) != std::string_view::npos;
  std::size_t lines_after = 0;
  if (lf != std::string_view::npos) {
    const std::string_view tail = bytes.substr(lf + 1);
    lines_after = static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\n'));
    if (!tail.empty() && tail.back() != '\n') ++lines_after;
  }
  if (!text_follows && lines_after == 0) return;
  std::string lost = text_follows ? "the rest of this line" : "";
  if (text_follows && lines_after > 0) lost += " and ";
  if (lines_after == 1) lost += "the next line";
  if (lines_after > 1) lost += "the next " + std::to_string(lines_after) + " lines";
  const bool plural = lines_after > 1 || (text_follows && lines_after > 0);
  out.push_back(
      {line, "Ctrl-Z ends the file here: " + lost + (plural ? " are" : " is") + " never read"});
}

}  // namespace

std::vector<finding> lint(const command_file_image &file, civil_date today, file_access access) {
  std::vector<finding> out;
  const std::string_view bytes = file.bytes;

  if (access.regular && (access.group_writable || access.world_writable)) {
    const std::string who = access.group_writable && access.world_writable
                                ? "its group and by all users"
                            : access.group_writable ? "its group"
                                                    : "all users";
    out.push_back({1, "the file can be changed by " + who +
                          ": whoever changes it can run commands as the user who runs korvidel"});
  }
  const bool bom = bytes.substr(0, utf8_bom.size()) == utf8_bom;
  if (bom) {
    out.push_back({1,
                   "the file starts with a UTF-8 byte-order mark: korvidel reads it as part "
                   "of line 1, which therefore never runs"});
  }
  const std::string_view read_part = bytes.substr(0, bytes.find(ctrl_z));
  if (read_part.find('\r') != std::string_view::npos &&
      read_part.find('\n') == std::string_view::npos) {
    out.push_back({1,
                   "carriage returns but no line feeds: korvidel reads the whole file as "
                   "one line"});
  }

  for (const command_line &line : file.lines) {
    const std::string_view raw = bytes.substr(line.raw_begin, line.raw_end - line.raw_begin);
    lint_line(line, raw, today, bom && line.number == 1, out);
  }
  lint_end_of_file(bytes, out);

  std::stable_sort(out.begin(), out.end(),
                   [](const finding &a, const finding &b) { return a.line < b.line; });
  return out;
}

}  // namespace korvidel::check
