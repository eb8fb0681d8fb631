// korvidel-check without the file system: the findings of single lines, the wording of who may
// change the file, and reading a command file from memory in pieces of every size.

#include "check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using namespace korvidel;
using namespace korvidel::check;
using namespace std::string_literals;

namespace korvidel::check {
// For readable failures.
std::ostream &operator<<(std::ostream &os, const finding &f) {
  return os << f.line << (f.level == severity::error ? ": error: " : ": warning: ") << f.text;
}
}  // namespace korvidel::check

namespace {

constexpr civil_date christmas{2026, 12, 25};

finding error(line_number line, std::string text) {
  return {line, severity::error, std::move(text)};
}
finding warning(line_number line, std::string text) {
  return {line, severity::warning, std::move(text)};
}

std::string xs(std::size_t n) { return std::string(n, 'x'); }

const std::string refused_256 =
    "line is 256 characters long, more than the 255 that korvidel reads: korvidel announces its "
    "command but refuses to run it, and ends with status 4";
const std::string too_short = "it is shorter than the ten characters of YYYY-MM-DD";

raw_line whole() {
  raw_line raw;
  raw.line_feed = true;
  return raw;
}

raw_line of_length(std::uint64_t length) {
  raw_line raw = whole();
  raw.length = length;
  return raw;
}

}  // namespace

