// korvidel-catchup: runs once each command of a command file that fell due on a day since the
// last run, up to and including today.
//
// Errors: each function returns what went wrong (a status, a state_problem, a usage_message);
// only main ends the program.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "catchup/exit_status.h"
#include "catchup/state.h"
#include "core/calendar.h"
#include "core/cmdfile.h"
#include "core/datekey.h"
#include "core/diagnostics.h"
#include "core/exec.h"
#include "core/lines.h"
#include "core/options.h"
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
    "Usage: korvidel-catchup [--days N] [--quiet] STATEFILE COMMANDFILE\n"
    "\n"
    "Runs once, in file order, each command of COMMANDFILE whose date pattern matches a day\n"
    "after the date in STATEFILE, up to and including today, then writes today's date to\n"
    "STATEFILE. Without STATEFILE only today counts; with today's date in it nothing runs.\n"
    "\n"
    "  --days N   catch up at most the last N days (1 to %d, default %d)\n"
    "  --quiet    write nothing on standard output unless a line is due\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 normal, 1 usage, 2 to 5 as korvidel's (the command file cannot be\n"
    "opened, closed, a command failed, the file cannot be read), 6 the state file cannot\n"
    "be read or holds no date, 7 another run holds the lock, 8 the state cannot be saved\n"
    "or is in a place that other users may change.\n";

struct options {
  int days = default_span_cap;
  bool quiet = false;
  const char *state = nullptr;
  const char *commands = nullptr;
};

// In the order of option_table.
enum option_index : std::size_t { option_days, option_quiet, option_help, option_version };
constexpr std::array<option_spec, 4> option_table{{
    {"days", true},
    {"quiet", false},
    {"help", false},
    {"version", false},
}};

option_request read_options(int argc, char **argv, options &opt, usage_message &error) {
  option_reader reader(argc, argv, option_table);
  const option_request asked =
      read_all_options(reader, error, [&](std::size_t index, const char *value) {
        if (index == option_quiet) {
          opt.quiet = true;
          return true;
        }
        const std::optional<int> days = parse_count(value, 1, max_span_cap);
        if (!days) {
          error.set("--days needs a count from 1 to %d, not %s", max_span_cap,
                    quoted_argument(value).c_str());
          return false;
        }
        opt.days = *days;
        return true;
      });
  if (asked != option_request::run) return asked;
  const std::span<char *const> operands = reader.operands();
  if (operands.size() != 2) {
    error.set("expected two arguments, the state file and the command file");
    return option_request::usage_error;
  }
  opt.state = operands[0];
  opt.commands = operands[1];
  return option_request::run;
}

// Standard output up to the first announcement. With --quiet it is held back, and goes out
// only before the first line that is due: a run with nothing due prints nothing there.
class opening_text {
 public:
  explicit opening_text(bool quiet) : quiet_(quiet) {}
  void put(const char *text) {
    if (!quiet_) {
      (void)std::fputs(text, stdout);
      return;
    }
    const std::size_t n = std::min(std::strlen(text), held_.size() - size_);
    std::memcpy(held_.data() + size_, text, n);
    size_ += n;
  }
  /// Before a line is announced: what was held back goes out.
  void release() {
    if (quiet_) (void)std::fwrite(held_.data(), 1, size_, stdout);
    quiet_ = false;
    size_ = 0;
  }
  /// Whether standard output is still held back, and so stays empty.
  [[nodiscard]] bool held() const { return quiet_; }

 private:
  bool quiet_;
  // The banner, the date and the span's line, each well under 200 bytes.
  std::array<char, 640> held_{};
  std::size_t size_ = 0;
};

