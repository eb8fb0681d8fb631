// The line rules: whether a line's date pattern matches the key, what its command text is, and
// what the driver does with the line.
//
// linetest and linecmd are the names these functions have always had in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/datekey.h"
#include "core/reader.h"

namespace korvidel {

/// A physical line of the command file, counted from 1 as an editor counts them, whatever the
/// line holds. A stream without end can hold more lines than an int counts.
using line_number = std::uint64_t;

// Everything after the date field of the longest line.
inline constexpr std::size_t max_command_text = max_line_read - key_length;

/// 1 when each of the first ten characters of `line` equals the key's or is "?".
int linetest(std::string_view key, std::string_view line);

/// The command text of a line that passed `linetest`: from column 11, after any spaces, up to
/// the first line feed or NUL.
std::string_view linecmd(std::string_view line);

/// What the driver does with one line.
enum class line_plan {
  skip,        // a comment or an empty line, passed over on its first character
  no_match,    // the date pattern does not match the key
  no_command,  // matches, but the command text is empty: neither run nor counted
  run,         // counted, announced and run
  refuse,      // counted and announced, but its command text may be cut short, so not run
};

struct line_decision {
  line_plan plan = line_plan::skip;
  std::string_view command;  // the command text, for run and refuse
};

/// Whether a line of `text` is passed over on its first character, whatever the date: a
/// comment, an empty line, or nothing at all.
bool skipped_line(std::string_view text);

/// Whether the command text of `line` may be cut short: the line is longer than one read, and
/// no NUL behind the date field ends its text within the characters that were read.
bool command_cut(const line_read &line);

/// The driver's decision for `line` on the date of `key`; `command` views the line's text.
line_decision plan_line(std::string_view key, const line_read &line);

}  // namespace korvidel
