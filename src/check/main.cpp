// korvidel-check: lints a korvidel command file and shows what korvidel would run on a date,
// on the next dates, or in a month, without running anything.
//
// How it deals with what goes wrong: a function that can fail returns what it made or what
// went wrong (a usage_message for the command line, an `outcome` with its one line of trouble
// for a file or the output), and only main ends the program, with that message and its status.
// Nothing here throws; main catches only what the standard library may throw when memory runs
// out.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "check_file.h"
#include "core/cmdfile.h"
#include "core/datekey.h"
#include "core/escape.h"
#include "core/options.h"
#include "core/span.h"
#include "exit_status.h"
#include "finding.h"
#include "format.h"
#include "output.h"
#include "since.h"
#include "terminal.h"
#include "version.h"

using namespace korvidel;
using namespace korvidel::check;

namespace {

constexpr const char *program = "korvidel-check";
constexpr int max_next = 10000;

// --help, in three pieces around what the table of formats gives: the usage line of --format
// and what the option says of each format. The numbers come from where the program takes them.
constexpr const char *usage_head =
    "Usage: korvidel-check [--date YYYY-MM-DD] [--next N] [--month YYYY-MM] [--strict]\n"
    "                      FILE\n";
constexpr const char *usage_options =
    "\n"
    "Checks a korvidel command file and shows what korvidel would run, without running\n"
    "anything. With no option it lists the findings, then the commands korvidel would run\n"
    "today, in order.\n"
    "\n"
    "  --date YYYY-MM-DD  use this date instead of today\n"
    "  --next N           list the next N dates (1 to %d), from today or --date on,\n"
    "                     on which commands run, each with its commands\n"
    "  --month YYYY-MM    show that month as a calendar with the days on which commands\n"
    "                     run marked, then those days one by one\n"
    "  --strict           let warnings fail the check too\n";
constexpr const char *usage_tail =
    "  --since YYYY-MM-DD show instead what korvidel-catchup would run for a last run\n"
    "                     on that date\n"
    "  --days N           with --since: at most the last N days (1 to %d, default %d)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Findings are printed as FILE:LINE: error: TEXT when korvidel will never run the line\n"
    "as written, and as FILE:LINE: warning: TEXT when it runs or ran but may surprise;\n"
    "FILE:LINE:COLUMN: when the finding points at a character (counted in bytes from 1).\n"
    "Exit status: 0 without errors, 1 with errors (with --strict: with any finding),\n"
    "2 for a usage error, a file that cannot be opened, read or closed, or output that\n"
    "cannot be written.\n";

// `text` as the description of an option: broken between words before `width` columns, each
// line after the first indented under the first.
std::string described(std::string_view first, std::string_view text) {
  constexpr std::size_t width = 84;
  const std::string indent(first.size(), ' ');
  std::string out(first);
  std::size_t column = first.size();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (column > first.size() && column + 1 + word.size() >= width) {
      out += "\n" + indent;
      column = indent.size();
    } else if (column > first.size()) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    at = end + 1;
  }
  return out + "\n";
}

// `format` with the numbers filled in, as printf does.
template <class... Numbers>
std::string printed(const char *format, Numbers... numbers) {
  const int size = std::snprintf(nullptr, 0, format, numbers...);
  std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  (void)std::snprintf(text.data(), text.size(), format, numbers...);
  text.pop_back();
  return text;
}

std::string usage_text() {
  std::string formats = "write the report";
  const auto all = report_formats();
  for (std::size_t i = 0; i < all.size(); ++i) {
    formats += i == 0 ? " " : (i + 1 == all.size() ? ", or " : ", ");
    formats += all[i].help;
  }
  return usage_head +
         ("       korvidel-check --format " + format_names("|", "|") + " [OPTION]... FILE\n") +
         printed(usage_options, max_next) + described("  --format FORMAT    ", formats) +
         printed(usage_tail, max_span_cap, default_span_cap);
}

// Follows the line with the program's name and version.
constexpr const char *licence_text =
    "Copyright (c) 2026 The KORVIDEL developers\n"
    "License: MIT <https://opensource.org/licenses/MIT>\n";

void say(const char *message, const char *detail = "") {
  (void)std::fprintf(stderr, "%s: %s%s\n", program, message, detail);
}

// How the check ended: the status to exit with, and the one line that says what failed, empty
// when nothing did.
struct outcome {
  int status = status_clean;
  std::string trouble;
};

outcome troubled(std::string message) { return {status_trouble, std::move(message)}; }

struct options {
  std::optional<civil_date> date;
  std::optional<int> next;
  std::optional<civil_date> month;  // its first day
  bool strict = false;
  const report_format *format = nullptr;
  std::optional<civil_date> since;
  std::optional<int> days;
  const char *file = nullptr;
};

