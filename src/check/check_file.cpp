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
#include "format.h"
#include "output.h"
#include "reading.h"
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

// Today's list in the report's form, kept until the findings are all out.
class kept_today final : public kept_list {
 public:
  kept_today(civil_date date, day_format &format) : date_(date), format_(format) {}
  void add(const day_command &c) {
    format_.entry(kept_.text(), date_, c, count_ == 0);
    ++count_;
    kept_.kept();
  }
  [[nodiscard]] bool failed() const { return kept_.failed(); }

  bool print(output &out) override {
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

// The lines of --since in the report's form, kept until the findings are all out.
class kept_since final : public kept_list {
 public:
  kept_since(const check_options &options, report_writer &format)
      : span_(plan_span(options.since, options.today, options.span_cap)),
        planner_(span_),
        format_(format) {}
  void add(line_number number, const line_read &line) {
    const std::optional<since_line> due = planner_.plan(number, line);
    if (!due) return;
    format_.since_entry(kept_.text(), *due, count_ == 0);
    ++count_;
    kept_.kept();
  }
  [[nodiscard]] bool failed() const { return kept_.failed(); }
  [[nodiscard]] const catch_up_span &span() const { return span_; }
  bool print(output &out) override { return kept_.print(out); }

 private:
  catch_up_span span_;
  since_planner planner_;
  report_writer &format_;
  std::uint64_t count_ = 0;
  spool kept_;
};

// Whether --next from today or --month can list a line: the dates of its field, decided once
// for a run of lines with the same field.
class preview_filter {
 public:
  explicit preview_filter(const check_options &options) : options_(options) {}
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

// Hands each finding to the report as it comes and counts those that fail the check; keeps
// today's list, or for --next and --month the lines they can list.
class check_sink final : public reading_sink {
 public:
  check_sink(const check_options &options, report_writer &report)
      : options_(options),
        report_(report),
        today_key_(datekey(options.today)),
        in_preview_(options),
        today_list_(options.today, report),
        since_lines_(options, report) {}

  void found(const finding &f) override {
    report_.found(f);
    ++findings_;
    if (options_.strict || f.level == severity::error) failed_ = true;
  }

  void announced(line_number number, const line_read &line) override {
    if (report_.announced(number, line)) return;
    if (options_.since) {
      since_lines_.add(number, line);
      return;
    }
    if (options_.next || options_.month) {
      if (in_preview_(line.text)) lines_.add(number, line);
      return;
    }
    const line_decision d = plan_line(today_key_.view(), line);
    if (d.plan == line_plan::run || d.plan == line_plan::refuse) {
      today_list_.add({number, d.command, d.plan == line_plan::refuse});
    }
  }

  [[nodiscard]] bool failed() const { return failed_; }
  /// Whether what is kept for the end outgrew memory and no temporary file could take it.
  [[nodiscard]] bool kept_failed() const { return today_list_.failed() || since_lines_.failed(); }
  /// What the end of the report lists, once the last line is read.
  report_end ending() {
    lines_.done_adding();
    return {options_,      lines_,  today_list_, since_lines_, since_lines_.span(),
            findings_ > 0, !failed_};
  }

 private:
  const check_options &options_;
  report_writer &report_;
  date_key today_key_;
  preview_filter in_preview_;
  std::uint64_t findings_ = 0;
  bool failed_ = false;
  command_lines lines_;
  kept_today today_list_;
  kept_since since_lines_;
};

}  // namespace

check_result check_file(byte_source &source, const check_options &options, output &out) {
  const std::unique_ptr<report_writer> report = options.format->make(options, out);
  check_sink sink(options, *report);
  report->begin();
  for (const finding &f : access_findings(options.access)) sink.found(f);
  if (!read_command_file(source, options.today, sink)) return check_result::unreadable;
  if (sink.kept_failed()) return check_result::no_temporary_file;
  if (!report->end(sink.ending())) return check_result::no_temporary_file;
  return sink.failed() ? check_result::failed : check_result::passed;
}

}  // namespace korvidel::check
