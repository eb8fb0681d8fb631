// libFuzzer target: arbitrary bytes as a command file through korvidel-check's whole check of
// one file (the reading, the findings, the preview of a day, --next, --month and the report),
// checked against itself: its findings must not depend on how the reads split the file, its
// status must follow from its findings, a failed read must leave only the findings before it, its
// preview must list what korvidel's own line decision announces, and the schedule of --next and
// --month must yield the dates that a walk through every kept line finds, and --next must write
// what commands_on lists on each of them. With a machine format (json, sarif, ics, with --since
// where it may go), the report must be well formed whatever the file holds, and the status the
// same as the text's.
//
// Input layout: byte 0 chooses how the bytes are handed out (one read, single bytes or pieces
// of random sizes), byte 1 whether and where a read fails, byte 2 how much filler of comments
// and empty lines goes in front (from 0xe0 on, so that what follows crosses the end of the
// reader's 64 KiB chunk), byte 3 the options (bit 0 --strict, bit 1 --next, bit 2 --month, bit 3
// inverse video, bits 4 to 6 the date, bit 7 a machine format too) and byte 4 the count of
// --next and the month, and with bit 7 the format and the days of --since; the rest is the
// command file.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check_file.h"
#include "command_lines.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "core/span.h"
#include "days.h"
#include "finding.h"
#include "format.h"
#include "format_checks.h"
#include "fuzz_source.h"
#include "output.h"
#include "reading.h"
#include "schedule.h"
#include "text.h"

using namespace korvidel;
using namespace korvidel::check;
using fuzz::fuzz_source;
using fuzz::no_error;
using fuzz::require;

namespace {

constexpr std::size_t header_size = 5;
constexpr std::size_t chunk = std::size_t{64} * 1024;

constexpr std::array<civil_date, 8> dates = {{{2026, 12, 25},
                                              {0, 1, 1},
                                              {9999, 12, 31},
                                              {2024, 2, 29},
                                              {1989, 5, 1},
                                              {2100, 3, 1},
                                              {2000, 1, 1},
                                              {2026, 1, 1}}};

// Counts what it is given and keeps none of it.
class discarding_output final : public output {
 public:
  void write(std::string_view text) override { written_ += text.size(); }
  [[nodiscard]] std::size_t written() const { return written_; }

 private:
  std::size_t written_ = 0;
};

// Comments and empty lines that end a little before the end of the reader's first chunk, for
// one input in eight: the check of such a file takes many times as long.
std::string filler(std::uint8_t b) {
  if (b < 0xe0) return "";
  const std::size_t size = chunk - 16 * std::size_t{b - 0xdfU};
  std::string out;
  const std::string_view comment = "; filler\n";
  while (out.size() + comment.size() <= size) out += comment;
  return out + std::string(size - out.size(), '\n');
}

check_options options_of(std::uint8_t flags, std::uint8_t numbers) {
  check_options options;
  options.file_name = "fuzz.txt";
  options.today = dates[(flags >> 4U) & 7U];
  options.strict = (flags & 1U) != 0;
  if ((flags & 2U) != 0) options.next = 1 + numbers % 8;
  if ((flags & 4U) != 0)
    options.month = civil_date{options.today.year, 1 + (numbers >> 3U) % 12, 1};
  options.inverse_video = (flags & 8U) != 0;
  return options;
}

// Every format of the table but the default, the text.
std::span<const report_format> machine_formats() { return report_formats().subspan(1); }

// The check of the format of that name.
const fuzz::format_check *check_of(std::string_view name) {
  for (const fuzz::format_check &c : fuzz::format_checks) {
    if (c.format == name) return &c;
  }
  return nullptr;
}

// The options of the same check in a machine format, as korvidel-check takes them: a format
// may hold the findings alone or one range of days at most, and --since goes with neither
// --next nor --month.
check_options formatted(check_options options, std::uint8_t numbers) {
  const std::span<const report_format> formats = machine_formats();
  options.format = &formats[numbers % formats.size()];
  options.tool_version = "1.00";
  using lists = report_format::lists;
  const bool since = (numbers & 0x80U) != 0;
  // One range at most: --month goes where --next comes too.
  if (options.format->takes == lists::at_most_one && options.next) options.month.reset();
  if (options.format->takes == lists::none) {
    options.next.reset();
    options.month.reset();
  } else if (since) {
    options.next.reset();
    options.month.reset();
    // From two days after today (the clock set back) to 40 days before it, within the calendar.
    const std::int32_t offset = static_cast<std::int32_t>((numbers >> 2U) % 43U) - 2;
    const std::int32_t last_day = day_number(civil_date{9999, 12, 31});
    options.since = date_of_day(std::clamp(day_number(options.today) - offset, 0, last_day));
    options.span_cap = 1 + (numbers >> 1U) % 31;
  }
  return options;
}

bool fails(const std::vector<finding> &findings, bool strict) {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const finding &f) { return strict || f.level == severity::error; });
}

