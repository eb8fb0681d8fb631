#include <algorithm>

#include "check.h"

namespace korvidel::check {

namespace {

bool fails(const std::vector<finding> &findings, bool strict) {
  return std::any_of(findings.begin(), findings.end(),
                     [&](const finding &f) { return strict || f.level == severity::error; });
}

void print_preview(output &out, const command_lines &lines, const check_options &options) {
  if (options.next) print_next(out, lines, options.today, *options.next);
  if (options.next && options.month) out.write("\n");
  if (options.month) {
    print_month(out, lines, options.month->year, options.month->month, options.inverse_video);
  }
  if (!options.next && !options.month)
    print_day(out, options.today, commands_on(lines, options.today));
}

}  // namespace

check_result check_file(byte_source &source, const check_options &options, output &out) {
  const command_file_report report = read_command_file(source, options.today);
  if (report.read_failed) return check_result::unreadable;

  const std::vector<finding> access = access_findings(options.access);
  print_findings(out, options.file_name, access);
  print_findings(out, options.file_name, report.findings);
  if (!access.empty() || !report.findings.empty()) out.write("\n");
  print_preview(out, report.lines, options);

  const bool failed = fails(access, options.strict) || fails(report.findings, options.strict);
  return failed ? check_result::failed : check_result::passed;
}

}  // namespace korvidel::check
