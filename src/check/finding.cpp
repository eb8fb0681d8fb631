#include "finding.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/reader.h"
#include "lint.h"

namespace korvidel::check {

namespace {

// cppcheck sees no use of the members through the constexpr table.
struct rule_text {
  std::string_view id;  // cppcheck-suppress unusedStructMember
  // With "%zu" where `limit` goes.
  const char *summary;    // cppcheck-suppress unusedStructMember
  std::size_t limit = 0;  // cppcheck-suppress unusedStructMember
};

constexpr std::array<rule_text, rule_count> rules = {{
    {"KC001", "The line is longer than the %zu characters that korvidel reads.", max_line_read},
    {"KC002", "The line holds only spaces or tabs: neither empty nor a date line."},
    {"KC003", "The line is neither a comment, an empty line, nor a date line."},
    {"KC004", "A NUL byte inside the date: the line never runs."},
    {"KC005", "The date pattern matches no date at all."},
    {"KC006", "A NUL byte in the command: korvidel ignores the rest of the line."},
    {"KC007", "The date pattern matches no date from today on: the line never runs again."},
    {"KC008", "A date without a command: nothing runs."},
    {"KC009", "The command starts with a tab, which is part of the command."},
    {"KC010", "The command holds control characters that a terminal may hide or act on."},
    {"KC011", "The command is longer than the %zu characters MS-DOS runs.", dos_command_limit},
    {"KC012", "The file starts with a UTF-8 byte-order mark, which spoils line 1."},
    {"KC013", "Carriage returns but no line feeds: the whole file is one line."},
    {"KC014", "A Ctrl-Z ends the file with text behind it that is never read."},
    {"KC015", "Others may change the command file."},
    {"KC016", "The command file belongs to another user."},
    {"KC017", "Others may change a directory on the way to the command file."},
    {"KC018", "A directory on the way to the command file belongs to another user."},
    {"KC019", "Others may change the directory that holds the symbolic link to the file."},
    {"KC020", "The directory that holds the symbolic link to the file belongs to another user."},
}};

}  // namespace

std::string_view rule_id(rule r) { return rules.at(static_cast<std::size_t>(r)).id; }
std::string rule_summary(rule r) {
  const rule_text &text = rules.at(static_cast<std::size_t>(r));
  std::array<char, 128> out{};
  (void)std::snprintf(out.data(), out.size(), text.summary, text.limit);
  return out.data();
}

}  // namespace korvidel::check