// The date of the last run: the state file holds "YYYY-MM-DD", a line feed after it allowed.
// `found` is false when there is no state file.
int read_last_run(state_store &store, const char *path, diagnostics &report,
                  std::optional<civil_date> &found) {
  std::array<char, 16> bytes{};
  std::size_t size = 0;
  state_problem problem;
  switch (store.read(bytes, size, problem)) {
    case state_store::read_result::missing:
      found.reset();
      return status_normal;
    case state_store::read_result::unreadable:
      report.message(problem.first, problem.path.data(), problem.after, problem.error,
                     "; nothing was run");
      return status_bad_state;
    case state_store::read_result::untrusted:
      report.message(problem.first, problem.path.data(), problem.after, problem.error,
                     "; nothing was run");
      return status_not_saved;
    case state_store::read_result::found:
      break;
  }
  std::string_view text(bytes.data(), size);
  if (text.ends_with('\n')) text.remove_suffix(1);
  found = text.size() == key_length ? parse_datekey(text) : std::nullopt;
  if (!found) {
    report.message("the state file ", path,
                   " holds no date YYYY-MM-DD; nothing was run and the file was left as it is");
    return status_bad_state;
  }
  return status_normal;
}

// What the span is, on standard output, and on standard error what the run will not do.
void show_span(const catch_up_span &span, civil_date last_run, const date_key &today_key,
               const options &opt, diagnostics &report, opening_text &out) {
  std::array<char, 200> line{};
  const date_key last = datekey(last_run);
  switch (span.how) {
    case catch_up_span::kind::today_only:
      out.put("\nNo earlier run recorded: today only.\n");
      break;
    case catch_up_span::kind::already_ran:
      out.put("\nAlready ran today.\n");
      return;
    case catch_up_span::kind::clock_back: {
      (void)std::snprintf(line.data(), line.size(),
                          ", %s, is after today, %s: the clock went back; today's lines run, and "
                          "the state keeps its date",
                          last.c_str(), today_key.c_str());
      report.message("the last run recorded in ", opt.state, line.data());
      (void)std::snprintf(line.data(), line.size(), "\nLast run: %s, after today: today only.\n",
                          last.c_str());
      out.put(line.data());
      break;
    }
    case catch_up_span::kind::after_state:
      (void)std::snprintf(line.data(), line.size(), "\nLast run: %s; catching up %s.\n",
                          last.c_str(), days_words(span.days, span.first, span.last).c_str());
      out.put(line.data());
      break;
  }
  if (span.dropped_days > 0) {
    const civil_date dropped_last = date_of_day(day_number(span.first) - 1);
    std::array<char, 80> left_out{};
    if (span.dropped_days == 1) {
      (void)std::snprintf(left_out.data(), left_out.size(), "%s",
                          datekey(span.dropped_first).c_str());
    } else {
      (void)std::snprintf(left_out.data(), left_out.size(), "%s, %s to %s",
                          day_count(span.dropped_days).c_str(), datekey(span.dropped_first).c_str(),
                          datekey(dropped_last).c_str());
    }
    (void)std::snprintf(line.data(), line.size(),
                        "the cap of %s leaves out %s: a line due only then was not run",
                        day_count(opt.days).c_str(), left_out.data());
    report.message(line.data(), nullptr);
  }
}

// Each line due on a day of the span runs once. Every key of the span begins with what its
// first and last keys share, since keys sort as their dates do: a line whose pattern differs
// there, not by "?", is due on no day of it, and the reader only counts it.
run_summary run_span(command_file &file, const catch_up_span &span, diagnostics &report,
                     opening_text &out) {
  const date_key first = datekey(span.first);
  const date_key last = datekey(span.last);
  std::size_t shared = 0;
  while (shared < key_length && first.chars[shared] == last.chars[shared]) ++shared;
  span_decision due;
  const auto decide = [&](const line_read &got) {
    due = plan_span_line(span, got);
    return due.decision;
  };
  // "(due 2026-12-24)" or "(due on 3 days, 2026-12-22 to 2026-12-24)"; the days are counted
  // only for a line that is announced, which then costs a command's start anyway.
  const auto announce = [&](const char *command, const line_read &got) {
    out.release();
    const std::int32_t days =
        due.first == due.last ? 1 : count_due_days(got.text, due.first, due.last);
    std::printf("\nExecuting '%s' (due %s)\n\n", command,
                days_words(days, due.first, due.last).c_str());
  };
  return run_due_lines(file, std::string_view(first.c_str(), shared), report, decide, announce);
}

