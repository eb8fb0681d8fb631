#include "check_file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access.h"
#include "command_lines.h"
#include "core/datekey.h"
#include "core/lines.h"
#include "core/pattern.h"
#include "core/span.h"
#include "finding.h"
#include "ics.h"
#include "json.h"
#include "output.h"
#include "reading.h"
#include "report.h"
#include "sarif.h"
#include "schedule.h"
#include "since.h"

namespace korvidel::check {

namespace {

// How much of today's list stays in memory before it goes to a temporary file.
constexpr std::size_t list_in_memory = std::size_t{4} << 20U;
constexpr std::size_t copy_block = std::size_t{64} * 1024;
// More than one entry of the list can take, escaped.
constexpr std::size_t entry_room = 4096;

struct file_closer {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr below is its owner
  void operator()(std::FILE *f) const { (void)std::fclose(f); }
};

// Text that is kept until the findings are all out: in memory while it is small, then in a
// temporary file, which the system removes when it is closed.
class spool {
 public:
  /// Where the next piece goes; `kept` after it.
  std::string &text() {
    // Room for the whole part in memory at once, so that the string never doubles past it.
    if (text_.capacity() < list_in_memory + entry_room) text_.reserve(list_in_memory + entry_room);
    return text_;
  }
  void kept() {
    if (text_.size() >= list_in_memory) spill();
  }
  [[nodiscard]] bool failed() const { return failed_; }

  /// Writes what was kept; false when the temporary file let it down.
  bool print(output &out) {
    if (failed_) return false;
    if (spilled_) {
      if (std::fflush(spilled_.get()) != 0 || std::fseek(spilled_.get(), 0, SEEK_SET) != 0)
        return false;
      std::string block(copy_block, '\0');
      for (std::size_t got = 0;
           (got = std::fread(block.data(), 1, block.size(), spilled_.get())) > 0;) {
        out.write(std::string_view(block).substr(0, got));
      }
      if (std::ferror(spilled_.get()) != 0) return false;
    }
    out.write(text_);
    return true;
  }

 private:
  void spill() {
    if (failed_) {
      text_.clear();
      return;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): handed to its owner at once
    if (!spilled_) spilled_.reset(std::tmpfile());
    failed_ =
        !spilled_ || std::fwrite(text_.data(), 1, text_.size(), spilled_.get()) != text_.size();
    text_.clear();
  }

  std::string text_;
  std::unique_ptr<std::FILE, file_closer> spilled_;
  bool failed_ = false;
};

// Today's list as print_day writes it, kept until the findings are all out.
class day_list {
 public:
  day_list(civil_date date, day_format &format) : date_(date), format_(format) {}
  void add(const day_command &c) {
    format_.entry(kept_.text(), date_, c, count_ == 0);
    ++count_;
    kept_.kept();
  }
  [[nodiscard]] bool failed() const { return kept_.failed(); }

  /// Writes the list; false when the temporary file let it down.
  bool print(output &out) {
    if (kept_.failed()) return false;
    format_.heading(out, "", date_, count_ == 0);
    if (!kept_.print(out)) return false;
    format_.closing(out, date_, count_ == 0);
    return true;
  }

 private:
  civil_date date_;
  day_format &format_;
  std::uint64_t count_ = 0;
  spool kept_;
};

// The lines of --since in JSON, kept until the findings are all out, or as events, written as
// they come: each line with its due days.
class since_list {
 public:
  since_list(const check_options &options, ics_report &ics)
      : span_(plan_span(options.since, options.today, options.span_cap)),
        planner_(span_),
        ics_(options.format == report_format::ics ? &ics : nullptr) {}
  void add(line_number number, const line_read &line) {
    const std::optional<since_line> due = planner_.plan(number, line);
    if (!due) return;
    if (ics_ != nullptr) {
      ics_->line(number, line.text, due->command, due->refused, due->first, due->last);
      return;
    }
    json_report::since_entry(kept_.text(), *due, count_ == 0);
    ++count_;
    kept_.kept();
  }
  [[nodiscard]] bool failed() const { return kept_.failed(); }
  [[nodiscard]] const catch_up_span &span() const { return span_; }
  bool print(output &out) { return kept_.print(out); }

