#include "finding.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/reader.h"
#include "lint.h"
#include "utf8.h"

namespace korvidel::check {

namespace {

// cppcheck sees no use of the members through the constexpr table.
struct rule_text {
  std::string_view id;           // cppcheck-suppress unusedStructMember
  severity level;                // cppcheck-suppress unusedStructMember
  std::string_view summary;      // cppcheck-suppress unusedStructMember
  std::string_view description;  // cppcheck-suppress unusedStructMember
  std::string_view help;         // cppcheck-suppress unusedStructMember
  // Where a text holds "%zu", the limit the rule holds the line to.
  std::size_t limit = 0;  // cppcheck-suppress unusedStructMember
};

constexpr std::array<rule_text, rule_count> rules = {{
    {"KC001", severity::error, "The line is longer than the %zu characters that korvidel reads.",
     "korvidel reads the first %zu characters of a line. On every date its pattern matches it "
     "announces the command but refuses to run it, and ends with status 4, since what it read may "
     "be only part of the command.",
     "Shorten the line to %zu characters or fewer, for example by moving the command into a script "
     "and running the script.",
     max_line_read},
    {"KC002", severity::error, "The line holds only spaces or tabs: neither empty nor a date line.",
     "An empty line is skipped, but a line of spaces or tabs is not empty to korvidel: it is read "
     "as a line without a date, which never runs, and may hide a command someone meant to keep.",
     "Delete the spaces and tabs so that the line is empty, or write a date and a command on it."},
    {"KC003", severity::error, "The line is neither a comment, an empty line, nor a date line.",
     "Each line of a command file is a comment (it starts with `;`), an empty line, or a date "
     "pattern `YYYY-MM-DD` followed by a command. Any other line never runs.",
     "Start the line with `;` to keep it as a comment, or put a date pattern such as "
     "`?\??\?-12-25` "
     "in front of the command."},
    {"KC004", severity::error, "A NUL byte inside the date: the line never runs.",
     "korvidel compares the first ten characters of a line with today's date. A NUL byte among "
     "them matches no date, so the line never runs.",
     "Remove the NUL byte; an editor that shows control characters, or `od -c`, shows where it "
     "is."},
    {"KC005", severity::error, "The date pattern matches no date at all.",
     "Each character of the date pattern must be a digit or `?`, with `-` (or `?`) between year, "
     "month and day, and some real date must fit it. A pattern such as `2026/12/25`, `2026-13-01` "
     "or `?\??\?-02-30` matches no date, so the line never runs.",
     "Write the date as `YYYY-MM-DD`, each `?` standing for any digit: `?\??\?-12-25` runs every "
     "25 "
     "December."},
    {"KC006", severity::error, "A NUL byte in the command: korvidel ignores the rest of the line.",
     "The command is handed to the command interpreter as a C string, which ends at the first NUL "
     "byte: what follows it on the line never runs.",
     "Remove the NUL byte, or everything from it on."},
    {"KC007", severity::warning,
     "The date pattern matches no date from today on: the line never runs again.",
     "The line ran on the dates its pattern matched, but none of them is left from the date of the "
     "check on. It stays in the file doing nothing.",
     "Delete the line, or change its year to `?\??\?` or to a year to come."},
    {"KC008", severity::error, "A date without a command: nothing runs.",
     "A date pattern with nothing after it is announced on its dates with no command to run.",
     "Write the command after the date and a space, or delete the line."},
    {"KC009", severity::warning, "The command starts with a tab, which is part of the command.",
     "korvidel skips the spaces after the date, but not a tab: the tab is handed to the command "
     "interpreter as the first character of the command, which may not find the program.",
     "Put a space, not a tab, between the date and the command."},
    {"KC010", severity::warning,
     "The command holds control characters that a terminal may hide or act on.",
     "A control character in a command (C0 or C1, the raw byte 0x9B among them), a bidirectional "
     "override or isolate, or a line or paragraph separator may be invisible in an editor or a "
     "terminal, move the cursor, reorder what the screen shows or change it, so that what the "
     "line shows is not what runs.",
     "Remove the control characters, or write them out with the command interpreter's own escapes, "
     "such as `printf '\\033'`."},
    {"KC011", severity::warning, "The command is longer than the %zu characters MS-DOS runs.",
     "MS-DOS refuses a command line of more than %zu characters; the command runs elsewhere, but "
     "not there.",
     "Shorten the command, for example by moving it into a batch file and running that.",
     dos_command_limit},
    {"KC012", severity::error, "The file starts with a UTF-8 byte-order mark, which spoils line 1.",
     "Some editors write a byte-order mark at the start of a UTF-8 file. korvidel reads its three "
     "bytes as part of line 1, whose date then matches no date.",
     "Save the file as UTF-8 without a byte-order mark (in vim: `:set nobomb`)."},
    {"KC013", severity::error, "Carriage returns but no line feeds: the whole file is one line.",
     "korvidel ends lines at line feeds. A file whose lines end in carriage returns alone, as old "
     "Mac OS wrote them, is one long line to it.",
     "Convert the line ends to line feeds (CR LF or LF), for example with `tr '\\r' '\\n'`."},
    {"KC014", severity::error, "A Ctrl-Z ends the file with text behind it that is never read.",
     "korvidel stops reading at the first Ctrl-Z byte, the end of a file under MS-DOS: the lines "
     "after it never run.",
     "Remove the Ctrl-Z byte, or the text after it if it is not meant to run."},
    {"KC015", severity::warning, "Others may change the command file.",
     "Whoever may write the command file can add commands that korvidel runs as you.",
     "Take away the write permission of the group and of other users, as with `chmod go-w FILE`."},
    {"KC016", severity::warning, "The command file belongs to another user.",
     "The owner of the command file can change it and have korvidel run commands as you.",
     "Keep the command file in a file you own, or owned by root."},
    {"KC017", severity::warning, "Others may change a directory on the way to the command file.",
     "Whoever may write a directory on the path to the command file can rename what it holds and "
     "put another file in its place.",
     "Take away the write permission of the group and of other users on that directory, or set its "
     "sticky bit."},
    {"KC018", severity::warning,
     "A directory on the way to the command file belongs to another user.",
     "The owner of a directory on the path to the command file can replace the file with one of "
     "their own.",
     "Keep the command file in directories you own, or owned by root."},
    {"KC019", severity::warning,
     "Others may change the directory that holds the symbolic link to the file.",
     "The command file is reached through a symbolic link; whoever may write the directory that "
     "holds the link can point it at another file.",
     "Take away the write permission of the group and of other users on that directory, or name "
     "the file by its own path."},
    {"KC020", severity::warning,
     "The directory that holds the symbolic link to the file belongs to another user.",
     "The command file is reached through a symbolic link; the owner of the directory that holds "
     "the link can point it at another file.",
     "Name the file by its own path, or keep the link in a directory you own."},
}};

}  // namespace

namespace {

// `text` with the rule's limit in place of each "%zu".
std::string with_limit(std::string_view text, rule r) {
  const std::string limit = std::to_string(rules.at(static_cast<std::size_t>(r)).limit);
  std::string out;
  for (std::size_t at = text.find("%zu"); at != std::string_view::npos; at = text.find("%zu")) {
    out.append(text.substr(0, at)).append(limit);
    text.remove_prefix(at + 3);
  }
  return out.append(text);
}

}  // namespace

std::string_view rule_id(rule r) { return rules.at(static_cast<std::size_t>(r)).id; }
std::string rule_summary(rule r) {
  return with_limit(rules.at(static_cast<std::size_t>(r)).summary, r);
}
std::string rule_description(rule r) {
  return with_limit(rules.at(static_cast<std::size_t>(r)).description, r);
}
std::string rule_help(rule r) { return with_limit(rules.at(static_cast<std::size_t>(r)).help, r); }
severity rule_level(rule r) { return rules.at(static_cast<std::size_t>(r)).level; }

std::uint64_t utf16_column_of(std::string_view line, std::uint64_t column) {
  if (column == 0) return 0;
  const std::uint64_t bytes = column - 1;
  std::uint64_t units = 1;
  std::size_t at = 0;
  while (at < line.size() && at < bytes) {
    const std::size_t length = utf8_length_at(line, at);
    units += length == 4 ? 2 : 1;
    at += length == 0 ? 1 : length;
  }
  return units + (bytes > at ? bytes - at : 0);
}

}  // namespace korvidel::check
