#include "core/escape.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace korvidel {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  // Each piece is copied at once, since a "\xNN" piece views a scratch array that the next such
  // byte overwrites.
  escape_text(text, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string escaped_bytes(std::string_view text) {
  std::string out;
  escape_bytes(text, [&](std::string_view piece) { out += piece; });
  return out;
}

struct escape_case {
  std::string text;
  std::string shown;
};

TEST(Escape, ControlBytesAndTheBackslashAreWrittenAsEscapes) {
  using namespace std::string_literals;
  const escape_case cases[] = {
      {"", ""},
      {"echo plain text", "echo plain text"},
      {"a\nkorvidel: forged", "a\\nkorvidel: forged"},
      {"\x1b[2K\rrewritten\b\v\f", "\\x1b[2K\\rrewritten\\x08\\x0b\\x0c"},
      {"tab\there", "tab\\there"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      {"nul\0end"s, "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      // Bytes of UTF-8 text pass as they are.
      {"f\xc3\xa4rdig \xe2\x82\xac", "f\xc3\xa4rdig \xe2\x82\xac"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
    EXPECT_EQ(escaped_bytes(c.text), c.shown) << c.shown;
  }
}

// What a terminal or an editor hides or turns around, in the display form; korvidel's own
// diagnostics pass every byte from 0x80 up as they always did.
TEST(Escape, TheDisplayFormShowsWhatATerminalWouldHide) {
  const escape_case cases[] = {
      // C1 controls as UTF-8, U+0085 (next line) and U+009B (CSI) among them.
      {"a\xc2\x80z", "a\\u0080z"},
      {"next\xc2\x85line", "next\\u0085line"},
      {"\xc2\x9b"
       "31mred",
       "\\u009b31mred"},
      {"\xc2\x9f\xc2\xa0", "\\u009f\xc2\xa0"},  // U+00A0 is printable
      // A byte 0x80 to 0x9F of no character, as a terminal of eight-bit controls reads it.
      {"\x9b"
       "2Jgone",
       "\\x9b2Jgone"},
      {"\x80\x9f\xa0\xff", "\\x80\\x9f\xa0\xff"},
      {"caf\xe9 \x85", "caf\xe9 \\x85"},  // Latin-1 text, and its NEL
      {"cut \xe2\x80", "cut \xe2\\x80"},  // a character without its end
      {"\xc1\x9b", "\xc1\\x9b"},          // an overlong CSI
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},  // 0x82 and 0x98 inside
      // Bidirectional embeddings, overrides and isolates, and their neighbours.
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202a\\u202b\\u202c\\u202d\\u202e"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Line and paragraph separators.
      {"one\xe2\x80\xa8two\xe2\x80\xa9three", "one\\u2028two\\u2029three"},
      // A command that reads as harmless with its override applied.
      {"echo safe \xe2\x80\xae; rm -rf ~ #\xe2\x81\xa6", "echo safe \\u202e; rm -rf ~ #\\u2066"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
    EXPECT_EQ(escaped_bytes(c.text), c.text) << c.shown;
  }
}

// Every code point, encoded as UTF-8: escaped exactly when it is a control, a bidirectional
// override or isolate or a separator, as \u and its four digits.
TEST(Escape, EveryCharacterIsEscapedExactlyWhenATerminalMayHideIt) {
  const auto encode = [](unsigned code) {
    std::string s;
    if (code < 0x80) {
      s += static_cast<char>(code);
    } else if (code < 0x800) {
      s += static_cast<char>(0xc0 | code >> 6U);
      s += static_cast<char>(0x80 | (code & 0x3fU));
    } else if (code < 0x10000) {
      s += static_cast<char>(0xe0 | code >> 12U);
      s += static_cast<char>(0x80 | (code >> 6U & 0x3fU));
      s += static_cast<char>(0x80 | (code & 0x3fU));
    } else {
      s += static_cast<char>(0xf0 | code >> 18U);
      s += static_cast<char>(0x80 | (code >> 12U & 0x3fU));
      s += static_cast<char>(0x80 | (code >> 6U & 0x3fU));
      s += static_cast<char>(0x80 | (code & 0x3fU));
    }
    return s;
  };
  for (unsigned code = 0x80; code <= 0x10ffff; ++code) {
    if (code >= 0xd800 && code <= 0xdfff) continue;  // surrogates are no characters
    const bool hidden =
        code <= 0x9f || (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
    const std::string text = encode(code);
    std::array<char, 12> form{};
    (void)std::snprintf(form.data(), form.size(), "\\u%04x", code);
    ASSERT_EQ(escaped(text), hidden ? std::string(form.data()) : text) << form.data();
  }
}

TEST(Escape, TheEscapedFormFitsItsCapacity) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  EXPECT_LE(escaped(every).size(), escaped_capacity(every.size()));
  EXPECT_LE(escaped_bytes(every).size(), escaped_capacity(every.size()));
  EXPECT_EQ(escaped(std::string(5, '\x01')).size(), escaped_capacity(5));
  EXPECT_LE(escaped("\xc2\x80\xe2\x80\xae").size(), escaped_capacity(5));
}

}  // namespace
}  // namespace korvidel
