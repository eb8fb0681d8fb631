// korvidel-check without the file system: reading a command file from memory in pieces of every
// size, and what the whole check of a file yields.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "check_file.h"
#include "check_test_support.h"
#include "command_lines.h"
#include "finding.h"
#include "reading.h"
#include "report.h"
#include "schedule.h"
#include "text.h"

using namespace check_test;
using namespace std::string_literals;

namespace {

// Comment lines of 64 bytes up to `size` bytes, so that what follows starts there.
std::string comments_up_to(std::size_t size) {
  std::string out;
  while (out.size() + 64 <= size) out += ";" + std::string(62, '-') + "\n";
  return out + std::string(size - out.size(), '\n');
}

// Each kept line as "NUMBER FIELD|COMMAND", with " (cut)" behind a cut one.
std::vector<std::string> texts(const command_lines &lines) {
  std::vector<std::string> out;
  command_lines::cursor walk(lines);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    out.push_back(std::to_string(line->number) + " " + std::string(lines.field_text(line->field)) +
                  "|" + std::string(line->command) + (line->cut ? " (cut)" : ""));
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
      error(first + 1, "NUL byte in column 19: korvidel ignores the rest of the line", 19),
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
    // The command ends at the NUL.
    EXPECT_EQ(kept[1], std::to_string(first + 1) + " 2026-12-25|echo ") << piece;
    EXPECT_EQ(kept[3], std::to_string(first + 3) + " ????-12-25|echo last") << piece;
  }
}

TEST(CheckReading, KeepsOnlyLinesThatMayBeAnnounced) {
  const std::string file =
      "; comment\n\n2026/12/25 echo never\n2026-12-25\n????-12-25 echo yearly\n"
      "2020-01-01 echo past\n2026-12-25 " +
      std::string(250, ' ') + "echo cut\n????-02-30 echo never\n2026-12-25 \0"s + xs(300) +
      "\n2026-12-25 echo y\0"s + xs(300) + "\n";
  memory_source source(file, chunk);
  const command_file_report report = read_command_file(source, christmas);
  EXPECT_EQ(texts(report.lines),
            (std::vector<std::string>{"5 ????-12-25|echo yearly", "6 2020-01-01|echo past",
                                      "7 2026-12-25| (cut)", "10 2026-12-25|echo y"}));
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

// The findings go out as they are found, so those of the lines before a failed read stay; the
// blank line and the preview that would follow them do not come.
TEST(CheckFile, StopsWritingWhereAReadFails) {
  memory_source source("2026-12-25\n????-12-25 echo y\n", chunk, 14);
  check_options options;
  options.file_name = "f";
  options.today = christmas;
  string_output out;
  EXPECT_EQ(check_file(source, options, out), check_result::unreadable);
  EXPECT_EQ(out.text(), "f:1: error: date without a command: nothing runs\n");
}

// Today's list waits for the findings behind it; beyond a few MiB it waits in a temporary file,
// and must come back whole and in order, findings of the last lines in front of it.
TEST(CheckFile, ListsALongDayAfterTheLastFinding) {
  std::string file;
  for (int i = 0; i < 110000; ++i) file += "????-12-25 echo " + xs(60) + std::to_string(i) + "\n";
  file += "2026-12-25\n";
  const command_file_report report = [&] {
    memory_source source(file, chunk);
    return read_command_file(source, christmas);
  }();
  string_output expected;
  print_findings(expected, file_name, report.findings);
  expected.write("\n");
  print_day(expected, christmas, commands_on(report.lines, christmas));
  ASSERT_GT(expected.text().size(), std::size_t{8} << 20U);

  memory_source source(file, chunk);
  string_output out;
  EXPECT_EQ(check_file(source, on_date(christmas), out), check_result::failed);
  EXPECT_EQ(out.text().size(), expected.text().size());
  EXPECT_TRUE(out.text() == expected.text());
}

// The table that finds the fields is let go after the reading; lines added later must still
// find their fields, old and new.
TEST(CheckReading, AddsLinesAfterTheTableIsLetGo) {
  std::string file;
  for (int i = 0; i < 300; ++i)
    file += "2027-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(1 + i % 28) +
            " echo " + std::to_string(i) + "\n";
  memory_source source(file, chunk);
  command_file_report report = read_command_file(source, christmas);
  ASSERT_EQ(report.lines.fields(), 28U);
  report.lines.done_adding();
  const std::string later = "2027-01-05 echo later\n";
  const std::string other = "2028-02-02 echo other\n";
  report.lines.add(400, line_read{read_status::line, later, false});
  report.lines.add(401, line_read{read_status::line, other, false});
  EXPECT_EQ(report.lines.fields(), 29U);
  const std::vector<std::string> kept = texts(report.lines);
  ASSERT_EQ(kept.size(), 302U);
  EXPECT_EQ(kept[300], "400 2027-01-05|echo later");
  EXPECT_EQ(kept[301], "401 2028-02-02|echo other");
  EXPECT_EQ(commands_on(report.lines, {2027, 1, 5}).size(), 300U / 28 + 1 + 1);
}