// An argument or the command file's path in a message, quoted and escaped: either may hold any
// byte but NUL, and a message is one line that shows what was given.
std::string quoted(std::string_view text) {
  std::string out = "'";
  escape_text(text, [&](std::string_view piece) { out += piece; });
  return out + "'";
}

// In the order of option_table.
enum option_index : std::size_t {
  option_date,
  option_next,
  option_month,
  option_strict,
  option_format,
  option_since,
  option_days,
  option_help,
  option_version,
};
constexpr std::array<option_spec, 9> option_table{{
    {"date", true},
    {"next", true},
    {"month", true},
    {"strict", false},
    {"format", true},
    {"since", true},
    {"days", true},
    {"help", false},
    {"version", false},
}};

// The value of the option read last into `opt`; false with `error` set when it does not fit.
bool take_value(std::size_t index, const char *value, options &opt, usage_message &error) {
  const quoted_argument shown(value);
  switch (index) {
    case option_date:
      opt.date = parse_datekey(value);
      if (!opt.date) error.set("--date needs a real date YYYY-MM-DD, not %s", shown.c_str());
      return opt.date.has_value();
    case option_next:
      opt.next = parse_count(value, 1, max_next);
      if (!opt.next)
        error.set("--next needs a count from 1 to %d, not %s", max_next, shown.c_str());
      return opt.next.has_value();
    case option_month: {
      const std::string_view text = value;
      opt.month = text.size() == 7 ? parse_datekey(std::string(text) + "-01") : std::nullopt;
      if (!opt.month) error.set("--month needs a month YYYY-MM, not %s", shown.c_str());
      return opt.month.has_value();
    }
    case option_format:
      opt.format = format_named(value);
      if (opt.format == nullptr) {
        error.set("--format needs %s, not %s", format_names(", ", " or ").c_str(), shown.c_str());
      }
      return opt.format != nullptr;
    case option_since:
      opt.since = parse_datekey(value);
      if (!opt.since) error.set("--since needs a real date YYYY-MM-DD, not %s", shown.c_str());
      return opt.since.has_value();
    case option_days:
      opt.days = parse_count(value, 1, max_span_cap);
      if (!opt.days)
        error.set("--days needs a count from 1 to %d, not %s", max_span_cap, shown.c_str());
      return opt.days.has_value();
    default:
      return true;
  }
}

// What a format can hold; false with `error` set when the options ask for more.
bool fits_format(const options &opt, usage_message &error) {
  if (opt.format == nullptr) return true;
  const auto name = static_cast<int>(opt.format->name.size());
  const char *const name_text = opt.format->name.data();
  switch (opt.format->takes) {
    case report_format::lists::any:
      return true;
    case report_format::lists::none:
      if (!opt.next && !opt.month && !opt.since) return true;
      error.set("--format=%.*s holds the findings alone: no --next, --month or --since", name,
                name_text);
      return false;
    case report_format::lists::at_most_one:
      // One range of days, so that nothing comes twice; --since goes with neither of the others.
      if (!opt.next || !opt.month) return true;
      error.set("--format=%.*s takes the days of one of --next, --month or --since", name,
                name_text);
      return false;
  }
  return true;
}

option_request read_options(int argc, char **argv, options &opt, usage_message &error) {
  option_reader reader(argc, argv, option_table);
  const option_request asked =
      read_all_options(reader, error, [&](std::size_t index, const char *value) {
        if (index != option_strict) return take_value(index, value, opt, error);
        opt.strict = true;
        return true;
      });
  if (asked != option_request::run) return asked;
  const std::span<char *const> operands = reader.operands();
  if (operands.empty()) {
    error.set("no command file given");
    return option_request::usage_error;
  }
  if (operands.size() > 1) {
    error.set("only one command file, please");
    return option_request::usage_error;
  }
  opt.file = operands[0];
  // --since shows a list of its own, which --days bounds.
  if (opt.since && (opt.next || opt.month)) {
    error.set("--since lists no --next or --month");
    return option_request::usage_error;
  }
  if (opt.days && !opt.since) {
    error.set("--days goes with --since");
    return option_request::usage_error;
  }
  return fits_format(opt, error) ? option_request::run : option_request::usage_error;
}

std::optional<civil_date> today(std::string &trouble) {
  const std::optional<civil_date> d = local_today();
  if (d && is_key_date(*d)) return *d;
  // A clock that no calendar date fits is shown as the key of day 00, which names no date.
  const date_key key = datekey(d ? *d : civil_date{1900, 1, 0});
  trouble = std::string("today's date key '") + key.c_str() + "' is not a date";
  return std::nullopt;
}

// The findings of --format=ics, which has no place for them; nothing is lost if they fail.
class standard_error final : public output {
 public:
  void write(std::string_view text) override {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
  }
};

class standard_output final : public output {
 public:
  void write(std::string_view text) override {
    if (error_ != 0) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return;
    // What follows a lost piece would be a report with a hole in it: nothing more goes out.
    error_ = errno != 0 ? errno : EIO;
  }
  /// The error number of the write that failed, 0 while none has.
  [[nodiscard]] int error() const { return error_; }

