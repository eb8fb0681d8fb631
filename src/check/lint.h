// The findings of each line, by the same rules korvidel reads it with.
#pragma once

#include <cstddef>
#include <vector>

#include "core/calendar.h"
#include "core/reader.h"
#include "finding.h"
#include "raw_facts.h"

namespace korvidel::check {

/// Longest command text that MS-DOS hands to its command interpreter.
inline constexpr std::size_t dos_command_limit = 123;

/// The findings of line `number`; `raw` is what its bytes showed.
void lint_line(line_number number, const line_read &line, const raw_line &raw, civil_date today,
               std::vector<finding> &out);
/// The findings that only the end of the reading can tell.
void lint_end(const raw_file &raw, std::vector<finding> &out);

}  // namespace korvidel::check
