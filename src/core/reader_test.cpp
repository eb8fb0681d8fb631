#include "core/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/test_source.h"

using namespace korvidel;
using namespace std::string_literals;

namespace {

using test::memory_source;
using test::no_error;

struct seen_line {
  std::string text;
  bool cut;
  bool operator==(const seen_line &o) const { return text == o.text && cut == o.cut; }
};

std::ostream &operator<<(std::ostream &os, const seen_line &l) {
  os << '"';
  for (const char c : l.text) {
    if (c == '\n') {
      os << "\\n";
    } else if (c == '\0') {
      os << "\\0";
    } else {
      os << c;
    }
  }
  return os << '"' << (l.cut ? " (cut)" : "");
}

struct reader_case {
  const char *name;
  std::string bytes;
  std::vector<seen_line> lines;
  read_status last;
  std::size_t error_at = no_error;
};

std::string xs(std::size_t n) { return std::string(n, 'x'); }

const std::vector<reader_case> &reader_cases() {
  static const std::vector<reader_case> cases = {
      {"empty file", "", {}, read_status::end},
      {"lf lines", "a\nb\n", {{"a\n", false}, {"b\n", false}}, read_status::end},
      {"crlf lines", "a\r\nb\r\n", {{"a\n", false}, {"b\n", false}}, read_status::end},
      {"cr inside a line", "EC\rHO X\r\n", {{"ECHO X\n", false}}, read_status::end},
      {"only carriage returns before lf", "\r\r\n", {{"\n", false}}, read_status::end},
      {"cr only endings are one line", "a\rb\rc\r", {{"abc", false}}, read_status::end},
      {"last line without lf", "a\nb", {{"a\n", false}, {"b", false}}, read_status::end},
      {"ctrl-z after a line",
       "a\n\x1a"
       "b\n",
       {{"a\n", false}},
       read_status::end},
      {"ctrl-z inside a line",
       "a\nb\x1a"
       "c\n",
       {{"a\n", false}, {"b", false}},
       read_status::end},
      {"ctrl-z first",
       "\x1a"
       "a\n",
       {},
       read_status::end},
      {"nul is kept for the line rules",
       "a\0b\nc\n"s,
       {{"a\0b\n"s, false}, {"c\n", false}},
       read_status::end},
      {"254 characters and lf",
       xs(254) + "\nz\n",
       {{xs(254) + "\n", false}, {"z\n", false}},
       read_status::end},
      {"255 characters and lf are whole",
       xs(255) + "\nz\n",
       {{xs(255), false}, {"z\n", false}},
       read_status::end},
      {"255 characters and crlf are whole",
       xs(255) + "\r\r\nz\n",
       {{xs(255), false}, {"z\n", false}},
       read_status::end},
      {"255 characters at the end", xs(255), {{xs(255), false}}, read_status::end},
      {"255 characters then ctrl-z",
       xs(255) + "\x1a"
                 "z\n",
       {{xs(255), false}},
       read_status::end},
      {"carriage returns do not count",
       xs(100) + "\r" + xs(100) + "\r\r" + xs(54) + "\r\n",
       {{xs(254) + "\n", false}},
       read_status::end},
      {"256 characters are cut",
       xs(256) + "\nz\n",
       {{xs(255), true}, {"z\n", false}},
       read_status::end},
      {"300 characters, the rest dropped",
       xs(300) + "\r\n;c\n",
       {{xs(255), true}, {";c\n", false}},
       read_status::end},
      {"one line of 1000 characters", xs(1000), {{xs(255), true}}, read_status::end},
      {"ctrl-z in the dropped rest",
       xs(300) + "\x1a"
                 "\nz\n",
       {{xs(255), true}},
       read_status::end},
      {"error before anything", "a\n", {}, read_status::error, 0},
      {"error cuts a line short", "a\nbc\nd\n", {{"a\n", false}}, read_status::error, 4},
      {"error right after 255 characters", xs(300) + "\n", {}, read_status::error, 255},
      {"error in the dropped rest", xs(300) + "\nz\n", {}, read_status::error, 280},
      {"error after a whole line",
       "a\nb\n",
       {{"a\n", false}, {"b\n", false}},
       read_status::error,
       4},
  };
  return cases;
}

}  // namespace

TEST(LineReader, AppliesTheDosTextRulesAtEveryChunkBoundary) {
  for (const reader_case &c : reader_cases()) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                    std::size_t{255}, std::size_t{256}, std::size_t{1} << 20}) {
      memory_source source(c.bytes, piece, c.error_at);
      line_reader reader(source);
      line_buffer buffer;
      std::vector<seen_line> lines;
      line_read got;
      while ((got = reader.next(buffer)).status == read_status::line) {
        ASSERT_LE(got.text.size(), max_line_read);
        ASSERT_FALSE(got.text.empty());
        lines.push_back({std::string(got.text), got.cut});
      }
      EXPECT_EQ(lines, c.lines) << c.name << ", pieces of " << piece;
      EXPECT_EQ(got.status, c.last) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.next(buffer).status, c.last) << c.name << ": the end must stay";
    }
  }
}
