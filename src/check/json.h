// korvidel-check's report as one JSON document (--format=json), written as it goes: the
// findings as they are found, then the previews day by day. doc/korvidel-check.schema.json
// describes it.
#pragma once

#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/span.h"
#include "finding.h"
#include "format.h"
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

/// Writes the document as it goes: the findings, then the previews day by day.
class json_report final : public report_writer {
 public:
  json_report(const check_options &options, output &out);

  void begin() override;
  void found(const finding &f) override;
  void since_begin(output &out, const since_heading &h) override;
  void since_entry(std::string &text, const since_line &l, bool first) override;
  void since_end(output &out, bool nothing) override;
  bool end(const report_end &e) override;

  void heading(output &out, std::string_view before, civil_date date, bool nothing) override;
  void entry(std::string &text, civil_date date, const day_command &c, bool first) override;
  void closing(output &out, civil_date date, bool nothing) override;
  // Some fifty bytes of names and quotes for each command, besides the command.
  [[nodiscard]] std::uint64_t size_factor() const override { return 3; }

 private:
  /// A preview: "today", "next" or "month"; `fields` are its members in front of "days", each
  /// with its comma, as "\"from\":\"2026-12-25\",".
  void begin_preview(std::string_view kind, std::string_view fields);
  /// `fields` after "days", each with a comma in front.
  void end_preview(std::string_view fields);

  const check_options &options_;
  output &out_;
  bool first_finding_ = true;
  bool first_preview_ = true;
  bool first_day_ = true;
};

}  // namespace korvidel::check
