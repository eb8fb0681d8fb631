#include "core/skip_lines.h"

#include <algorithm>

#include "core/datekey.h"
#include "core/dos_text.h"

namespace korvidel {

std::size_t first_difference(const char *p, std::size_t n, const line_field &want) {
  const std::size_t characters = std::min(want.field.size(), max_line_read);
  std::size_t at = 0;
  for (std::size_t i = 0; i < characters; ++i, ++at) {
    while (at < n && p[at] == '\r') ++at;
    // Running out of bytes proves no difference, so a line only partly here still counts as a
    // possible match.
    if (at == n) break;
    const char c = p[at];
    if (c == ctrl_z) break;
    if (c != want.field[i] && c != want.wildcard) return at;
    if (c == '\n') break;
  }
  return std::string_view::npos;
}

bool may_match(std::string_view text, const line_field &want) {
  for (std::size_t i = 0; i < std::min(want.field.size(), text.size()); ++i) {
    if (text[i] != want.field[i] && text[i] != want.wildcard) return false;
  }
  return true;
}

bool holds_nothing(std::string_view text, bool cut) {
  // The command text starts behind the date field, after its spaces; a cut line is refused
  // whatever it holds, and one without its line feed is left to the line rules.
  if (cut || text.size() <= key_length || text.back() != '\n') return false;
  return text.find_first_not_of(' ', key_length) == text.size() - 1;
}

std::size_t nothing_behind_field(const char *p, std::size_t n) {
  if (n <= key_length) return std::string_view::npos;
  for (std::size_t i = 0; i < key_length; ++i) {
    if (p[i] == '\r' || p[i] == '\n' || p[i] == ctrl_z) return std::string_view::npos;
  }
  std::size_t i = key_length;
  while (i < n && p[i] == ' ') ++i;
  // A line of max_line_read characters or more is cut or yielded without its line feed: the
  // line rules judge it, as holds_nothing leaves it to them.
  if (i >= max_line_read) return std::string_view::npos;
  if (i < n && p[i] == '\r') ++i;
  return i < n && p[i] == '\n' ? i : std::string_view::npos;
}

skip_stop skip_lines_bytes(std::span<const char> bytes, std::size_t &at, const line_field &want,
                           std::size_t &passed) {
  for (std::size_t i = at; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ctrl_z) {
      ++passed;
      at = i;
      return skip_stop::at_ctrl_z;
    }
    if (c != '\n') continue;
    ++passed;
    const std::size_t start = i + 1;
    if (first_difference(bytes.data() + start, bytes.size() - start, want) ==
        std::string_view::npos) {
      at = start;
      return skip_stop::line_start;
    }
  }
  at = bytes.size();
  return skip_stop::end_of_bytes;
}

}  // namespace korvidel
