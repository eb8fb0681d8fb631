/*
 * Passes over lines of no interest a byte at a time: starting inside a line already ruled out,
 * skip_lines_bytes asks first_difference at each line feed whether the next line may match, while
 * may_match compares text as it stands, without skipping carriage returns.
 */
#include "core/skip_lines.h"

#include <algorithm>

#include "core/reader.h"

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

skipped skip_lines_bytes(std::span<const char> bytes, std::size_t &at, const line_field &want,
                         std::size_t &passed) {
  for (std::size_t i = at; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ctrl_z) {
      // The line that the Ctrl-Z ends counts as passed over too.
      ++passed;
      at = i;
      return skipped::at_ctrl_z;
    }
    if (c != '\n') continue;
    ++passed;
    const std::size_t start = i + 1;
    if (first_difference(bytes.data() + start, bytes.size() - start, want) ==
        std::string_view::npos) {
      at = start;
      return skipped::at_line;
    }
  }
  at = bytes.size();
  return skipped::on;
}

}  // namespace korvidel
