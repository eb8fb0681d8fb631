// libFuzzer target: arbitrary bytes as a command file, through the same reader and line
// decision (plan_line) the program uses: the plain reader must read the file alike however its
// bytes arrive, and the fast path (next_matching, at the vector width the input chooses) must
// yield exactly the lines of interest among the plain reader's, also where the bytes stop being
// confirmed.
//
// Input layout: byte 0 chooses how the bytes are handed out (one read, single bytes or pieces
// of random sizes), byte 1 whether and where a read fails (and, in two readings more, where the
// bytes stop being confirmed), which vectors each reading uses and how many times over the rest
// makes the command file (bits 4 and 5: once, 4, 16 or 64 times, so that a short input fills
// the stretches and chunks over which the fast path carries what it found); the rest is the
// command file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/datekey.h"
#include "core/exec.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "core/reader.h"
#include "fuzz_source.h"

using namespace korvidel;
using fuzz::fuzz_source;
using fuzz::no_error;
using fuzz::require;

namespace {

struct reference_line {
  std::string text;
  bool cut = false;
  bool operator==(const reference_line &o) const { return text == o.text && cut == o.cut; }
};

struct reference_reading {
  std::vector<reference_line> lines;
  read_status last = read_status::end;
};

// The plain reader on one read of the whole file.
reference_reading reference_read(std::string_view file, std::size_t error_at) {
  fuzz_source whole(file, 0, error_at);
  line_reader reader(whole, line_reader::vectors::none);
  reference_reading out;
  line_read got;
  while ((got = reader.next()).status == read_status::line) {
    out.lines.push_back({std::string(got.text), got.cut});
  }
  out.last = got.status;
  return out;
}

bool date_field_matches(std::string_view key, std::string_view line) {
  if (line.size() < key_length) return false;
  for (std::size_t i = 0; i < key_length; ++i) {
    if (line[i] != key[i] && line[i] != '?') return false;
  }
  return true;
}

std::string_view command_text(std::string_view line) {
  std::size_t i = key_length;
  while (i < line.size() && line[i] == ' ') ++i;
  std::size_t end = i;
  while (end < line.size() && line[end] != '\n' && line[end] != '\0') ++end;
  return line.substr(i, end - i);
}

// A line of which the fast path may read no more than its field and spaces: nothing but spaces
// behind its date field, up to its line feed.
bool holds_only_spaces(std::string_view text, bool cut) {
  if (cut || text.size() <= key_length || text.back() != '\n') return false;
  for (std::size_t i = key_length; i + 1 < text.size(); ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// What the driver does with one line, for one date key: plan_line's decision, and the tests it
// is built from, against the rules.
void check_line_rules(std::string_view key, const line_read &got) {
  const std::string_view line = got.text;
  const line_decision decision = plan_line(key, got);
  require(!holds_only_spaces(line, got.cut) ||
              (decision.plan != line_plan::run && decision.plan != line_plan::refuse),
          "a line the fast path passes over as holding nothing is run or refused");
  const std::string_view text = decision.command;
  const bool counted = decision.plan == line_plan::run || decision.plan == line_plan::refuse;
  require(counted || text.empty(), "a command text from a line that is not counted");
  if (line[0] == ';' || line[0] == '\n') {
    require(decision.plan == line_plan::skip, "a comment or an empty line not skipped");
    return;
  }
  const bool matches = date_field_matches(key, line);
  require(linetest(key, line) == (matches ? 1 : 0), "linetest disagrees");
  if (!matches) {
    require(decision.plan == line_plan::no_match,
            "a line whose date field differs not passed over");
    return;
  }
  require(linecmd(line) == command_text(line), "linecmd disagrees");
  // A command text that stops before the end of what was read ends there, at a NUL or a line
  // feed: the unseen rest of a cut line cannot change it.
  const std::string_view command = command_text(line);
  const bool ended = command.data() + command.size() < line.data() + line.size();
  if (got.cut && !ended) {
    // Only what the reader saw of a line may run: the rest of a cut line could change it.
    require(decision.plan == line_plan::refuse, "a matching cut line not refused");
  } else if (command_text(line).empty()) {
    require(decision.plan == line_plan::no_command, "an empty command text counted");
    return;
  } else {
    require(decision.plan == line_plan::run, "a matching whole line with a command not run");
  }
  require(text == command_text(line), "plan_line's command text disagrees");
  require(text.size() <= max_command_text, "command text longer than 245 characters");
  require(text.size() < command_buffer{}.size(), "command text does not fit its buffer");
  require(text.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos,
          "line feed, carriage return or NUL in a command text");
  require(text.data() >= line.data() + key_length &&
              text.data() + text.size() <= line.data() + line.size(),
          "command text from outside its line's command field");
}

// korvidel-check's analysis of a date pattern, against linetest on a real date: a line that
// matches the date's key is never called hopeless, and the date is both its next match from
// there on and its last match up to there.
void check_pattern_analysis(civil_date date, std::string_view line) {
  if (linetest(datekey(date).view(), line) == 0) return;
  require(check_pattern(line).fault == pattern_fault::none, "a matching line called hopeless");
  require(next_match(line, date) == date, "next_match passes over a matching date");
  require(last_match(line, date) == date, "last_match passes over a matching date");
}

// Physical lines of the text before any Ctrl-Z: a reader that yields more has taken a piece
// of an overlong line for a line.
std::size_t physical_lines(std::string_view file, std::size_t error_at) {
  const std::string_view readable = file.substr(0, std::min(file.size(), error_at));
  const std::string_view text = readable.substr(0, readable.find(ctrl_z));
  std::size_t count = 1;
  for (const char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view once(reinterpret_cast<const char *>(data) + 2, size - 2);
  std::string copies;
  // Copies reach past the end of the reader's first 64 KiB chunk, across which everything it
  // carries must hold, and little further: a longer file would only slow the fuzzer down.
  constexpr std::size_t copied_enough = std::size_t{72} * 1024;
  for (unsigned n = 1U << (2U * (data[1] >> 4U & 3U)); n != 0 && copies.size() < copied_enough; --n)
    copies += once;
  const std::string_view file(copies);
  const std::size_t error_at = fuzz::error_place(data[1], file.size());

  // Every way the reader has, in each of the two readings.
  const auto vectors_of = [](unsigned choice) {
    constexpr line_reader::vectors all[] = {
        line_reader::vectors::widest, line_reader::vectors::up_to_32,
        line_reader::vectors::baseline, line_reader::vectors::none};
    return all[choice % 4];
  };
  fuzz_source source(file, data[0], error_at);
  line_reader reader(source, vectors_of(data[1]));
  line_buffer buffer;
  std::vector<reference_line> lines;
  line_read got;
  while ((got = reader.next(buffer)).status == read_status::line) {
    require(!got.text.empty() && got.text.size() <= max_line_read, "line size");
    require(got.text.data() == buffer.data(), "line outside its buffer");
    require(got.text.find_first_of("\r\x1a") == std::string_view::npos,
            "carriage return or Ctrl-Z in a line");
    for (const std::string_view key : {"2026-12-25", "1989-05-01", "0000-00-00"}) {
      check_line_rules(key, got);
    }
    for (const civil_date date : {civil_date{2026, 12, 25}, civil_date{1989, 5, 1}}) {
      check_pattern_analysis(date, got.text);
    }
    lines.push_back({std::string(got.text), got.cut});
  }
  require(lines.size() <= physical_lines(file, error_at), "a piece of a line read as a line");
  require(reader.next(buffer).status == got.status, "the end did not stay");

  const reference_reading expected = reference_read(file, error_at);
  require(got.status == expected.last, "end or error depends on how the bytes arrive");
  require(lines == expected.lines, "lines depend on how the bytes arrive");

  // The way the program reads: only the lines whose date field may match, each after the
  // number of lines passed over, which keeps its line numbers right. Up to ten bytes from the
  // middle of the input make the field, so that any line may be the one wanted.
  const std::string_view field =
      file.empty() ? std::string_view("2026-12-25") : file.substr(file.size() / 2, key_length);
  // Passed over: a line whose field differs, and one that holds only spaces behind its date
  // field up to its line feed, which no program acts on (check_line_rules holds that).
  const auto differs = [&](const reference_line &line) {
    const std::string &text = line.text;
    if (holds_only_spaces(line.text, line.cut)) return true;
    for (std::size_t i = 0; i < std::min(field.size(), text.size()); ++i) {
      if (text[i] != field[i] && text[i] != '?') return true;
    }
    return false;
  };
  fuzz_source again(file, data[0], error_at);
  line_reader skipping(again, vectors_of(data[1] / 4U));
  std::size_t index = 0;
  for (;;) {
    std::size_t passed = 0;
    got = skipping.next_matching(field, '?', passed);
    while (index < expected.lines.size() && differs(expected.lines[index])) {
      ++index;
      require(passed-- != 0, "fewer lines passed over than the plain reader says");
    }
    require(passed == 0, "more lines passed over than the plain reader says");
    if (got.status != read_status::line) break;
    require(index < expected.lines.size(), "a line of interest beyond the plain reader's lines");
    require(reference_line{std::string(got.text), got.cut} == expected.lines[index],
            "a line of interest differs from the plain reader's");
    ++index;
  }
  require(index == expected.lines.size(), "a line of interest not yielded");
  require(got.status == expected.last,
          "end or error differs from the plain reader's when lines are passed over");

  // The same place as a command file that changes there: past it the bytes are not confirmed,
  // and both ways of reading, handed the bytes alike, yield the same lines of interest before
  // the error.
  if (error_at == no_error) return 0;
  fuzz_source doubted(file, data[0], no_error, error_at);
  line_reader plain(doubted, vectors_of(data[1]));
  std::vector<reference_line> confirmed;
  while ((got = plain.next()).status == read_status::line) {
    confirmed.push_back({std::string(got.text), got.cut});
  }
  const read_status plain_last = got.status;
  require(plain.next().status == plain_last, "the refusal did not stay");
  fuzz_source doubted_again(file, data[0], no_error, error_at);
  line_reader fast(doubted_again, vectors_of(data[1] / 4U));
  index = 0;
  for (;;) {
    std::size_t passed = 0;
    got = fast.next_matching(field, '?', passed);
    while (index < confirmed.size() && differs(confirmed[index])) ++index;
    if (got.status != read_status::line) break;
    require(index < confirmed.size(), "a line of interest yielded past the refusal");
    require(reference_line{std::string(got.text), got.cut} == confirmed[index],
            "a line of interest differs from the plain reader's under refusal");
    ++index;
  }
  require(index == confirmed.size(), "a line of interest before the refusal not yielded");
  require(got.status == plain_last, "the refusal differs from the plain reader's");
  return 0;
}
