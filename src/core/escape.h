// Bytes from a command file or a file name, written so that a diagnostic or a preview shows what
// is really there and stays one line: a line feed cannot start a forged line, and an escape
// sequence, a backspace or a carriage return cannot rewrite what a terminal already shows.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvidel {

/// Whether `c` is written escaped: a control character (below 0x20, or 0x7f), or the backslash
/// that starts an escape. Bytes from 0x80 up pass as they are, so UTF-8 text stays readable.
constexpr bool escaped_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || c == '\\';
}

/// The escaped form of `c`: "\n", "\t", "\r", "\\" or "\xNN" (lower-case hex).
constexpr std::string_view escape_of(char c, std::array<char, 4> &into) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  into = {'\\', 'x', hex[u >> 4U], hex[u & 0xfU]};
  return {into.data(), into.size()};
}

/// Hands `text` to `put` (called with std::string_view pieces) in its escaped form: runs of
/// bytes that pass as they are go in one piece each.
template <class Put>
constexpr void escape_text(std::string_view text, Put &&put) {
  // The pieces are made from pointers, not with substr(): its range check would bring the C++
  // runtime into korvidel, which needs only the C library.
  const char *const bytes = text.data();
  std::size_t plain = 0;
  std::array<char, 4> scratch{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!escaped_byte(bytes[i])) continue;
    if (i > plain) put(std::string_view(bytes + plain, i - plain));
    put(escape_of(bytes[i], scratch));
    plain = i + 1;
  }
  if (plain < text.size()) put(std::string_view(bytes + plain, text.size() - plain));
}

/// Room for the escaped form of `n` bytes.
constexpr std::size_t escaped_capacity(std::size_t n) { return 4 * n; }

}  // namespace korvidel