// Today, as a date a state can hold; none, and the reason named, when the clock tells none.
std::optional<civil_date> tell_today(diagnostics &report) {
  errno = 0;
  const std::optional<civil_date> today = local_today();
  if (!today) {
    report.no_date(errno);
  } else if (today->year < 1 || !is_key_date(*today)) {
    report.message(
        "cannot tell today's local date: the clock is outside the years 0001 to 9999; "
        "no command was run",
        nullptr);
    return std::nullopt;
  }
  return today;
}

// The state's date after the run: today, or the later date it holds when the clock went back,
// so that it never moves back and the days up to it are not caught up again.
int save_state(state_store &store, const catch_up_span &span, civil_date today,
               diagnostics &report) {
  if (span.how == catch_up_span::kind::clock_back) return status_normal;
  std::array<char, key_length + 2> text{};
  const int size = std::snprintf(text.data(), text.size(), "%s\n", datekey(today).c_str());
  state_problem problem;
  if (store.save(std::string_view(text.data(), static_cast<std::size_t>(size)), problem))
    return status_normal;
  report.message(problem.first, problem.path.data(), problem.after, problem.error,
                 "; the lines that ran will run again next time");
  return status_not_saved;
}

// Closes the command file of a run that ends early; the status of the close wins over `status`
// only for a normal end.
int close_early(command_file &file, diagnostics &report, int status) {
  if (file.close()) return status;
  report.file_error(file.error());
  return status == status_normal || status == status_command_failed ? status_close_failed : status;
}

// The run itself, once the command line reads well. The checks come in this order: the
// command file, the lock (with the state's directory), the state, today's date.
int catch_up(const options &opt) {
  opening_text out(opt.quiet);
  std::array<char, 128> text{};
  (void)std::snprintf(text.data(), text.size(), "\n\nKORVIDEL-CATCHUP Version %s - %s\n", version,
                      ownership);
  out.put(text.data());
  diagnostics report(opt.commands, program);

  command_file file;
  if (!file.open(opt.commands)) {
    report.file_error(file.error());
    return status_open_failed;
  }
  // The lock is held from before the state is read until the new state is in place, so that no
  // two runs ever take the same days for their own.
  state_store store;
  state_problem problem;
  switch (store.lock(opt.state, problem)) {
    case state_store::lock_result::held:
      break;
    case state_store::lock_result::busy:
      report.message("another run holds the lock ", problem.path.data(), "; nothing was run");
      return close_early(file, report, status_busy);
    case state_store::lock_result::failed:
      report.message(problem.first, problem.path.data(), problem.after, problem.error,
                     "; nothing was run");
      return close_early(file, report, status_not_saved);
  }

  std::optional<civil_date> last_run;
  if (const int status = read_last_run(store, opt.state, report, last_run); status != 0)
    return close_early(file, report, status);

  // No command may run on a date korvidel-catchup could only guess, and the state stays.
  const std::optional<civil_date> today = tell_today(report);
  if (!today) return close_early(file, report, status_command_failed);
  const date_key today_key = datekey(*today);
  (void)std::snprintf(text.data(), text.size(), "\nCurrent Date: %s\n", today_key.c_str());
  out.put(text.data());

  const catch_up_span span = plan_span(last_run, *today, opt.days);
  show_span(span, last_run.value_or(*today), today_key, opt, report, out);
  if (span.how == catch_up_span::kind::already_ran) {
    report.flush_output();
    const int status = close_early(file, report, status_normal);
    return status == status_normal && report.output_lost() ? status_command_failed : status;
  }

  const run_summary run = run_span(file, span, report, out);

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
  if (const int status = save_state(store, span, *today, report); status != 0) return status;
  if (!closed) return status_close_failed;
  report.flush_output();
  if (run.failed || report.output_lost()) return status_command_failed;
  if (out.held()) return status_normal;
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
    case option_request::usage_error:
      print_usage_error(program, usage_error);
      return status_usage;
    case option_request::help:
      (void)std::printf(usage_format, max_span_cap, default_span_cap);
      return std::fflush(stdout) == 0 ? status_normal : status_usage;
    case option_request::version:
      (void)std::printf("korvidel-catchup %s\n", version);
      return std::fflush(stdout) == 0 ? status_normal : status_usage;
    case option_request::run:
      break;
  }
  return catch_up(opt);
}
