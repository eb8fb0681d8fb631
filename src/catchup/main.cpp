// korvidel-catchup: runs once each command of a command file that fell due on a day since the
// last run, up to and including today.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "catchup/exit_status.h"
#include "catchup/state.h"
#include "core/cmdfile.h"
#include "core/datekey.h"
#include "core/diagnostics.h"
#include "core/exec.h"
#include "core/lines.h"
#include "core/options.h"
#include "core/reader.h"
#include "core/run_line.h"
#include "core/span.h"
#include "version.h"

using namespace korvidel;
using namespace korvidel::catchup;

namespace {

constexpr const char *program = "korvidel-catchup";
constexpr const char *ownership = "Copyright (C) The KORVIDEL developers";

// The caps come from core/span.h, where the catch-up takes them from.
constexpr const char *usage_format =
    "Usage: korvidel-catchup [--days N] STATEFILE COMMANDFILE\n"
    "\n"
    "Runs once, in file order, each command of COMMANDFILE whose date pattern matches a day\n"
    "after the date in STATEFILE, up to and including today, then writes today's date to\n"
    "STATEFILE. Without STATEFILE only today counts; with today's date in it nothing runs.\n"
    "\n"
    "  --days N   catch up at most the last N days (1 to %d, default %d)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 normal, 1 usage, 2 to 5 as korvidel's (the command file cannot be\n"
    "opened, closed, a command failed, the file cannot be read), 6 the state file cannot\n"
    "be read or holds no date, 7 another run holds the lock, 8 the state cannot be saved.\n";

// STATEFILE with ".lock" or ".new" after it.
using path_buffer = std::array<char, 4096 + 8>;

bool beside(path_buffer &out, const char *path, const char *suffix) {
  const int n = std::snprintf(out.data(), out.size(), "%s%s", path, suffix);
  return n > 0 && static_cast<std::size_t>(n) < out.size();
}

struct options {
  int days = default_span_cap;
  const char *state = nullptr;
  const char *commands = nullptr;
};

enum class request { run, help, version, usage_error };

// In the order of option_table.
enum option_index : std::size_t { option_days, option_help, option_version };
constexpr std::array<option_spec, 3> option_table{{
    {"days", true},
    {"help", false},
    {"version", false},
}};

request read_options(int argc, char **argv, options &opt, usage_message &error) {
  option_reader reader(argc, argv, option_table);
  bool help = false;
  bool show_version = false;
  for (;;) {
    const option_reader::step step = reader.next();
    if (step == option_reader::step::usage_error) {
      error = reader.message();
      return request::usage_error;
    }
    if (step == option_reader::step::operands) break;
    switch (reader.index()) {
      case option_days: {
        const std::optional<int> days = parse_count(reader.value(), 1, max_span_cap);
        if (!days) {
          error.set("--days needs a count from 1 to %d, not %s", max_span_cap,
                    quoted_argument(reader.value()).c_str());
          return request::usage_error;
        }
        opt.days = *days;
        break;
      }
      case option_help:
        help = true;
        break;
      default:
        show_version = true;
        break;
    }
  }
  // --help and --version answer whatever else is given, once the whole line reads well.
  if (help) return request::help;
  if (show_version) return request::version;
  const std::span<char *const> operands = reader.operands();
  if (operands.size() != 2) {
    error.set("expected two arguments, the state file and the command file");
    return request::usage_error;
  }
  opt.state = operands[0];
  opt.commands = operands[1];
  return request::run;
}

// "(due 2026-12-24)" or "(due on 3 days, 2026-12-22 to 2026-12-24)"; the days are counted only
// for a line that is announced, which then costs a command's start anyway.
void announce(const char *command, const line_read &line, const span_decision &due) {
  const date_key first = datekey(due.first);
  if (due.first == due.last) {
    std::printf("\nExecuting '%s' (due %s)\n\n", command, first.c_str());
    return;
  }
  const date_key last = datekey(due.last);
  std::printf("\nExecuting '%s' (due on %ld days, %s to %s)\n\n", command,
              static_cast<long>(count_due_days(line.text, due.first, due.last)), first.c_str(),
              last.c_str());
}

// korvidel's line loop, over the span instead of one day: each line that is due on a day of it
// runs once.
run_summary run_lines(command_file &file, const catch_up_span &span, diagnostics &report) {
  run_summary run;
  const command_input input =
      file.is_standard_input() ? command_input::none : command_input::inherited;
  line_number line = 0;
  command_buffer command;
  line_reader reader(file);

  // Every key of the span begins with what its first and last keys share, since keys sort as
  // their dates do: a line whose pattern differs there, not by "?", is due on no day of it, and
  // the reader only counts it, as korvidel's loop does with today's whole key.
  const date_key first = datekey(span.first);
  const date_key last = datekey(span.last);
  std::size_t shared = 0;
  while (shared < key_length && first.chars[shared] == last.chars[shared]) ++shared;
  const std::string_view field(first.c_str(), shared);

  for (;;) {
    std::size_t passed = 0;
    const line_read got = field.empty() ? reader.next() : reader.next_matching(field, '?', passed);
    if (got.status != read_status::line) {
      run.read_failed = got.status == read_status::error;
      if (run.read_failed) report.read_failure(file);
      return run;
    }
    line += passed + 1;
    const span_decision due = plan_span_line(span, got);
    const line_decision &decision = due.decision;
    if (decision.plan != line_plan::run && decision.plan != line_plan::refuse) continue;

    const auto announce_due = [&](const char *text) { announce(text, got, due); };
    if (!carry_out(line, decision, input, command, report, run, announce_due)) return run;
  }
}

// The date of the last run: the state file holds "YYYY-MM-DD", a line feed after it allowed.
// `found` is false when there is no state file.
bool read_last_run(const char *path, diagnostics &report, std::optional<civil_date> &found) {
  std::array<char, 16> bytes{};
  std::size_t size = 0;
  int error = 0;
  switch (read_state(path, bytes, size, error)) {
    case state_read::missing:
      found.reset();
      return true;
    case state_read::failed:
      report.message("cannot read the state file ", path, {}, error, "; nothing was run");
      return false;
    case state_read::found:
      break;
  }
  std::string_view text(bytes.data(), size);
  if (text.ends_with('\n')) text.remove_suffix(1);
  found = text.size() == key_length ? parse_datekey(text) : std::nullopt;
  if (!found) {
    report.message("the state file ", path,
                   " holds no date YYYY-MM-DD; nothing was run and the file was left as it is");
    return false;
  }
  return true;
}

// What the span is, on standard output, and on standard error what the run will not do.
void show_span(const catch_up_span &span, civil_date last_run, const date_key &today_key,
               const options &opt, diagnostics &report) {
  switch (span.how) {
    case catch_up_span::kind::today_only:
      std::printf("\nNo earlier run recorded: today only.\n");
      break;
    case catch_up_span::kind::already_ran:
      std::printf("\nAlready ran today.\n");
      return;
    case catch_up_span::kind::clock_back: {
      std::array<char, 96> text{};
      (void)std::snprintf(text.data(), text.size(),
                          ", %s, is after today, %s: the clock went back; today only",
                          datekey(last_run).c_str(), today_key.c_str());
      report.message("the last run recorded in ", opt.state, text.data());
      std::printf("\nLast run: %s, after today: today only.\n", datekey(last_run).c_str());
      break;
    }
    case catch_up_span::kind::after_state: {
      const date_key first = datekey(span.first);
      std::printf("\nLast run: %s; catching up %ld day%s, %s to %s.\n", datekey(last_run).c_str(),
                  static_cast<long>(span.days), span.days == 1 ? "" : "s", first.c_str(),
                  today_key.c_str());
      break;
    }
  }
  if (span.dropped_days > 0) {
    std::array<char, 160> text{};
    const civil_date dropped_last = date_of_day(day_number(span.first) - 1);
    (void)std::snprintf(text.data(), text.size(),
                        "%ld day%s, %s to %s, lie beyond the cap of %d days: a line due only "
                        "then was not run",
                        static_cast<long>(span.dropped_days), span.dropped_days == 1 ? "" : "s",
                        datekey(span.dropped_first).c_str(), datekey(dropped_last).c_str(),
                        opt.days);
    report.message(text.data(), nullptr);
  }
}

// The run itself, once the command line reads well.
int catch_up(const options &opt) {
  std::printf("\n\nKORVIDEL-CATCHUP Version %s - %s\n", version, ownership);
  diagnostics report(opt.commands, program);

  path_buffer lock_path{};
  path_buffer temporary{};
  if (!beside(lock_path, opt.state, ".lock") || !beside(temporary, opt.state, ".new")) {
    report.message("the name of the state file is too long: ", opt.state);
    return status_usage;
  }

  command_file file;
  if (!file.open(opt.commands)) {
    report.file_error(file.error());
    return status_open_failed;
  }
  // The lock is held from before the state is read until the new state is in place, so that no
  // two runs ever take the same days for their own.
  state_lock lock;
  switch (lock.take(lock_path.data())) {
    case state_lock::result::held:
      break;
    case state_lock::result::busy:
      report.message("another run holds the lock ", lock_path.data(), "; nothing was run");
      (void)file.close();
      return status_busy;
    case state_lock::result::failed:
      report.message("cannot lock ", lock_path.data(), {}, lock.error(), "; nothing was run");
      (void)file.close();
      return status_not_saved;
  }

  std::optional<civil_date> last_run;
  if (!read_last_run(opt.state, report, last_run)) {
    (void)file.close();
    return status_bad_state;
  }

  // No command may run on a date korvidel-catchup could only guess, and the state stays.
  errno = 0;
  const std::optional<civil_date> today = local_today();
  if (!today) {
    report.no_date(errno);
    if (!file.close()) {
      report.file_error(file.error());
      return status_close_failed;
    }
    return status_command_failed;
  }
  const date_key today_key = datekey(*today);
  std::printf("\nCurrent Date: %s\n", today_key.c_str());

  const catch_up_span span = plan_span(last_run, *today, opt.days);
  show_span(span, last_run.value_or(*today), today_key, opt, report);
  if (span.how == catch_up_span::kind::already_ran) {
    report.flush_output();
    if (!file.close()) {
      report.file_error(file.error());
      return status_close_failed;
    }
    return report.output_lost() ? status_command_failed : status_normal;
  }

  const run_summary run = run_lines(file, span, report);

  const bool closed = file.close();
  if (!closed) report.file_error(file.error());
  // A run that was stopped, or whose file could not be read to its end, saves nothing: the
  // lines that did run run again next time, and none that was due is lost.
  if (run.stop_signal != 0) {
    report.flush_output();
    end_by_signal(run.stop_signal);
  }
  if (run.read_failed) return status_read_failed;

  // Every line was dealt with, a failed command too: its line ran.
  std::array<char, key_length + 2> state_text{};
  const int state_size =
      std::snprintf(state_text.data(), state_text.size(), "%s\n", today_key.c_str());
  int error = 0;
  if (!write_state(opt.state, temporary.data(),
                   std::string_view(state_text.data(), static_cast<std::size_t>(state_size)),
                   error)) {
    report.message("cannot save the state file ", opt.state, {}, error,
                   "; the lines that ran will run again next time");
    return status_not_saved;
  }
  if (!closed) return status_close_failed;
  report.flush_output();
  if (run.failed || report.output_lost()) return status_command_failed;
  if (run.executed == 0) std::printf("\nNothing to execute.\n");
  std::printf("\n\nNormal termination.  Thank-you for using KORVIDEL.\n");
  report.flush_output();
  return report.output_lost() ? status_command_failed : status_normal;
}

}  // namespace

int main(int argc, char **argv) {
  survive_broken_output();
  options opt;
  usage_message usage_error;
  switch (read_options(argc, argv, opt, usage_error)) {
    case request::usage_error:
      print_usage_error(program, usage_error);
      return status_usage;
    case request::help:
      (void)std::printf(usage_format, max_span_cap, default_span_cap);
      return std::fflush(stdout) == 0 ? status_normal : status_usage;
    case request::version:
      (void)std::printf("korvidel-catchup %s\n", version);
      return std::fflush(stdout) == 0 ? status_normal : status_usage;
    case request::run:
      break;
  }
  return catch_up(opt);
}