// Only the Ctrl-Z finding may differ with the reads: it tells what was read with the Ctrl-Z.
std::vector<finding> but_ctrl_z(std::vector<finding> findings) {
  findings.erase(std::remove_if(findings.begin(), findings.end(),
                                [](const finding &f) { return f.text.rfind("Ctrl-Z", 0) == 0; }),
                 findings.end());
  return findings;
}

struct listed {
  line_number line;
  std::string command;
  bool refused;
  bool operator==(const listed &o) const {
    return line == o.line && command == o.command && refused == o.refused;
  }
};

std::vector<listed> as_listed(const std::vector<day_command> &commands) {
  std::vector<listed> out;
  for (const day_command &c : commands) out.push_back({c.line, std::string(c.command), c.refused});
  return out;
}

// What korvidel announces on each of `on`: every line of the file through its reader and
// plan_line.
std::vector<std::vector<listed>> announced(std::string_view file,
                                           const std::vector<civil_date> &on) {
  fuzz_source source(file, 0, no_error);
  const auto reader = std::make_unique<line_reader>(source);
  std::vector<date_key> keys;
  for (const civil_date date : on) keys.push_back(datekey(date));
  std::vector<std::vector<listed>> out(on.size());
  line_number number = 0;
  for (line_read got = reader->next(); got.status == read_status::line; got = reader->next()) {
    ++number;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const line_decision d = plan_line(keys[i].view(), got);
      require(skipped_line(got.text) == (d.plan == line_plan::skip),
              "the skip rule differs from plan_line's");
      if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
        out[i].push_back({number, std::string(d.command), d.plan == line_plan::refuse});
      }
    }
  }
  return out;
}

// What korvidel's driver announces on `date`: the lines the fast path stops at, numbered with
// the lines it passed over, through plan_line; the bytes handed out as `choice` says, the
// vectors those of `use`.
std::vector<listed> driven(std::string_view file, civil_date date, std::uint8_t choice,
                           line_reader::vectors use) {
  fuzz_source source(file, choice, no_error);
  const auto reader = std::make_unique<line_reader>(source, use);
  const date_key key = datekey(date);
  std::vector<listed> out;
  line_number number = 0;
  for (;;) {
    std::size_t passed = 0;
    const line_read got = reader->next_matching(key.view(), '?', passed);
    if (got.status != read_status::line) break;
    number += passed + 1;
    const line_decision d = plan_line(key.view(), got);
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      out.push_back({number, std::string(d.command), d.plan == line_plan::refuse});
    }
  }
  return out;
}

bool same_lines(const command_lines &a, const command_lines &b) {
  if (a.size() != b.size()) return false;
  command_lines::cursor walk_a(a);
  command_lines::cursor walk_b(b);
  for (std::optional<command_line> x = walk_a.next(), y = walk_b.next(); x || y;
       x = walk_a.next(), y = walk_b.next()) {
    if (!x || !y || x->number != y->number || x->command != y->command || x->cut != y->cut ||
        a.field_text(x->field) != b.field_text(y->field)) {
      return false;
    }
  }
  return true;
}

// The first date from `from` on that some kept line's pattern matches: every kept line is
// announced on each date its pattern matches.
std::optional<civil_date> first_date_of_any(const command_lines &lines, civil_date from) {
  std::optional<civil_date> soonest;
  command_lines::cursor walk(lines);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    const std::optional<civil_date> d = next_match(lines.field_text(line->field), from);
    if (d && (!soonest || *d < *soonest)) soonest = d;
  }
  return soonest;
}

// The schedule's first dates from `from`, each with what commands_on lists on it.
void check_schedule(const command_lines &lines, civil_date from) {
  command_schedule schedule(lines, from);
  std::optional<civil_date> cursor = from;
  for (int step = 0; step < 8 && cursor; ++step) {
    const std::optional<civil_date> expected = first_date_of_any(lines, *cursor);
    const std::optional<scheduled_day> day = schedule.next();
    require(day.has_value() == expected.has_value(), "the schedule ends too early or too late");
    if (!day) return;
    require(day->date == *expected, "the schedule skips or invents a date");
    const std::vector<listed> listed_there = as_listed(schedule.commands(*day));
    require(!listed_there.empty(), "a scheduled date without commands");
    require(listed_there == as_listed(commands_on(lines, day->date)),
            "the schedule lists other commands than commands_on");
    cursor = next_day(day->date);
  }
}