 private:
  catch_up_span span_;
  since_planner planner_;
  ics_report *ics_;
  std::uint64_t count_ = 0;
  spool kept_;
};

// Whether a line can be listed by --next from `from` on or in the month of --month: the dates
// of its field, decided once for a run of lines with the same field.
class listable {
 public:
  explicit listable(const check_options &options) : options_(options) {}
  bool operator()(std::string_view text) {
    const std::string_view field = text.substr(0, key_length);
    if (field != last_field_) {
      last_field_.assign(field);
      last_ = decide(field);
    }
    return last_;
  }

 private:
  [[nodiscard]] bool decide(std::string_view field) const {
    if (options_.next && next_match(field, options_.today)) return true;
    if (!options_.month) return false;
    const std::optional<civil_date> d = next_match(field, *options_.month);
    return d && d->year == options_.month->year && d->month == options_.month->month;
  }

  const check_options &options_;
  std::string last_field_ = std::string(key_length + 1, '\0');  // matches no field
  bool last_ = false;
};

// Writes each finding as it comes and counts those that fail the check; keeps today's list,
// or for --next and --month the lines they can list.
class check_sink final : public reading_sink {
 public:
  check_sink(const check_options &options, output &out, json_report &json, sarif_report &sarif,
             ics_report &ics)
      : options_(options),
        out_(out),
        today_(datekey(options.today)),
        listable_(options),
        today_list_(options.today, options.format == report_format::json
                                       ? static_cast<day_format &>(json)
                                       : text_days()),
        since_list_(options, ics),
        json_(json),
        sarif_(sarif),
        ics_(ics) {}

  /// What comes in front of the findings.
  void begin() {
    if (options_.format == report_format::json)
      json_.begin(options_.file_name, options_.tool_version);
    if (options_.format == report_format::sarif)
      sarif_.begin(options_.file_name, options_.real_path, options_.directory,
                   options_.tool_version);
    if (options_.format == report_format::ics) ics_.begin(options_.tool_version);
  }
  void found(const finding &f) override {
    switch (options_.format) {
      case report_format::json:
        json_.add(f);
        break;
      case report_format::sarif:
        sarif_.add(f);
        break;
      case report_format::ics:
        print_finding(options_.findings_to != nullptr ? *options_.findings_to : out_,
                      options_.file_name, f);
        break;
      case report_format::text:
        print_finding(out_, options_.file_name, f);
        break;
    }
    note(f.level);
  }
  /// Counts a finding written elsewhere.
  void note(severity level) {
    ++findings_;
    if (options_.strict || level == severity::error) failed_ = true;
  }

  void announced(line_number number, const line_read &line) override {
    if (options_.since) {
      since_list_.add(number, line);
      return;
    }
    // The calendar's lines over a range known from the start go out as they come.
    if (options_.format == report_format::ics && !options_.next) {
      const civil_date from = options_.month.value_or(options_.today);
      const civil_date upto =
          options_.month ? civil_date{from.year, from.month, days_in_month(from.year, from.month)}
                         : last_key_date;
      ics_.line(number, line.text, linecmd(line.text),
                plan_line(line.text.substr(0, key_length), line).plan == line_plan::refuse, from,
                upto);
      return;
    }
    if (preview_of_dates()) {
      if (listable_(line.text)) lines_.add(number, line);
      return;
    }
    const line_decision d = plan_line(today_.view(), line);
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      today_list_.add({number, d.command, d.plan == line_plan::refuse});
    }
  }

  [[nodiscard]] bool preview_of_dates() const {
    return options_.next.has_value() || options_.month.has_value() || options_.since.has_value();
  }
  [[nodiscard]] bool any_findings() const { return findings_ > 0; }
  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const command_lines &lines() const { return lines_; }
  void lines_done() { lines_.done_adding(); }
  day_list &today_list() { return today_list_; }
  since_list &since() { return since_list_; }
  /// Whether what is kept for the end outgrew memory and no temporary file could take it.
  [[nodiscard]] bool kept_failed() const { return today_list_.failed() || since_list_.failed(); }
  json_report &json() { return json_; }
  sarif_report &sarif() { return sarif_; }
  ics_report &ics() { return ics_; }

