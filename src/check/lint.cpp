#include "lint.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access.h"
#include "core/datekey.h"
#include "core/escape.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "core/trust.h"
#include "finding.h"
#include "raw_facts.h"
#include "utf8.h"

namespace korvidel::check {

namespace {

constexpr std::string_view utf8_bom = "\xef\xbb\xbf";

std::string quoted(std::string_view text) {
  std::string out = "'";
  escape_text(text, [&](std::string_view piece) { out += piece; });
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

// The character at `column` quoted: a whole UTF-8 character when one starts there, else the
// single byte, escaped when it is not plain ASCII, so that no broken UTF-8 is printed.
std::string char_at(std::string_view text, std::size_t column) {
  if (column < text.size() && static_cast<unsigned char>(text[column]) >= 0x80) {
    const std::size_t length = utf8_length_at(text, column);
    if (length != 0) return quoted(text.substr(column, length));
    std::array<char, 4> scratch{};
    return "'" + std::string(escape_of(text[column], scratch)) + "'";
  }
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
      // DD-MM-YYYY and MM/DD/YYYY alike.
      why = "the year comes last; write YYYY-MM-DD";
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

// Adds the findings of one line.
class line_findings {
 public:
  line_findings(line_number number, std::vector<finding> &out) : number_(number), out_(out) {}
  void error(rule kind, std::string text, std::uint64_t column = 0) {
    out_.push_back({number_, severity::error, std::move(text), column, kind});
  }
  void warning(rule kind, std::string text, std::uint64_t column = 0) {
    out_.push_back({number_, severity::warning, std::move(text), column, kind});
  }

 private:
  line_number number_;
  std::vector<finding> &out_;
};

std::uint64_t nul_column(std::string_view text, const raw_line &raw) {
  return raw.nul_column != 0 ? raw.nul_column : text.find('\0') + 1;
}

struct never_run {
  // cppcheck takes the member for unused when it is read through the optional.
  // cppcheck-suppress unusedStructMember
  std::string text;
  rule kind;
  std::uint64_t column = 0;
};

// The column to blame for a pattern that never matches, where one character is to blame.
std::uint64_t fault_column(pattern_verdict v) {
  switch (v.fault) {
    case pattern_fault::leading_blank:
      return 1;
    case pattern_fault::year_char:
    case pattern_fault::month_char:
    case pattern_fault::day_char:
    case pattern_fault::separator:
      return v.column + 1;
    default:
      return 0;
  }
}

// Why a line that is not skipped can never run, whatever it commands; none for a date line
// whose pattern matches some date.
std::optional<never_run> never_runs(std::string_view text, const raw_line &raw, pattern_verdict v) {
  switch (v.fault) {
    case pattern_fault::none:
      return std::nullopt;
    case pattern_fault::blank:
      return never_run{"only spaces or tabs: not an empty line to korvidel, and not a date line",
                       rule::only_blanks};
    case pattern_fault::not_a_date:
      return never_run{
          "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never runs",
          rule::not_a_date_line};
    case pattern_fault::nul: {
      const std::uint64_t column = nul_column(text, raw);
      return never_run{
          "NUL byte in column " + std::to_string(column) + ", inside the date: the line never runs",
          rule::nul_in_date, column};
    }
    default:
      return never_run{never_matches(text, v), rule::date_never_matches, fault_column(v)};
  }
}

std::string too_long(const raw_line &raw) {
  return "line is " + std::to_string(raw.length) + " characters long, more than the " +
         std::to_string(max_line_read) + " that korvidel reads";
}

// What korvidel does with a line whose command text may be cut is decided by its date alone: it
// refuses the line on every date the pattern matches, so nothing behind the date is worth a
// finding.
void lint_cut_line(std::string_view text, const raw_line &raw, pattern_verdict v,
                   line_findings &add) {
  const std::optional<never_run> never = never_runs(text, raw, v);
  if (!never) {
    add.error(rule::line_too_long,
              too_long(raw) +
                  ": korvidel announces its command but refuses to run it, and ends with status 4");
    return;
  }
  add.error(rule::line_too_long, too_long(raw));
  add.error(never->kind, never->text, never->column);
}

// The warning for the control characters of a command, each named once, escaped, in the order
// they first appear; none when it holds no other. They are those the display form escapes:
// besides the C0 controls, the C1 controls and the characters that turn text around or break
// it (bidirectional overrides and isolates, line and paragraph separators), with which a line
// can show one command and run another. The tab is left out: it shows as blank space, and one
// at the start has a finding of its own.
std::optional<std::string> hidden_characters(std::string_view command) {
  std::vector<std::string> seen;
  std::string list;
  std::size_t count = 0;
  escape_scratch scratch{};
  for (std::size_t i = 0; i < command.size();) {
    const shown_char c = shown_char_at(command, i);
    const std::string_view character = command.substr(i, c.length);
    i += c.length;
    if (!c.escaped || character == "\t" || character == "\\") continue;
    const std::string form(escape_char(character, scratch));
    if (std::find(seen.begin(), seen.end(), form) != seen.end()) continue;
    seen.push_back(form);
    if (count++ > 0) list += ", ";
    list += form;
  }
  if (count == 0) return std::nullopt;
  return (count == 1 ? "the command holds a control character (" + list + ") that a terminal"
                     : "the command holds control characters (" + list + ") that a terminal") +
         " may hide or act on: what it shows is not what runs";
}

void lint_command(std::string_view text, const raw_line &raw, civil_date today,
                  line_findings &add) {
  if (text.find('\0') != std::string_view::npos) {
    const std::uint64_t column = nul_column(text, raw);
    add.error(
        rule::nul_in_command,
        "NUL byte in column " + std::to_string(column) + ": korvidel ignores the rest of the line",
        column);
  }
  if (!next_match(text, today)) {
    if (const std::optional<civil_date> last = last_match(text, last_key_date)) {
      add.warning(rule::date_in_the_past, "date " + quoted(date_field(text)) + " last matches on " +
                                              key_text(*last) + ", before " + key_text(today) +
                                              ": the line never runs again");
    }
  }
  const std::string_view command = linecmd(text);
  if (command.empty()) {
    add.error(rule::no_command, "date without a command: nothing runs");
    return;
  }
  if (command[0] == '\t') {
    add.warning(rule::tab_before_command,
                "the command starts with a tab: only spaces are skipped after the date, so the "
                "tab is part of the command",
                static_cast<std::uint64_t>(command.data() - text.data()) + 1);
  }
  if (const std::optional<std::string> hidden = hidden_characters(command))
    add.warning(rule::control_characters, *hidden);
  if (command.size() > dos_command_limit) {
    add.warning(rule::command_too_long_for_dos,
                "command is " + std::to_string(command.size()) +
                    " characters long: MS-DOS refuses commands of more than " +
                    std::to_string(dos_command_limit) + " characters");
  }
}

// Line 1 carries what spoils the whole file; yields whether it starts with a byte-order mark.
bool lint_first_line(const line_read &line, const raw_line &raw, line_findings &add) {
  const bool bom = line.text.substr(0, utf8_bom.size()) == utf8_bom;
  if (bom) {
    add.error(rule::byte_order_mark,
              "the file starts with a UTF-8 byte-order mark: korvidel reads it as part of line 1, "
              "which therefore never runs",
              1);
  }
  if (raw.cr_before_text && !raw.line_feed) {
    add.error(rule::no_line_feeds,
              "carriage returns but no line feeds: korvidel reads the whole file as one line");
  }
  return bom;
}

std::string who(bool group, bool world) {
  if (group && world) return "its group and by all users";
  return group ? "its group" : "all users";
}

// The rule that korvidel-catchup holds its state's directories to.
bool others_may_replace(const dir_access &dir) {
  return korvidel::others_may_replace({dir.group_writable, dir.world_writable, dir.sticky, {}});
}

std::string escaped(std::string_view text) {
  std::string out;
  escape_text(text, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string owner_text(std::uint64_t uid, const std::string &name) {
  return "user " + std::to_string(uid) + (name.empty() ? "" : " (" + escaped(name) + ")");
}

std::string path_text(std::string_view path) { return "'" + escaped(path) + "'"; }

const char *const runs_as = "run commands as the user who runs korvidel";

}  // namespace

void lint_line(line_number number, const line_read &line, const raw_line &raw, civil_date today,
               std::vector<finding> &out) {
  line_findings add(number, out);
  // Even a comment on line 1 may be spoilt; the byte-order mark finding then says it all.
  if (number == 1 && lint_first_line(line, raw, add)) return;
  if (skipped_line(line.text)) return;

  const std::string_view text = line.text;
  const pattern_verdict v = check_pattern(text);
  // A NUL in front of the cut ends an overlong line's text whole, and it is judged as any line
  // with a NUL.
  if (command_cut(line)) {
    lint_cut_line(text, raw, v, add);
    return;
  }
  if (const std::optional<never_run> never = never_runs(text, raw, v)) {
    add.error(never->kind, never->text, never->column);
    return;
  }
  lint_command(text, raw, today, add);
}

void lint_end(const raw_file &raw, std::vector<finding> &out) {
  if (raw.ctrl_z_line && raw.text_behind_ctrl_z) {
    out.push_back({*raw.ctrl_z_line, severity::error,
                   "Ctrl-Z ends the file here: korvidel never reads the rest of the file", 0,
                   rule::text_behind_ctrl_z});
  }
}

std::vector<finding> access_findings(const file_access &access) {
  std::vector<finding> out;
  line_findings add(1, out);
  if (!access.regular) return out;
  if (access.group_writable || access.world_writable) {
    add.warning(rule::file_writable_by_others,
                "the file can be changed by " + who(access.group_writable, access.world_writable) +
                    ": whoever changes it can " + runs_as);
  }
  if (access.other_owner) {
    add.warning(rule::file_of_another_owner,
                "the file belongs to " + owner_text(*access.other_owner, access.other_owner_name) +
                    ", neither you nor root: its owner can change it and " + runs_as);
  }
  // Whoever may change a directory on the way may rename what it holds and put another file,
  // or another directory, in its place.
  for (const dir_access &dir : access.directories) {
    if (others_may_replace(dir)) {
      add.warning(rule::directory_writable_by_others,
                  "directory " + path_text(dir.path) + " can be changed by " +
                      who(dir.group_writable, dir.world_writable) +
                      ": whoever changes it can replace the file and " + runs_as);
    }
    if (dir.other_owner) {
      add.warning(rule::directory_of_another_owner,
                  "directory " + path_text(dir.path) + " belongs to " +
                      owner_text(*dir.other_owner, dir.other_owner_name) +
                      ", neither you nor root: its owner can replace the file and " + runs_as);
    }
  }
  if (const std::optional<dir_access> &link = access.link_directory) {
    if (others_may_replace(*link)) {
      add.warning(rule::link_directory_writable_by_others,
                  "the file is a symbolic link in directory " + path_text(link->path) +
                      ", which can be changed by " +
                      who(link->group_writable, link->world_writable) +
                      ": whoever changes it can point the link elsewhere and " + runs_as);
    }
    if (link->other_owner) {
      add.warning(
          rule::link_directory_of_another_owner,
          "the file is a symbolic link in directory " + path_text(link->path) +
              ", which belongs to " + owner_text(*link->other_owner, link->other_owner_name) +
              ", neither you nor root: its owner can point the link elsewhere and " + runs_as);
    }
  }
  return out;
}

}  // namespace korvidel::check