 private:
  int error_ = 0;
};

// What was printed must have reached its place, or the status would claim a report that
// nobody got. `lost` is the error number of a write that already failed, 0 for none.
outcome finish(int status, int lost = 0) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int cause = lost != 0 ? lost : (flushed ? 0 : errno);
  if (lost == 0 && flushed && std::ferror(stdout) == 0) return {status, ""};
  std::string message = "cannot write the output";
  if (cause != 0) message += std::string(": ") + std::strerror(cause);
  return troubled(message);
}

// What the system says of a failure on the command file.
std::string file_failure(const char *what, std::string_view path, int error) {
  return std::string(what) + " " + quoted(path) + ": " + std::strerror(error != 0 ? error : EIO);
}

// Why the command file could not be read to its end.
std::string read_failure(const command_file &file, std::string_view path, int read_error) {
  if (file.changed()) return "cannot read " + quoted(path) + ": changed while it was read";
  return file_failure("cannot read", path, read_error);
}

// Only a value that says something turns colour off, as the NO_COLOR convention has it.
bool no_color() {
  const char *const value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// --since in a format that shows korvidel-catchup's lines alone, without the check.
outcome preview_since(command_file &file, const check_options &settings, standard_output &out) {
  const std::unique_ptr<report_writer> format = settings.format->make(settings, out);
  const bool read =
      list_since(file, *settings.since, settings.today, settings.span_cap, *format, out);
  const int read_error = file.error();
  const bool closed = file.close();
  if (!read) return troubled(read_failure(file, settings.file_name, read_error));
  if (!closed) return troubled(file_failure("cannot close", settings.file_name, file.error()));
  return finish(status_clean, out.error());
}

outcome check(const options &opt) {
  // Opened as korvidel opens it, so that what cannot be a command file there is refused here.
  command_file file;
  if (!file.open(opt.file)) return troubled(file_failure("cannot open", opt.file, file.error()));
  check_options settings;
  settings.file_name = opt.file;
  if (opt.date) {
    settings.today = *opt.date;
  } else {
    std::string trouble;
    const std::optional<civil_date> d = today(trouble);
    if (!d) return troubled(trouble);
    settings.today = *d;
  }
  settings.next = opt.next;
  settings.month = opt.month;
  settings.strict = opt.strict;
  if (opt.format != nullptr) settings.format = opt.format;
  settings.tool_version = version;
  settings.inverse_video = opt.month && stdout_is_terminal() && !no_color();
  settings.access = access_of(opt.file);
  // The calendar names the file by its real path, the same for every spelling of it; SARIF
  // names a relative path against the directory it starts from.
  std::error_code no_path;
  const std::string real_path = std::filesystem::canonical(opt.file, no_path).string();
  std::error_code no_directory;
  const std::string directory = std::filesystem::current_path(no_directory).string();
  settings.real_path = real_path;
  settings.directory = directory;

  standard_output out;
  standard_error err;
  settings.findings_to = &err;
  settings.since = opt.since;
  settings.span_cap = opt.days.value_or(default_span_cap);
  // The text form shows the catch-up alone; the other forms carry the check with it.
  if (opt.since && settings.format->since_alone) return preview_since(file, settings, out);
  const check_result result = check_file(file, settings, out);
  // The error number of a failed read, before the close can set one of its own.
  const int read_error = file.error();
  const bool closed = file.close();
  if (result == check_result::unreadable) return troubled(read_failure(file, opt.file, read_error));
  if (result == check_result::no_temporary_file) {
    return troubled(opt.since ? "cannot keep the lines of --since in a temporary file"
                              : "cannot keep today's list in a temporary file");
  }
  if (!closed) return troubled(file_failure("cannot close", opt.file, file.error()));
  return finish(result == check_result::failed ? status_findings : status_clean, out.error());
}

int run(int argc, char **argv) {
  options opt;
  usage_message error;
  outcome done;
  switch (read_options(argc, argv, opt, error)) {
    case option_request::usage_error:
      print_usage_error(program, error);
      return status_trouble;
    case option_request::help:
      (void)std::fputs(usage_text().c_str(), stdout);
      done = finish(status_clean);
      break;
    case option_request::version:
      (void)std::printf("korvidel-check %s\n%s", version, licence_text);
      done = finish(status_clean);
      break;
    case option_request::run:
      done = check(opt);
      break;
  }
  if (!done.trouble.empty()) say(done.trouble.c_str());
  return done.status;
}

}  // namespace

int main(int argc, char **argv) {
  survive_unwritable_output();
  // The standard library's, when memory runs out: the program still ends with a word.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    say("out of memory");
  } catch (const std::exception &e) {
    say("unexpected failure: ", e.what());
  }
  return status_trouble;
}