 private:
  const check_options &options_;
  output &out_;
  date_key today_;
  listable listable_;
  std::uint64_t findings_ = 0;
  bool failed_ = false;
  command_lines lines_;
  day_list today_list_;
  since_list since_list_;
  json_report &json_;
  sarif_report &sarif_;
  ics_report &ics_;
};

std::string quoted_date(civil_date d) { return std::string("\"") + datekey(d).c_str() + "\""; }

// The previews of the JSON document, after its findings.
bool json_previews(check_sink &sink, const check_options &options, output &out) {
  json_report &json = sink.json();
  json.findings_done();
  if (options.next) {
    json.begin_preview("next", "\"from\":" + quoted_date(options.today) +
                                   ",\"count\":" + std::to_string(*options.next) + ",");
    const bool all = list_next(out, sink.lines(), options.today, *options.next, json);
    // Fewer days than asked for: none is left up to the last date a key can name.
    json.end_preview(all ? ",\"exhausted\":false" : ",\"exhausted\":true");
  }
  if (options.month) {
    const std::string month = datekey(*options.month).c_str();
    json.begin_preview("month", R"("month":")" + month.substr(0, 7) + "\",");
    list_month(out, sink.lines(), options.month->year, options.month->month, json);
    json.end_preview("");
  }
  if (options.since) {
    json.begin_since(sink.since().span(), *options.since, options.today, options.span_cap);
    if (!sink.since().print(out)) return false;
    json.end_preview("");
  }
  if (!sink.preview_of_dates()) {
    json.begin_preview("today", "");
    if (!sink.today_list().print(out)) return false;
    json.end_preview("");
  }
  json.end(!sink.failed());
  return true;
}

// The events of --next: each kept line's days up to the last of the dates listed.
void next_events(const command_lines &lines, civil_date from, int count, ics_report &ics) {
  command_schedule schedule(lines, from);
  std::optional<civil_date> upto;
  for (int shown = 0; shown < count; ++shown) {
    const std::optional<scheduled_day> day = schedule.next();
    if (!day) break;
    upto = day->date;
  }
  if (!upto) return;
  command_lines::cursor walk(lines);
  for (std::optional<command_line> line = walk.next(); line; line = walk.next()) {
    ics.line(line->number, lines.field_text(line->field), line->command, line->cut, from, *upto);
  }
}

// What follows the findings in the formats but the text; false when the temporary file of
// today's list let it down.
bool machine_report(check_sink &sink, const check_options &options, output &out) {
  switch (options.format) {
    case report_format::sarif:
      sink.sarif().end();
      return true;
    case report_format::json:
      return json_previews(sink, options, out);
    case report_format::ics:
      if (options.next) next_events(sink.lines(), options.today, *options.next, sink.ics());
      sink.ics().end();
      return true;
    case report_format::text:
      break;
  }
  return true;
}

}  // namespace

check_result check_file(byte_source &source, const check_options &options, output &out) {
  json_report json(out);
  sarif_report sarif(out);
  ics_report ics(out, options.file_name, options.real_path, options.today);
  check_sink sink(options, out, json, sarif, ics);
  sink.begin();
  for (const finding &f : access_findings(options.access)) sink.found(f);
  if (!read_command_file(source, options.today, sink)) return check_result::unreadable;
  if (sink.kept_failed()) return check_result::no_temporary_file;
  sink.lines_done();

  if (options.format != report_format::text) {
    if (!machine_report(sink, options, out)) return check_result::no_temporary_file;
    return sink.failed() ? check_result::failed : check_result::passed;
  }
  if (sink.any_findings()) out.write("\n");
  if (options.next) print_next(out, sink.lines(), options.today, *options.next);
  if (options.next && options.month) out.write("\n");
  if (options.month) {
    print_month(out, sink.lines(), options.month->year, options.month->month,
                options.inverse_video);
  }
  if (!sink.preview_of_dates() && !sink.today_list().print(out))
    return check_result::no_temporary_file;

  return sink.failed() ? check_result::failed : check_result::passed;
}

}  // namespace korvidel::check
