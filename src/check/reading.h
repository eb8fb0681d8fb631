// Reading a command file as korvidel does, with its findings as they are found.
#pragma once

#include <vector>

#include "command_lines.h"
#include "core/calendar.h"
#include "core/reader.h"
#include "finding.h"

namespace korvidel::check {

/// Where the reading of a command file hands what it finds, as it finds it.
class reading_sink {
 public:
  virtual void found(const finding &f) = 0;
  /// Each line announced on some date, as the reader yielded it.
  virtual void announced(line_number number, const line_read &line) = 0;

 protected:
  ~reading_sink() = default;
};

/// Reads a command file from `source` as korvidel does, up to its end or its first Ctrl-Z,
/// and hands its findings (in line order) and the lines korvidel may announce to `sink`;
/// `today` decides what is past. False when a read fails; what was handed on stays.
bool read_command_file(byte_source &source, civil_date today, reading_sink &sink);

/// All of a reading at once, for the tests and the fuzzer: a file's findings in line order and
/// every line that korvidel announces on some date.
struct command_file_report {
  std::vector<finding> findings;
  command_lines lines;
  bool read_failed = false;
};
command_file_report read_command_file(byte_source &source, civil_date today);

}  // namespace korvidel::check