TEST(CheckLint, FindingsOfOneLine) {
  struct {
    const char *name;
    line_number number;
    std::string text;  // as the reader yields it
    bool cut;
    raw_line raw;
    std::vector<finding> expected;
  } const cases[] = {
      {"a comment", 3, "; 2026/12/25 echo x\n", false, whole(), {}},
      {"an empty line", 3, "\n", false, whole(), {}},
      {"a clean line", 3, "????-12-25 echo x\n", false, whole(), {}},
      {"shorter than a date",
       3,
       "2027-02\n",
       false,
       whole(),
       {error(3, "date '2027-02' never matches: " + too_short)}},
      {"shorter than a date, at the end of the file",
       3,
       "2027",
       false,
       raw_line{},
       {error(3, "date '2027' never matches: " + too_short)}},
      {"a blank in front of a short date",
       3,
       " 1\n",
       false,
       whole(),
       {error(3, "date ' 1' never matches: " + too_short)}},
      {"a blank in front of a date",
       3,
       " 2026-12-25 echo x\n",
       false,
       whole(),
       {error(3,
              "date ' 2026-12-25' never matches: it starts with a blank; the date must begin in "
              "column 1")}},
      {"the year last, day first",
       3,
       "25-12-2026 echo x\n",
       false,
       whole(),
       {error(3, "date '25-12-2026' never matches: the year comes last; write YYYY-MM-DD")}},
      {"the year last, month first",
       3,
       "12/25/2027 echo x\n",
       false,
       whole(),
       {error(3, "date '12/25/2027' never matches: the year comes last; write YYYY-MM-DD")}},
      {"no command",
       3,
       "2026-12-25   \n",
       false,
       whole(),
       {error(3, "date without a command: nothing runs")}},
      {"a past date is a warning",
       3,
       "2026-12-24 echo x\n",
       false,
       whole(),
       {warning(3,
                "date '2026-12-24' last matches on 2026-12-24, before 2026-12-25: the line never "
                "runs again")}},
      {"a past date without a command",
       3,
       "2020-01-01\n",
       false,
       whole(),
       {warning(3,
                "date '2020-01-01' last matches on 2020-01-01, before 2026-12-25: the line never "
                "runs again"),
        error(3, "date without a command: nothing runs")}},
      {"a tab in front of the command",
       3,
       "2026-12-25\techo x\n",
       false,
       whole(),
       {warning(3,
                "the command starts with a tab: only spaces are skipped after the date, so the "
                "tab is part of the command")}},
      {"a command for ms-dos too long",
       3,
       "2026-12-25 echo " + xs(119) + "\n",
       false,
       whole(),
       {warning(3,
                "command is 124 characters long: MS-DOS refuses commands of more than 123 "
                "characters")}},
      // The column counts the bytes of the file, which the reader's text no longer shows.
      {"a nul behind carriage returns",
       3,
       "2026-12-25 echo x\0rest\n"s,
       false,
       raw_line{0, 21, true, false},
       {error(3, "NUL byte in column 21: korvidel ignores the rest of the line")}},
      {"a nul in the date",
       3,
       "2026\0-12-25 echo x\n"s,
       false,
       raw_line{0, 5, true, false},
       {error(3, "NUL byte in column 5, inside the date: the line never runs")}},
      {"a cut line draws one finding, also with no command in its first 255 characters",
       3,
       "????-??-??" + std::string(245, ' '),
       true,
       of_length(256),
       {error(3, refused_256)}},
      {"a cut line with a tab and a long command",
       3,
       "2026-12-25\techo " + xs(240),
       true,
       of_length(256),
       {error(3, refused_256)}},
      {"a cut line that never matches",
       3,
       "2026/12/25 echo " + xs(239),
       true,
       of_length(300),
       {error(3, "line is 300 characters long, more than the 255 that korvidel reads"),
        error(3, "date '2026/12/25' never matches: '/' stands where '-' (or '?') belongs")}},
      {"a cut comment", 3, ";" + xs(254), true, of_length(1000), {}},
      {"a byte-order mark spoils line 1",
       1,
       "\xef\xbb\xbf; comment\n",
       false,
       whole(),
       {error(1,
              "the file starts with a UTF-8 byte-order mark: korvidel reads it as part of line 1, "
              "which therefore never runs")}},
      {"a byte-order mark elsewhere is just text",
       2,
       "\xef\xbb\xbf; comment\n",
       false,
       whole(),
       {error(2,
              "neither a comment (;), an empty line, nor a date line (YYYY-MM-DD): it never "
              "runs")}},
      {"carriage returns that end lines",
       1,
       ";old notes2026-12-25 echo x",
       false,
       raw_line{0, 0, false, true},
       {error(1, "carriage returns but no line feeds: korvidel reads the whole file as one line")}},
      {"carriage returns in a file with line feeds",
       1,
       "2026-12-25 echo x\n",
       false,
       raw_line{0, 0, true, true},
       {}},
  };
  for (const auto &c : cases) {
    std::vector<finding> found;
    lint_line(c.number, line_read{read_status::line, c.text, c.cut}, c.raw, christmas, found);
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(CheckLint, WhoMayChangeTheFile) {
  const std::string as_user = "run commands as the user who runs korvidel";
  const dir_access safe{};
  const dir_access group_dir{true, false, false};
  const dir_access world_dir{false, true, false};
  const dir_access sticky_dir{true, true, true};
  struct {
    const char *name;
    file_access access;
    std::vector<std::string> expected;
  } const cases[] = {
      {"only the user", {true, false, false, {}, "", safe, {}}, {}},
      {"not a regular file", {false, true, true, 1000, "", world_dir, world_dir}, {}},
      {"its group",
       {true, true, false, {}, "", safe, {}},
       {"the file can be changed by its group: whoever changes it can " + as_user}},
      {"everybody",
       {true, true, true, {}, "", safe, {}},
       {"the file can be changed by its group and by all users: whoever changes it can " +
        as_user}},
      {"another owner with a name",
       {true, false, false, 1000, "alice", safe, {}},
       {"the file belongs to user 1000 (alice), neither you nor root: its owner can change it "
        "and " +
        as_user}},
      {"another owner without a name",
       {true, false, false, 4242, "", safe, {}},
       {"the file belongs to user 4242, neither you nor root: its owner can change it and " +
        as_user}},
      {"a directory of its group",
       {true, false, false, {}, "", group_dir, {}},
       {"the file's directory can be changed by its group: whoever changes it can replace the "
        "file and " +
        as_user}},
      {"a sticky directory of all users", {true, false, false, {}, "", sticky_dir, {}}, {}},
      {"a link in a directory of all users",
       {true, false, false, {}, "", safe, world_dir},
       {"the file is a symbolic link in a directory that can be changed by all users: whoever "
        "changes it can point the link elsewhere and " +
        as_user}},
      {"a link in a sticky directory", {true, false, false, {}, "", safe, sticky_dir}, {}},
      {"all at once",
       {true, false, true, 7, "", world_dir, group_dir},
       {"the file can be changed by all users: whoever changes it can " + as_user,
        "the file belongs to user 7, neither you nor root: its owner can change it and " + as_user,
        "the file's directory can be changed by all users: whoever changes it can replace the "
        "file and " +
            as_user,
        "the file is a symbolic link in a directory that can be changed by its group: whoever "
        "changes it can point the link elsewhere and " +
            as_user}},
  };
  for (const auto &c : cases) {
    std::vector<finding> expected;
    for (const std::string &text : c.expected) expected.push_back(warning(1, text));
    EXPECT_EQ(access_findings(c.access), expected) << c.name;
  }
}

namespace {

constexpr std::size_t no_error = std::string::npos;

// Hands out `bytes` in pieces of at most `piece` bytes, and fails once `error_at` bytes have
// been handed out; counts what it handed out.
class memory_source final : public byte_source {
 public:
  memory_source(std::string bytes, std::size_t piece, std::size_t error_at = no_error)
      : bytes_(std::move(bytes)), piece_(piece), error_at_(error_at) {}

  long read(std::span<char> into) override {
    if (pos_ == error_at_) return -1;
    const std::size_t limit = std::min(bytes_.size(), error_at_);
    const std::size_t n = std::min({into.size(), piece_, limit - pos_});
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  [[nodiscard]] std::size_t handed_out() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t error_at_;
  std::size_t pos_ = 0;
};

class string_output final : public output {
 public:
  void write(std::string_view text) override { text_ += text; }
  [[nodiscard]] const std::string &text() const { return text_; }

 private:
  std::string text_;
};

constexpr std::size_t chunk = std::size_t{64} * 1024;

// Comment lines of 64 bytes up to `size` bytes, so that what follows starts there.
std::string comments_up_to(std::size_t size) {
  std::string out;
  while (out.size() + 64 <= size) out += ";" + std::string(62, '-') + "\n";
  return out + std::string(size - out.size(), '\n');
}

std::vector<std::string> texts(const command_lines &lines) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out.push_back(std::to_string(lines[i].number) + " " + std::string(lines[i].line.text) +
                  (lines[i].line.cut ? " (cut)" : ""));
  }
  return out;
}

}  // namespace

// What the findings say of the bytes must not depend on how the reads split them, nor on
// where a chunk of the reader ends.
TEST(CheckReading, TellsTheBytesWhateverTheReads) {
  const std::string filler = comments_up_to(chunk - 100);
  const std::string cr_line = "2026-12-25 echo " + std::string(300, '\r') + xs(250) + "\r\n";
  const std::string file = filler + cr_line + "2026-12-25 echo \r\r\0z\n"s + "2026-12-25 echo " +
                           xs(chunk) + "\n" + "????-12-25 echo last\n";
  const auto first = static_cast<line_number>(std::count(filler.begin(), filler.end(), '\n') + 1);
  const std::vector<finding> expected = {
      error(first,
            "line is 266 characters long, more than the 255 that korvidel reads: korvidel "
            "announces its command but refuses to run it, and ends with status 4"),
      error(first + 1, "NUL byte in column 19: korvidel ignores the rest of the line"),
      error(first + 2, "line is " + std::to_string(chunk + 16) +
                           " characters long, more than the 255 that korvidel reads: korvidel "
                           "announces its command but refuses to run it, and ends with status 4"),
  };
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, chunk}) {
    memory_source source(file, piece);
    const command_file_report report = read_command_file(source, christmas);
    EXPECT_FALSE(report.read_failed) << piece;
    EXPECT_EQ(report.findings, expected) << piece;
    const std::vector<std::string> kept = texts(report.lines);
    ASSERT_EQ(kept.size(), 4U) << piece;
    EXPECT_EQ(kept[1], std::to_string(first + 1) + " 2026-12-25 echo \0z\n"s) << piece;
    EXPECT_EQ(kept[3], std::to_string(first + 3) + " ????-12-25 echo last\n") << piece;
  }
}

