#include "since.h"

#include <optional>
#include <string>

#include "core/lines.h"
#include "core/span.h"
#include "format.h"

namespace korvidel::check {

std::optional<since_line> since_planner::plan(line_number number, const line_read &line) {
  const span_decision due = plan_span_line(span_, line);
  const line_plan plan = due.decision.plan;
  if (plan != line_plan::run && plan != line_plan::refuse) return std::nullopt;
  const std::string_view field = line.text.substr(0, key_length);
  since_line out{number, due.decision.command, plan == line_plan::refuse, due.first, due.last, 1,
                 field};
  // The due days follow from the date field alone.
  if (field != field_) {
    field_.assign(field);
    count_ = due.first == due.last ? 1 : count_due_days(line.text, due.first, due.last);
  }
  out.count = count_;
  return out;
}

bool list_since(byte_source &source, civil_date last_run, civil_date today, int cap,
                report_writer &format, output &out) {
  const catch_up_span span = plan_span(last_run, today, cap);
  format.since_begin(out, {span, last_run, today, cap});
  // A file of millions of lines goes out in blocks, not line by line.
  constexpr std::size_t block = std::size_t{64} * 1024;
  std::string text;
  bool any = false;
  bool read = true;
  if (span.days > 0) {
    line_number line = 0;
    since_planner planner(span);
    line_reader reader(source);
    line_read got = reader.next();
    for (; got.status == read_status::line; got = reader.next()) {
      const std::optional<since_line> due = planner.plan(++line, got);
      if (!due) continue;
      format.since_entry(text, *due, !any);
      any = true;
      if (text.size() >= block) {
        out.write(text);
        text.clear();
      }
    }
    read = got.status == read_status::end;
  }
  out.write(text);
  format.since_end(out, !any);
  return read;
}

}  // namespace korvidel::check
