#include "since.h"

#include <optional>
#include <string>

#include "core/datekey.h"
#include "core/escape.h"
#include "core/lines.h"
#include "core/span.h"

namespace korvidel::check {

namespace {

std::string key(civil_date date) { return std::string(datekey(date).view()); }

std::string days_text(std::int32_t count, civil_date first, civil_date last) {
  return days_words(count, first, last).c_str();
}

std::string span_heading(const catch_up_span &span, civil_date last_run, int cap) {
  std::string text = "since " + key(last_run) + ": ";
  switch (span.how) {
    case catch_up_span::kind::already_ran:
      return text + "already ran today\n  nothing to execute\n";
    case catch_up_span::kind::clock_back:
      text += "after today, today only, " + key(span.first) + "\n";
      break;
    case catch_up_span::kind::today_only:
    case catch_up_span::kind::after_state:
      text += "catching up " + days_text(span.days, span.first, span.last) + "\n";
      break;
  }
  if (span.dropped_days > 0) {
    const civil_date dropped_last = date_of_day(day_number(span.first) - 1);
    text += std::string("  beyond the cap of ") + day_count(cap).c_str() +
            ", not run: " + days_text(span.dropped_days, span.dropped_first, dropped_last) + "\n";
  }
  return text;
}

}  // namespace

std::optional<since_line> since_planner::plan(line_number number, const line_read &line) {
  const span_decision due = plan_span_line(span_, line);
  const line_plan plan = due.decision.plan;
  if (plan != line_plan::run && plan != line_plan::refuse) return std::nullopt;
  since_line out{number, due.decision.command, plan == line_plan::refuse, due.first, due.last};
  // The due days follow from the date field alone.
  const std::string_view field = line.text.substr(0, key_length);
  if (field != field_) {
    field_.assign(field);
    count_ = due.first == due.last ? 1 : count_due_days(line.text, due.first, due.last);
  }
  out.count = count_;
  return out;
}

bool print_since(byte_source &source, civil_date last_run, civil_date today, int cap, output &out) {
  const catch_up_span span = plan_span(last_run, today, cap);
  out.write(span_heading(span, last_run, cap));
  if (span.days == 0) return true;

  // A file of millions of lines goes out in blocks, not line by line.
  constexpr std::size_t block = std::size_t{64} * 1024;
  std::string text;
  bool any = false;
  line_number line = 0;
  since_planner planner(span);
  line_reader reader(source);
  for (;;) {
    const line_read got = reader.next();
    if (got.status != read_status::line) {
      if (!any) text += "  nothing to execute\n";
      out.write(text);
      return got.status == read_status::end;
    }
    ++line;
    const std::optional<since_line> due = planner.plan(line, got);
    if (!due) continue;
    any = true;
    text +=
        "  line " + std::to_string(line) + ", due " + days_text(due->count, due->first, due->last);
    text += due->refused ? ", refused (line too long): " : ": ";
    escape_text(due->command, [&](std::string_view piece) { text += piece; });
    text += '\n';
    if (text.size() >= block) {
      out.write(text);
      text.clear();
    }
  }
}

}  // namespace korvidel::check