TEST(CheckReading, KeepsOnlyLinesThatMayBeAnnounced) {
  const std::string file =
      "; comment\n\n2026/12/25 echo never\n2026-12-25\n????-12-25 echo yearly\n"
      "2020-01-01 echo past\n2026-12-25 " +
      std::string(250, ' ') + "echo cut\n????-02-30 echo never\n";
  memory_source source(file, chunk);
  const command_file_report report = read_command_file(source, christmas);
  EXPECT_EQ(texts(report.lines),
            (std::vector<std::string>{"5 ????-12-25 echo yearly\n", "6 2020-01-01 echo past\n",
                                      "7 2026-12-25" + std::string(245, ' ') + " (cut)"}));
}

TEST(CheckReading, StopsAtCtrlZ) {
  struct {
    const char *name;
    std::string file;
    std::size_t piece;
    std::vector<finding> expected;
  } const cases[] = {
      {"text read with the ctrl-z",
       "2026-12-25 echo A\n\x1a\n2026-12-25 echo B\n",
       chunk,
       {error(2, "Ctrl-Z ends the file here: korvidel never reads the rest of the file")}},
      {"line ends behind the ctrl-z hide nothing",
       "2026-12-25 echo A\r\n\x1a\r\n\n\x1a",
       chunk,
       {}},
      // Nothing behind the Ctrl-Z was read, so nothing is said about it.
      {"the ctrl-z ends a read", "2026-12-25 echo A\n\x1a\n2026-12-25 echo B\n", 19, {}},
  };
  for (const auto &c : cases) {
    memory_source source(c.file, c.piece);
    const command_file_report report = read_command_file(source, christmas);
    EXPECT_EQ(report.findings, c.expected) << c.name;
    EXPECT_EQ(source.handed_out(), std::min(c.file.size(), c.piece)) << c.name;
  }
}

