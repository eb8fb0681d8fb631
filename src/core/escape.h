// Bytes from a command file or a file name, written so that a diagnostic or a preview shows what
// is really there and stays one line: a line feed cannot start a forged line, and an escape
// sequence, a backspace or a carriage return cannot rewrite what a terminal already shows.
// korvidel-check's display form goes further: nor can a character that a terminal or an editor
// hides or turns around (a C1 control, a bidirectional override or isolate, a line or
// paragraph separator) make a line show one command and hold another.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvidel {

/// The length of the UTF-8 character that starts at `at`, 0 when none does: a lead byte with
/// too few or wrong continuation bytes, an overlong form, a surrogate, or beyond U+10FFFF.
constexpr std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
  };
  const unsigned lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80;  // the range of the second byte, narrower after some lead bytes
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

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

/// One character of a text as the display form sees it: `length` bytes from where it starts
/// (a whole UTF-8 character, or a single byte), and whether it is written escaped.
struct shown_char {
  std::size_t length = 1;
  bool escaped = false;
};

/// The character at `at` (within `text`). Escaped besides the bytes of escaped_byte: the C1
/// controls U+0080 to U+009F, the bidirectional embeddings, overrides and isolates U+202A to
/// U+202E and U+2066 to U+2069, the separators U+2028 and U+2029, and a byte 0x80 to 0x9F that
/// is no part of a UTF-8 character, which a terminal of eight-bit controls reads as one of
/// them (0x9b starts an escape sequence). Other bytes that are not UTF-8 pass, so that Latin-1
/// text stays readable where a terminal shows it.
constexpr shown_char shown_char_at(std::string_view text, std::size_t at) {
  const auto u = static_cast<unsigned char>(text[at]);
  if (u < 0x80) return {1, escaped_byte(text[at])};
  const std::size_t length = utf8_length_at(text, at);
  if (length == 0) return {1, u <= 0x9f};
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (length == 2) return {2, u == 0xc2 && second <= 0x9f};
  if (length != 3 || u != 0xe2) return {length, false};
  const auto third = static_cast<unsigned char>(text[at + 2]);
  return {3, (second == 0x80 && third >= 0xa8 && third <= 0xae) ||
                 (second == 0x81 && third >= 0xa6 && third <= 0xa9)};
}

/// Room for the escaped form of one character.
using escape_scratch = std::array<char, 6>;

/// The escaped form of a character that shown_char_at escapes: a byte as escape_of writes it, a
/// UTF-8 character as "\u" and its code point in four lower-case hex digits ("\u202e").
constexpr std::string_view escape_char(std::string_view character, escape_scratch &into) {
  if (character.size() == 1) {
    std::array<char, 4> byte{};
    const std::string_view form = escape_of(character[0], byte);
    for (std::size_t i = 0; i < form.size(); ++i) into[i] = form[i];
    return {into.data(), form.size()};
  }
  // Two bytes for U+0080 to U+009F, three for the others, all below U+10000.
  const auto lead = static_cast<unsigned char>(character[0]);
  unsigned code = character.size() == 2 ? lead & 0x1fU : lead & 0x0fU;
  for (std::size_t i = 1; i < character.size(); ++i) {
    code = code << 6U | (static_cast<unsigned char>(character[i]) & 0x3fU);
  }
  constexpr std::string_view hex = "0123456789abcdef";
  into = {'\\',
          'u',
          hex[code >> 12U & 0xfU],
          hex[code >> 8U & 0xfU],
          hex[code >> 4U & 0xfU],
          hex[code & 0xfU]};
  return {into.data(), into.size()};
}

namespace escape_detail {

// Hands `text` to `put` in pieces: runs of bytes that pass as they are go in one piece each.
template <bool display, class Put>
constexpr void escape(std::string_view text, Put &&put) {
  // The pieces are made from pointers, not with substr(): its range check would bring the C++
  // runtime into korvidel, which needs only the C library.
  const char *const bytes = text.data();
  std::size_t plain = 0;
  escape_scratch scratch{};
  for (std::size_t i = 0; i < text.size();) {
    const shown_char c = display ? shown_char_at(text, i) : shown_char{1, escaped_byte(bytes[i])};
    if (c.escaped) {
      if (i > plain) put(std::string_view(bytes + plain, i - plain));
      put(escape_char(std::string_view(bytes + i, c.length), scratch));
      plain = i + c.length;
    }
    i += c.length;
  }
  if (plain < text.size()) put(std::string_view(bytes + plain, text.size() - plain));
}

}  // namespace escape_detail

/// Hands `text` to `put` (called with std::string_view pieces) in korvidel-check's display form:
/// each character that shown_char_at escapes as escape_char writes it, the rest as it is.
template <class Put>
constexpr void escape_text(std::string_view text, Put &&put) {
  escape_detail::escape<true>(text, put);
}

/// The escaping of korvidel's and korvidel-catchup's diagnostics, which stays as it always was:
/// only the bytes of escaped_byte, so that every byte from 0x80 up passes as it is.
template <class Put>
constexpr void escape_bytes(std::string_view text, Put &&put) {
  escape_detail::escape<false>(text, put);
}

/// Room for the escaped form of `n` bytes, in either form.
constexpr std::size_t escaped_capacity(std::size_t n) { return 4 * n; }

}  // namespace korvidel
