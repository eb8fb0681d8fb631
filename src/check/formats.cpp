// The table of korvidel-check's formats: the one place that names them all.

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "format.h"

namespace korvidel::check {

// Each in the file of its format.
std::unique_ptr<report_writer> make_text_report(const check_options &options, output &out);
std::unique_ptr<report_writer> make_json_report(const check_options &options, output &out);
std::unique_ptr<report_writer> make_sarif_report(const check_options &options, output &out);
std::unique_ptr<report_writer> make_ics_report(const check_options &options, output &out);

namespace {

using lists = report_format::lists;

constexpr std::array<report_format, 4> formats = {{
    {"text", "as text (the default)", lists::any, true, make_text_report},
    {"json", "as one JSON document (json)", lists::any, false, make_json_report},
    {"sarif", "as SARIF 2.1.0 with the findings alone (sarif)", lists::none, false,
     make_sarif_report},
    {"ics",
     "as iCalendar events, each line recurring from today or --date on, or over the days of "
     "--next, --month or --since (ics)",
     lists::at_most_one, false, make_ics_report},
}};

}  // namespace

std::span<const report_format> report_formats() { return formats; }

const report_format *format_named(std::string_view name) {
  const auto *found = std::find_if(formats.begin(), formats.end(),
                                   [&](const report_format &f) { return f.name == name; });
  return found == formats.end() ? nullptr : found;
}

std::string format_names(std::string_view separator, std::string_view last) {
  std::string names;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) names += i + 1 == formats.size() ? last : separator;
    names += formats[i].name;
  }
  return names;
}

}  // namespace korvidel::check
