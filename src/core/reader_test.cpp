#include "core/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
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

namespace korvidel {
// For gtest's messages, found beside the type.
std::ostream &operator<<(std::ostream &os, const line_facts &f) {
  return os << "{length " << f.length << ", NUL at " << f.nul_column
            << (f.line_feed ? ", line feed" : "") << (f.cr_before_text ? ", cr before text" : "")
            << "}";
}
}  // namespace korvidel

namespace {

struct facts_case {
  const char *name;
  std::string bytes;
  std::vector<line_facts> lines;
  file_facts file;
};

// Facts of a line: {length, NUL column, line feed, carriage return before text}.
const std::vector<facts_case> &facts_cases() {
  static const std::vector<facts_case> cases = {
      {"plain lines", "a\nb", {{0, 0, true, false}, {0, 0, false, false}}, {}},
      {"a cut line's real length, carriage returns not counted",
       xs(200) + "\r" + xs(100) + "\r\nz\n",
       {{300, 0, true, true}, {0, 0, true, false}},
       {}},
      {"255 characters are no cut line", xs(255) + "\n", {{0, 0, true, false}}, {}},
      {"a cut line that a Ctrl-Z ends", xs(300) + "\x1a", {{300, 0, false, false}}, {1, false}},
      {"the first NUL, counted with the carriage returns",
       "ab\r\0c\0\n\r\r\0\n"s,
       {{0, 4, true, true}, {0, 3, true, false}},
       {}},
      {"a NUL in the dropped rest of a cut line", xs(280) + "\0\n"s, {{281, 281, true, false}}, {}},
      {"carriage returns before text on line 1", "a\rb\rc\r", {{0, 0, false, true}}, {}},
      {"a carriage return before a NUL is before text", "a\r\0\n"s, {{0, 3, true, true}}, {}},
      {"carriage returns at the end of line 1 are not before text",
       "a\r\r\nb\r",
       {{0, 0, true, false}, {0, 0, false, false}},
       {}},
      {"carriage returns inside a later line are not looked at",
       "a\nb\rc\n",
       {{0, 0, true, false}, {0, 0, true, false}},
       {}},
      {"a carriage return before a Ctrl-Z", "a\r\x1a", {{0, 0, false, false}}, {1, false}},
      {"a Ctrl-Z with text behind it",
       "a\nb\x1a\r\n\x1ax\n",
       {{0, 0, true, false}, {0, 0, false, false}},
       {2, true}},
      {"a Ctrl-Z with only line ends behind it",
       "a\n\x1a\r\n\x1a",
       {{0, 0, true, false}},
       {2, false}},
      {"a Ctrl-Z on an empty line 1",
       "\x1a"
       "abc",
       {},
       {1, true}},
  };
  return cases;
}

}  // namespace

// korvidel-check's raw facts, as the reader gathers them beside each line, whatever the reads.
// Text behind a Ctrl-Z counts only among the bytes read with it, so those cases come in one read.
TEST(LineReader, GathersTheRawFactsOfEachLine) {
  for (const facts_case &c : facts_cases()) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      if (c.file.text_behind_ctrl_z && piece != std::size_t{1} << 20) continue;
      memory_source source(c.bytes, piece);
      line_reader reader(source);
      std::vector<line_facts> lines;
      line_facts facts;
      while (reader.next(facts).status == read_status::line) lines.push_back(facts);
      EXPECT_EQ(lines, c.lines) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.file().ctrl_z_line, c.file.ctrl_z_line) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.file().text_behind_ctrl_z, c.file.text_behind_ctrl_z)
          << c.name << ", pieces of " << piece;
    }
  }
}

// Behind a Ctrl-Z, only what came in its read is looked at; nothing more is read.
TEST(LineReader, LooksForTextBehindACtrlZOnlyInItsRead) {
  memory_source source("a\x1a\n\nxyz", std::vector<std::size_t>{3, 100});
  line_reader reader(source);
  line_facts facts;
  EXPECT_EQ(reader.next(facts).status, read_status::line);
  EXPECT_EQ(reader.next(facts).status, read_status::end);
  EXPECT_EQ(reader.file().ctrl_z_line, 1U);
  EXPECT_FALSE(reader.file().text_behind_ctrl_z);
  EXPECT_EQ(source.handed_out(), 3U);
}

namespace {

// A source that refuses to confirm its bytes once more than `trusted` of them were handed out,
// and, as a command file does, only once: what was refused is not looked at again.
class doubted_source final : public byte_source {
 public:
  doubted_source(std::string bytes, std::size_t piece, std::size_t trusted)
      : memory_(std::move(bytes), piece), trusted_(trusted) {}
  long read(std::span<char> into) override { return memory_.read(into); }
  bool confirm() override {
    ++confirms_;
    if (memory_.handed_out() <= trusted_ || refused_) return true;
    refused_ = true;
    return false;
  }
  [[nodiscard]] std::size_t confirms() const { return confirms_; }

 private:
  memory_source memory_;
  std::size_t trusted_;
  std::size_t confirms_ = 0;
  bool refused_ = false;
};

}  // namespace

// Each line and the end are yielded only once the source confirms the bytes read; the first it
// does not ends the reading with an error, as a failed read does, with nothing yielded behind it.
// Read in pieces of 16 bytes, the lines of 13.
TEST(LineReader, YieldsOnlyWhatItsSourceConfirms) {
  struct doubt_case {
    const char *name;
    std::string file;
    std::size_t trusted;
    bool matching;  // read with next_matching, which passes over the 1999 lines
    std::vector<std::string> lines;
    read_status last;
  };
  const std::string a = "2026-12-25 a\n";
  const std::string b = "1999-01-01 b\n";
  const std::string c = "2026-12-25 c\n";
  const doubt_case cases[] = {
      {"all trusted", a + b + c, 39, false, {a, b, c}, read_status::end},
      {"all trusted, matching", a + b + c, 39, true, {a, c}, read_status::end},
      {"the first read", a + b + c, 16, false, {a}, read_status::error},
      {"two reads", a + b + c, 32, false, {a, b}, read_status::error},
      {"two reads, matching", a + b + c, 32, true, {a}, read_status::error},
      {"none", a + b + c, 0, false, {}, read_status::error},
      {"the end behind a passed line", a + b, 16, true, {a}, read_status::error},
      {"lines behind the refused one", a + b + "z\nz\n", 16, false, {a}, read_status::error},
  };
  for (const doubt_case &d : cases) {
    doubted_source source(d.file, 16, d.trusted);
    line_reader reader(source);
    std::vector<std::string> lines;
    line_read got;
    std::size_t passed = 0;
    while ((got = d.matching ? reader.next_matching("2026-12-25", '?', passed) : reader.next())
               .status == read_status::line) {
      lines.emplace_back(got.text);
    }
    EXPECT_EQ(lines, d.lines) << d.name;
    EXPECT_EQ(got.status, d.last) << d.name;
    EXPECT_EQ(reader.next().status, d.last) << d.name;
    EXPECT_GE(source.confirms(), lines.size() + 1) << d.name;
  }
  // The lines that next_matching reads only to pass them over (due, but holding nothing) are
  // not confirmed: the end is, once.
  const std::string idle = "2026-12-25" + std::string(40, ' ') + "\n";
  doubted_source source(idle + idle + idle, 16, 0);
  line_reader reader(source);
  std::size_t passed = 0;
  EXPECT_EQ(reader.next_matching("2026-12-25", '?', passed).status, read_status::error);
  EXPECT_EQ(passed, 3U);
  EXPECT_EQ(source.confirms(), 1U);
}
