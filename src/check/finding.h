// What korvidel-check finds wrong or surprising in one line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/lines.h"

namespace korvidel::check {

enum class severity {
  error,    // korvidel will never run the line as written
  warning,  // the line runs or ran, but may surprise
};

/// Each kind of finding, for the tools that sort findings by kind (SARIF's rules). The ids that
/// rule_id gives them are kept for good: a new kind gets a new id, a kind that goes keeps its id
/// unused.
enum class rule : std::uint8_t {
  line_too_long,
  only_blanks,
  not_a_date_line,
  nul_in_date,
  date_never_matches,
  nul_in_command,
  date_in_the_past,
  no_command,
  tab_before_command,
  control_characters,
  command_too_long_for_dos,
  byte_order_mark,
  no_line_feeds,
  text_behind_ctrl_z,
  file_writable_by_others,
  file_of_another_owner,
  directory_writable_by_others,
  directory_of_another_owner,
  link_directory_writable_by_others,
  link_directory_of_another_owner,
};
inline constexpr std::size_t rule_count = 20;

/// KC001, KC002, ...: the rule's id, in the order of the enumeration.
std::string_view rule_id(rule r);
/// One sentence on what the rule finds, for the tools that list the rules.
std::string rule_summary(rule r);
/// What the rule finds and why it matters, in a few sentences of Markdown, as rule_help.
std::string rule_description(rule r);
/// How to mend what the rule finds, as Markdown: code in backticks, no other markup.
std::string rule_help(rule r);
/// The level of the rule's findings.
severity rule_level(rule r);

/// The byte column `column` (from 1) of `line` in UTF-16 code units (from 1): a character
/// beyond U+FFFF takes two, and a byte that starts no UTF-8 character one, as a decoder shows it
/// as U+FFFD; bytes past the end of `line` count one each.
std::uint64_t utf16_column_of(std::string_view line, std::uint64_t column);

struct finding {
  line_number line = 0;
  severity level = severity::error;
  std::string text;
  // The byte of the line the finding points at, counted from 1 as vim and compilers count
  // columns; 0 when the finding is about the line as a whole.
  std::uint64_t column = 0;
  rule kind = rule::not_a_date_line;
  // The same column in UTF-16 code units, as SARIF and most editors count; 0 when the reading
  // did not set it.
  std::uint64_t utf16_column = 0;

  bool operator==(const finding &o) const {
    return line == o.line && level == o.level && text == o.text && column == o.column;
  }
};

}  // namespace korvidel::check
