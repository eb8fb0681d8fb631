// The text form of korvidel-check's report, its default: findings as compilers write them, the
// days as lists, a month as a calendar, the lines of --since.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_lines.h"
#include "core/calendar.h"
#include "finding.h"
#include "output.h"
#include "report.h"
#include "schedule.h"

namespace korvidel::check {

/// The text form of a day, as print_day writes it.
day_format &text_days();

/// One finding as FILE:LINE: error: TEXT or FILE:LINE: warning: TEXT, with :COLUMN after LINE
/// where the finding knows it.
void print_finding(output &out, std::string_view file, const finding &f);
/// Each finding as print_finding writes it.
void print_findings(output &out, std::string_view file, const std::vector<finding> &findings);
/// The line that heads a day's listing, and "nothing to execute" under it when `nothing`.
void print_day_heading(output &out, civil_date date, bool nothing);
/// One command of a day's listing, as print_day writes it, appended to `text`.
void append_day_entry(std::string &text, const day_command &c);
void print_day(output &out, civil_date date, const std::vector<day_command> &commands);
/// The next `count` dates from `from` on with at least one announced command, and a note when
/// they run out before `count`.
void print_next(output &out, const command_lines &lines, civil_date from, int count);
/// A calendar of the month, then the days with commands.
void print_month(output &out, const command_lines &lines, int year, int month, bool inverse_video);

}  // namespace korvidel::check