TEST(CheckFile, ErrorsFailAndWarningsOnlyWhenStrict) {
  struct {
    const char *name;
    std::string file;
    bool strict;
    check_result expected;
  } const cases[] = {
      {"clean", "????-12-25 echo x\n", false, check_result::passed},
      {"clean and strict", "????-12-25 echo x\n", true, check_result::passed},
      {"a warning", "2020-01-01 echo x\n", false, check_result::passed},
      {"a warning, strict", "2020-01-01 echo x\n", true, check_result::failed},
      {"an error", "2026/12/25 echo x\n", false, check_result::failed},
  };
  for (const auto &c : cases) {
    memory_source source(c.file, chunk);
    check_options options;
    options.file_name = "f";
    options.today = christmas;
    options.strict = c.strict;
    string_output out;
    EXPECT_EQ(check_file(source, options, out), c.expected) << c.name;
  }
  // An access warning counts like any other.
  memory_source source("????-12-25 echo x\n", chunk);
  check_options options;
  options.today = christmas;
  options.strict = true;
  options.access.regular = true;
  options.access.world_writable = true;
  string_output out;
  EXPECT_EQ(check_file(source, options, out), check_result::failed);
}

TEST(CheckFile, WritesNothingWhenAReadFails) {
  memory_source source("2026/12/25 echo x\n????-12-25 echo y\n", chunk, 20);
  check_options options;
  options.today = christmas;
  string_output out;
  EXPECT_EQ(check_file(source, options, out), check_result::unreadable);
  EXPECT_EQ(out.text(), "");
}
