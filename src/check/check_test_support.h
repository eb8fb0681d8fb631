// What the unit tests of korvidel-check share: a command file in memory, handed out in pieces,
// a report kept in a string, readable findings, and whole checks of a file against the report
// expected of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "check_file.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "core/test_source.h"
#include "finding.h"
#include "output.h"

namespace korvidel::check {

// For readable failures.
inline std::ostream &operator<<(std::ostream &os, const finding &f) {
  os << f.line;
  if (f.column != 0) os << ":" << f.column;
  return os << (f.level == severity::error ? ": error: " : ": warning: ") << f.text;
}

}  // namespace korvidel::check

namespace check_test {

using namespace korvidel;
using namespace korvidel::check;

inline constexpr civil_date christmas{2026, 12, 25};
// The reader's chunk: a read of a file hands out this much at most.
inline constexpr std::size_t chunk = std::size_t{64} * 1024;
using korvidel::test::memory_source;
using korvidel::test::no_error;

// `column` as the finding points at it, 0 for the whole line.
inline finding error(line_number line, std::string text, std::uint64_t column = 0) {
  return {line, severity::error, std::move(text), column};
}
inline finding warning(line_number line, std::string text, std::uint64_t column = 0) {
  return {line, severity::warning, std::move(text), column};
}

inline std::string xs(std::size_t n) { return std::string(n, 'x'); }

class string_output final : public output {
 public:
  void write(std::string_view text) override { text_ += text; }
  [[nodiscard]] const std::string &text() const { return text_; }

 private:
  std::string text_;
};

// The expected report: the file name in front of each finding, the listing of a day.
inline const std::string file_name = "commands.txt";

inline std::string err(int line, const std::string &text) {
  return file_name + ":" + std::to_string(line) + ": error: " + text + "\n";
}

inline std::string warn(int line, const std::string &text) {
  return file_name + ":" + std::to_string(line) + ": warning: " + text + "\n";
}

// A finding that points at a column of its line.
inline std::string err_at(int line, int column, const std::string &text) {
  return file_name + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": error: " + text + "\n";
}

inline std::string warn_at(int line, int column, const std::string &text) {
  return file_name + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": warning: " + text + "\n";
}

inline std::string day(const std::string &date_and_weekday,
                       const std::vector<std::string> &entries) {
  std::string out = date_and_weekday + "\n";
  if (entries.empty()) out += "  nothing to execute\n";
  for (const std::string &e : entries) out += "  " + e + "\n";
  return out;
}

inline const std::string legend = "* commands run on that day\n";
inline const std::string no_further = "no further date with commands up to 9999-12-31\n";

inline std::string refused(int length) {
  return "line is " + std::to_string(length) +
         " characters long, more than the 255 that korvidel reads: korvidel announces its "
         "command but refuses to run it, and ends with status 4";
}

// What the command line would ask for, as the check receives it.
inline check_options on_date(civil_date today) {
  check_options options;
  options.file_name = file_name;
  options.today = today;
  return options;
}
inline check_options strict(check_options options) {
  options.strict = true;
  return options;
}
inline check_options next_dates(int count, check_options options) {
  options.next = count;
  return options;
}
inline check_options month_of(civil_date first_day, check_options options) {
  options.month = first_day;
  return options;
}

inline check_options in_inverse_video(check_options options) {
  options.inverse_video = true;
  return options;
}

struct file_case {
  const char *name;
  std::string file;
  check_options options;
  std::string expected;  // the whole report
  check_result result;
};

// Each file read in the pieces a file on disk hands out.
inline void expect_reports(const std::vector<file_case> &cases) {
  for (const file_case &c : cases) {
    memory_source source(c.file, chunk);
    string_output out;
    const check_result result = check_file(source, c.options, out);
    EXPECT_EQ(out.text(), c.expected) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

}  // namespace check_test
