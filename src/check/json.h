// korvidel-check's report as one JSON document (--format=json), written as it goes: the
// findings as they are found, then the previews day by day. doc/korvidel-check.schema.json
// describes it.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/span.h"
#include "finding.h"
#include "output.h"
#include "report.h"
#include "schedule.h"
#include "since.h"

namespace korvidel::check {

/// `bytes` from the command file or its name as the inside of a JSON string: first as the text
/// form shows them (escape_text: \n \t \r \\ \xNN for control characters and the backslash),
/// with every byte that is not part of a valid UTF-8 character written as \xNN too; then JSON's
/// own escaping of '"' and '\'. The result is valid UTF-8 whatever the bytes were.
void append_json_text(std::string &out, std::string_view bytes);
/// Text that shows the bytes escaped already, as the findings do, inside a JSON string: the
/// bytes that are no valid UTF-8 as \xNN, then JSON's escaping.
void append_json_shown(std::string &out, std::string_view shown);
/// The first step of append_json_text alone: `bytes` escaped, and the bytes that are no valid
/// UTF-8 as \xNN; for every form that must be UTF-8.
std::string shown_as_utf8(std::string_view bytes);
/// append_json_text, quoted.
std::string json_string(std::string_view bytes);

/// Writes the document; its calls come in the order of the document.
class json_report final : public day_format {
 public:
  explicit json_report(output &out) : out_(out) {}

  void begin(std::string_view file_name, std::string_view tool_version);
  void add(const finding &f);
  void findings_done();
  /// A preview: "today", "next" or "month"; `fields` are its members in front of "days", each
  /// with its comma, as "\"from\":\"2026-12-25\",".
  void begin_preview(std::string_view kind, std::string_view fields);
  /// `fields` after "days", each with a comma in front.
  void end_preview(std::string_view fields);
  /// The preview of --since up to its "lines"; end_preview("") closes it.
  void begin_since(const catch_up_span &span, civil_date last_run, civil_date today, int cap);
  /// One line of --since, appended to `text`.
  static void since_entry(std::string &text, const since_line &l, bool first);
  void end(bool passed);

  void heading(output &out, std::string_view before, civil_date date, bool nothing) override;
  void entry(std::string &text, civil_date date, const day_command &c, bool first) override;
  void closing(output &out, civil_date date, bool nothing) override;
  // Some fifty bytes of names and quotes for each command, besides the command.
  [[nodiscard]] std::uint64_t size_factor() const override { return 3; }

 private:
  output &out_;
  bool first_finding_ = true;
  bool first_preview_ = true;
  bool first_day_ = true;
};

}  // namespace korvidel::check
