#include "json.h"

#include <array>
#include <memory>
#include <string>

#include "check_file.h"
#include "core/datekey.h"
#include "core/escape.h"
#include "utf8.h"

namespace korvidel::check {

namespace {

constexpr std::array<const char *, 7> weekday_names = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// JSON's escaping of what escape_text left: only '"' and '\' remain to be escaped, as control
// characters are gone.
void append_json_escaped(std::string &out, std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
}

std::string date_text(civil_date d) { return datekey(d).c_str(); }

// What is not UTF-8 in `shown` written in the notation of the escapes, byte by byte.
std::string valid_utf8(std::string_view shown) {
  std::string valid;
  std::array<char, 4> scratch{};
  for (std::size_t i = 0; i < shown.size();) {
    if (static_cast<unsigned char>(shown[i]) < 0x80) {
      valid += shown[i++];
      continue;
    }
    const std::size_t length = utf8_length_at(shown, i);
    if (length == 0) {
      // escape_of writes a control byte as \xNN, and just so any other byte.
      valid += escape_of(shown[i++], scratch);
      continue;
    }
    valid.append(shown, i, length);
    i += length;
  }
  return valid;
}

}  // namespace

void append_json_text(std::string &out, std::string_view bytes) {
  std::string shown;
  escape_text(bytes, [&](std::string_view piece) { shown += piece; });
  append_json_shown(out, shown);
}

std::string shown_as_utf8(std::string_view bytes) {
  std::string shown;
  escape_text(bytes, [&](std::string_view piece) { shown += piece; });
  return valid_utf8(shown);
}

void append_json_shown(std::string &out, std::string_view shown) {
  append_json_escaped(out, valid_utf8(shown));
}

std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  append_json_text(out, bytes);
  return out + "\"";
}

json_report::json_report(const check_options &options, output &out)
    : options_(options), out_(out) {}

void json_report::begin() {
  out_.write(R"({"tool":"korvidel-check","version":)" + json_string(options_.tool_version) +
             ",\"file\":" + json_string(options_.file_name) + ",\n\"findings\":[");
}

void json_report::found(const finding &f) {
  std::string text = first_finding_ ? "\n" : ",\n";
  first_finding_ = false;
  text += "{\"line\":" + std::to_string(f.line);
  if (f.column != 0) text += ",\"column\":" + std::to_string(f.column);
  text += f.level == severity::error ? R"(,"level":"error")" : R"(,"level":"warning")";
  text += R"(,"rule":")" + std::string(rule_id(f.kind)) + "\"";
  text += R"(,"message":")";
  append_json_shown(text, f.text);
  text += "\"}";
  out_.write(text);
}

void json_report::begin_preview(std::string_view kind, std::string_view fields) {
  out_.write(std::string(first_preview_ ? "\n" : ",\n") + R"({"kind":")" + std::string(kind) +
             "\"," + std::string(fields) + "\"days\":[");
  first_preview_ = false;
  first_day_ = true;
}

void json_report::end_preview(std::string_view fields) {
  out_.write("]" + std::string(fields) + "}");
}

namespace {

std::string json_days(civil_date first, civil_date last, std::int32_t days) {
  return R"({"first":")" + date_text(first) + R"(","last":")" + date_text(last) + R"(","days":)" +
         std::to_string(days) + "}";
}

}  // namespace

void json_report::since_begin(output &out, const since_heading &h) {
  const catch_up_span &span = h.span;
  std::string fields = R"("last_run":")" + date_text(h.last_run) + R"(","today":")" +
                       date_text(h.today) + R"(","cap":)" + std::to_string(h.cap) + R"(,"how":")";
  switch (span.how) {
    case catch_up_span::kind::already_ran:
      fields += "already_ran";
      break;
    case catch_up_span::kind::clock_back:
      fields += "after_today";
      break;
    case catch_up_span::kind::today_only:
    case catch_up_span::kind::after_state:
      fields += "catching_up";
      break;
  }
  fields += R"(","span":)";
  fields += span.days > 0 ? json_days(span.first, span.last, span.days) : "null";
  fields += R"(,"beyond_cap":)";
  fields += span.dropped_days > 0
                ? json_days(span.dropped_first, date_of_day(day_number(span.first) - 1),
                            span.dropped_days)
                : "null";
  out.write(std::string(first_preview_ ? "\n" : ",\n") + R"({"kind":"since",)" + fields +
            R"(,"lines":[)");
  first_preview_ = false;
}

void json_report::since_entry(std::string &text, const since_line &l, bool first) {
  text += first ? "\n" : ",\n";
  text += "{\"line\":" + std::to_string(l.line) + R"(,"command":")";
  append_json_text(text, l.command);
  text += l.refused ? R"(","refused":true)" : R"(","refused":false)";
  text += R"(,"due":)" + json_days(l.first, l.last, l.count) + "}";
}

void json_report::since_end(output & /*out*/, bool /*nothing*/) { end_preview(""); }

namespace {

std::string quoted_date(civil_date d) { return std::string("\"") + datekey(d).c_str() + "\""; }

}  // namespace

bool json_report::end(const report_end &e) {
  const check_options &o = e.options;
  out_.write("],\n\"previews\":[");
  if (o.next) {
    begin_preview(
        "next", "\"from\":" + quoted_date(o.today) + ",\"count\":" + std::to_string(*o.next) + ",");
    const bool all = list_next(out_, e.lines, o.today, *o.next, *this);
    // Fewer days than asked for: none is left up to the last date a key can name.
    end_preview(all ? ",\"exhausted\":false" : ",\"exhausted\":true");
  }
  if (o.month) {
    const std::string month = datekey(*o.month).c_str();
    begin_preview("month", R"("month":")" + month.substr(0, 7) + "\",");
    list_month(out_, e.lines, o.month->year, o.month->month, *this);
    end_preview("");
  }
  if (o.since) {
    since_begin(out_, {e.span, *o.since, o.today, o.span_cap});
    if (!e.since.print(out_)) return false;
    since_end(out_, false);
  }
  if (!o.next && !o.month && !o.since) {
    begin_preview("today", "");
    if (!e.today.print(out_)) return false;
    end_preview("");
  }
  out_.write(std::string("],\n\"passed\":") + (e.passed ? "true" : "false") + "}\n");
  return true;
}

void json_report::heading(output &out, std::string_view /*before*/, civil_date date,
                          bool /*nothing*/) {
  out.write(std::string(first_day_ ? "\n" : ",\n") + R"({"date":")" + date_text(date) +
            R"(","weekday":")" + weekday_names[static_cast<std::size_t>(weekday(date))] +
            R"(","commands":[)");
  first_day_ = false;
}

void json_report::entry(std::string &text, civil_date /*date*/, const day_command &c, bool first) {
  if (!first) text += ',';
  text += "\n{\"line\":" + std::to_string(c.line) + R"(,"command":")";
  append_json_text(text, c.command);
  text += c.refused ? R"(","refused":true})" : R"(","refused":false})";
}

void json_report::closing(output &out, civil_date /*date*/, bool /*nothing*/) { out.write("]}"); }

std::unique_ptr<report_writer> make_json_report(const check_options &options, output &out) {
  return std::make_unique<json_report>(options, out);
}

}  // namespace korvidel::check
