// The whole check of one command file.
#pragma once

#include <optional>
#include <string_view>

#include "access.h"
#include "core/calendar.h"
#include "core/reader.h"
#include "core/span.h"
#include "format.h"
#include "output.h"

namespace korvidel::check {

struct check_options {
  std::string_view file_name;  // in front of each finding
  // The file by its real path, which names it in the calendar's UIDs whatever spelling it was
  // given by; the file name when empty.
  std::string_view real_path;
  // The directory that a relative file name starts from, for SARIF; empty when unknown.
  std::string_view directory;
  civil_date today;  // for the preview and for what is past
  std::optional<int> next;
  std::optional<civil_date> month;  // its first day
  // --since in the formats but the text: korvidel-catchup's lines after a last run on that
  // date, at most `span_cap` days.
  std::optional<civil_date> since;
  int span_cap = default_span_cap;
  bool strict = false;  // warnings fail the check too
  bool inverse_video = false;
  file_access access;
  const report_format *format = &report_formats().front();
  std::string_view tool_version;  // for the formats that name the tool
  // Where the findings go when the format has no place for them; the report's output when
  // none.
  output *findings_to = nullptr;
};

enum class check_result {
  passed,
  failed,      // an error, or with `strict` any finding
  unreadable,  // a read failed; the findings of the lines before it were written
  // Today's list outgrew memory, and no temporary file could take it; the findings were
  // written.
  no_temporary_file,
};

/// The whole check of one command file: reads it from `source` and writes its findings as it
/// finds them, then the preview that `options` asks for. The plain check keeps nothing of the
/// lines but today's list (or the lines of --since), which goes to a temporary file (tmpfile)
/// once it outgrows a few MiB; --next and --month keep the lines that they can still list
/// (command_lines).
check_result check_file(byte_source &source, const check_options &options, output &out);

}  // namespace korvidel::check
