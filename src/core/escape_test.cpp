/*
 * Joins the pieces that escape_text hands out and compares them with fixed strings, then checks
 * their total length against escaped_capacity.
 */
#include "core/escape.h"

#include <gtest/gtest.h>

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

TEST(Escape, ControlBytesAndTheBackslashAreWrittenAsEscapes) {
  using namespace std::string_literals;
  struct {
    std::string text;
    std::string shown;
  } const cases[] = {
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
      {"\x1f\x20\x7e\x80\xff", "\\x1f ~\x80\xff"},
  };
  for (const auto &c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(Escape, TheEscapedFormFitsItsCapacity) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // Of the 256 bytes 222 pass, 4 take two characters and 30 take four: 350 against a capacity of
  // 1024.
  EXPECT_LE(escaped(every).size(), escaped_capacity(every.size()));
  // The worst case meets the bound exactly: five bytes at four characters each give 20.
  EXPECT_EQ(escaped(std::string(5, '\x01')).size(), escaped_capacity(5));
}

}  // namespace
}  // namespace korvidel