class string_output final : public output {
 public:
  void write(std::string_view text) override { text_ += text; }
  [[nodiscard]] const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// --next as print_next writes it, with the days gathered for each pass over the lines, against
// each day listed alone from commands_on.
void check_listing(const command_lines &lines, civil_date from, int count) {
  string_output listed;
  print_next(listed, lines, from, count);
  string_output expected;
  command_schedule schedule(lines, from);
  for (int shown = 0; shown < count; ++shown) {
    const std::optional<scheduled_day> day = schedule.next();
    if (shown > 0) expected.write("\n");
    if (!day) {
      expected.write("no further date with commands up to 9999-12-31\n");
      break;
    }
    print_day(expected, day->date, commands_on(lines, day->date));
  }
  require(listed.text() == expected.text(), "--next lists other days than commands_on");
}

// The check in a machine format: its status as the text's, its report well formed.
void check_format(std::string_view file, std::uint8_t choice, std::size_t error_at,
                  const check_options &options) {
  check_options text_options = options;
  text_options.format = &report_formats().front();
  discarding_output text_out;
  fuzz_source text_source(file, choice, error_at);
  const check_result text = check_file(text_source, text_options, text_out);
  fuzz_source source(file, choice, error_at);
  string_output report;
  string_output findings;
  check_options with_findings = options;
  with_findings.findings_to = &findings;
  const check_result result = check_file(source, with_findings, report);
  require(result == text, "the status depends on the format");
  if (result == check_result::unreadable) return;
  const char *fault = check_of(options.format->name)->fault(report.text());
  require(fault == nullptr, fault);
}

// Each machine format has its check, and each check its format.
bool checks_match_formats() {
  for (const report_format &f : machine_formats()) {
    if (check_of(f.name) == nullptr) return false;
  }
  return fuzz::format_checks.size() == machine_formats().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool matched = checks_match_formats();
  require(matched, "a format of the table without its check in format_checks.h, or the reverse");
  if (size < header_size) return 0;
  const std::string file =
      filler(data[2]) +
      std::string(reinterpret_cast<const char *>(data) + header_size, size - header_size);
  const std::size_t error_at = fuzz::error_place(data[1], file.size());
  const check_options options = options_of(data[3], data[4]);

  fuzz_source source(file, data[0], error_at);
  discarding_output out;
  const check_result result = check_file(source, options, out);
  require(result != check_result::unreadable || error_at != no_error, "unreadable without a fault");
  require(result == check_result::unreadable || out.written() > 0, "no report");
  if ((data[3] & 0x80U) != 0) check_format(file, data[0], error_at, formatted(options, data[4]));

  // The same reads once more, for what the check found.
  fuzz_source again(file, data[0], error_at);
  const command_file_report pieces = read_command_file(again, options.today);
  require(pieces.read_failed == (result == check_result::unreadable), "reads differ");
  if (pieces.read_failed) {
    // The findings go out as they are found, and nothing after them.
    discarding_output findings;
    print_findings(findings, options.file_name, pieces.findings);
    require(out.written() == findings.written(), "a failed read writes more than its findings");
    return 0;
  }
  require((result == check_result::failed) == fails(pieces.findings, options.strict),
          "the status does not follow from the findings");

  if (error_at == no_error && (data[0] & 3U) != 0) {
    fuzz_source whole_reads(file, 0, no_error);
    const command_file_report whole = read_command_file(whole_reads, options.today);
    require(but_ctrl_z(whole.findings) == but_ctrl_z(pieces.findings),
            "the findings depend on how the reads split the file");
    require(same_lines(whole.lines, pieces.lines), "the kept lines depend on the reads");
  }
  const std::vector<civil_date> on = {options.today, dates[0], dates[4]};
  const std::vector<std::vector<listed>> expected = announced(file, on);
  constexpr line_reader::vectors ways[] = {
      line_reader::vectors::widest, line_reader::vectors::up_to_32, line_reader::vectors::baseline,
      line_reader::vectors::none};
  for (std::size_t i = 0; i < on.size(); ++i) {
    require(as_listed(commands_on(pieces.lines, on[i])) == expected[i],
            "the preview differs from what korvidel announces");
    require(driven(file, on[i], data[0], ways[(data[0] >> 2U) % 4]) == expected[i],
            "the fast path announces other lines than the plain reader");
  }
  check_schedule(pieces.lines, options.today);
  check_listing(pieces.lines, options.today, 1 + data[4] % 8);
  return 0;
}
