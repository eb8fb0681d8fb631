#include "core/lines.h"

namespace korvidel {

int linetest(std::string_view key, std::string_view line) {
  if (line.size() < key.size()) return 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (line[i] != key[i] && line[i] != '?') return 0;
  }
  return 1;
}

std::string_view linecmd(std::string_view line) {
  // An empty command text still views the line, at its end: a refused cut line announces it,
  // and its caller copies it from there like any other.
  if (line.size() <= key_length) return line.substr(line.size());
  std::string_view rest = line.substr(key_length);
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return rest.substr(rest.size());
  rest.remove_prefix(start);
  const std::size_t stop = rest.find_first_of(std::string_view("\n\0", 2));
  return rest.substr(0, stop);
}

bool skipped_line(std::string_view text) {
  return text.empty() || text[0] == ';' || text[0] == '\n';
}

bool command_cut(const line_read &line) {
  return line.cut && line.text.find('\0', key_length) == std::string_view::npos;
}

line_decision plan_line(std::string_view key, const line_read &line) {
  const std::string_view text = line.text;
  if (skipped_line(text)) return {line_plan::skip, {}};
  if (linetest(key, text) == 0) return {line_plan::no_match, {}};
  const std::string_view command = linecmd(text);
  // What follows the first 255 characters of an overlong line was never seen, so its command
  // may be cut short, or lie wholly in the unseen rest: it is refused, never passed over. A NUL
  // in front of the cut ends the text there, as on any line, and what it ends is whole.
  if (command_cut(line)) return {line_plan::refuse, command};
  if (command.empty()) return {line_plan::no_command, {}};
  return {line_plan::run, command};
}

}  // namespace korvidel
