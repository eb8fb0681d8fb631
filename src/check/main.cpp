// korvidel-check: lints a korvidel command file and shows what korvidel would run on a date,
// on the next dates, or in a month, without running anything.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "check_file.h"
#include "core/cmdfile.h"
#include "core/datekey.h"
#include "core/escape.h"
#include "core/span.h"
#include "exit_status.h"
#include "finding.h"
#include "format.h"
#include "output.h"
#include "since.h"
#include "system.h"
#include "version.h"

using namespace korvidel;
using namespace korvidel::check;

namespace {

constexpr int max_next = 10000;

// --help, in three pieces around what the table of formats gives: the usage line of --format
// and what the option says of each format.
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
    "  --next N           list the next N dates (1 to 10000), from today or --date on,\n"
    "                     on which commands run, each with its commands\n"
    "  --month YYYY-MM    show that month as a calendar with the days on which commands\n"
    "                     run marked, then those days one by one\n"
    "  --strict           let warnings fail the check too\n";
constexpr const char *usage_tail =
    "  --since YYYY-MM-DD show instead what korvidel-catchup would run for a last run\n"
    "                     on that date\n"
    "  --days N           with --since: at most the last N days (1 to 3660, default 31)\n"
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

std::string usage_text() {
  std::string formats = "write the report";
  const auto all = report_formats();
  for (std::size_t i = 0; i < all.size(); ++i) {
    formats += i == 0 ? " " : (i + 1 == all.size() ? ", or " : ", ");
    formats += all[i].help;
  }
  return usage_head +
         ("       korvidel-check --format " + format_names("|", "|") + " [OPTION]... FILE\n") +
         usage_options + described("  --format FORMAT    ", formats) + usage_tail;
}

// Follows the line with the program's name and version.
constexpr const char *licence_text =
    "Copyright (c) 2026 The KORVIDEL developers\n"
    "License: MIT <https://opensource.org/licenses/MIT>\n";

// A command line that cannot be followed; main adds the hint to --help.
class usage_failure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file or an output that fails.
class trouble : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

enum class request { check, help, version };

// An argument or the command file's path in a message, quoted and escaped: either may hold any
// byte but NUL, and a message is one line that shows what was given.
std::string quoted(std::string_view text) {
  std::string out = "'";
  escape_text(text, [&](std::string_view piece) { out += piece; });
  return out + "'";
}

civil_date parse_date_option(std::string_view text) {
  const std::optional<civil_date> d = parse_datekey(text);
  if (!d) throw usage_failure("--date needs a real date YYYY-MM-DD, not " + quoted(text));
  return *d;
}

// The whole text as a decimal number in range, or none; from_chars takes no sign, blank or
// base prefix, and reports what does not fit an int.
std::optional<int> parse_number(std::string_view text, int low, int high) {
  int n = 0;
  const char *const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (error != std::errc() || stop != end || n < low || n > high) return std::nullopt;
  return n;
}

int parse_next_option(std::string_view text) {
  const std::optional<int> n = parse_number(text, 1, max_next);
  if (!n) {
    throw usage_failure("--next needs a count from 1 to " + std::to_string(max_next) + ", not " +
                        quoted(text));
  }
  return *n;
}

const report_format *parse_format_option(std::string_view text) {
  const report_format *format = format_named(text);
  if (format == nullptr)
    throw usage_failure("--format needs " + format_names(", ", " or ") + ", not " + quoted(text));
  return format;
}

civil_date parse_month_option(std::string_view text) {
  const std::optional<civil_date> d =
      text.size() == 7 ? parse_datekey(std::string(text) + "-01") : std::nullopt;
  if (!d) throw usage_failure("--month needs a month YYYY-MM, not " + quoted(text));
  return *d;
}

// Each of --date, --next and --month is given once at most.
void set_option(options &opt, std::string_view name, std::string_view value) {
  const auto once = [&](bool given) {
    if (given) throw usage_failure(std::string(name) + " is given twice");
  };
  if (name == "--date") {
    once(opt.date.has_value());
    opt.date = parse_date_option(value);
  } else if (name == "--format") {
    once(opt.format != nullptr);
    opt.format = parse_format_option(value);
  } else if (name == "--since") {
    once(opt.since.has_value());
    opt.since = parse_datekey(value);
    if (!opt.since)
      throw usage_failure("--since needs a real date YYYY-MM-DD, not " + quoted(value));
  } else if (name == "--days") {
    once(opt.days.has_value());
    opt.days = parse_number(value, 1, max_span_cap);
    if (!opt.days) throw usage_failure("--days needs a count from 1 to 3660, not " + quoted(value));
  } else if (name == "--next") {
    once(opt.next.has_value());
    opt.next = parse_next_option(value);
  } else {
    once(opt.month.has_value());
    opt.month = parse_month_option(value);
  }
}

bool takes_value(std::string_view name) {
  return name == "--date" || name == "--next" || name == "--month" || name == "--format" ||
         name == "--since" || name == "--days";
}

// What a --format can hold.
void check_format(const options &opt) {
  if (opt.format == nullptr) return;
  const std::string name = "--format=" + std::string(opt.format->name);
  const bool any_list = opt.next || opt.month || opt.since;
  switch (opt.format->takes) {
    case report_format::lists::any:
      break;
    case report_format::lists::none:
      if (any_list)
        throw usage_failure(name + " holds the findings alone: no --next, --month or --since");
      break;
    case report_format::lists::at_most_one:
      // One range of days, so that nothing comes twice; --since goes with neither of the others.
      if (opt.next && opt.month)
        throw usage_failure(name + " takes the days of one of --next, --month or --since");
      break;
  }
}

// --since shows a list of its own, which --days bounds.
void check_since_options(const options &opt) {
  if (opt.since && (opt.next || opt.month)) {
    throw usage_failure("--since lists no --next or --month");
  }
  if (opt.days && !opt.since) throw usage_failure("--days goes with --since");
}

request parse_arguments(int argc, char **argv, options &opt) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (opt.file != nullptr) throw usage_failure("only one command file, please");
      opt.file = argv[i];
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help") return request::help;
    if (arg == "--version") return request::version;
    if (arg == "--strict") {
      opt.strict = true;
      continue;
    }

    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    if (!takes_value(name)) throw usage_failure("unknown option " + quoted(arg));
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw usage_failure(std::string(name) + " needs a value");
    }
    set_option(opt, name, value);
  }
  if (opt.file == nullptr) throw usage_failure("no command file given");
  check_since_options(opt);
  check_format(opt);
  return request::check;
}

civil_date today() {
  const std::optional<civil_date> d = local_today();
  if (d && is_key_date(*d)) return *d;
  // A clock that no calendar date fits is shown as the key of day 00, which names no date.
  const date_key key = datekey(d ? *d : civil_date{1900, 1, 0});
  throw trouble(std::string("today's date key '") + key.c_str() + "' is not a date");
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
int finish(int status, int lost = 0) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int cause = lost != 0 ? lost : (flushed ? 0 : errno);
  if (lost == 0 && flushed && std::ferror(stdout) == 0) return status;
  std::string message = "cannot write the output";
  if (cause != 0) message += std::string(": ") + std::strerror(cause);
  throw trouble(message);
}

// What the system says of a failure on the command file.
std::string file_failure(const char *what, std::string_view path, int error) {
  return std::string(what) + " " + quoted(path) + ": " + std::strerror(error != 0 ? error : EIO);
}

// Only a value that says something turns colour off, as the NO_COLOR convention has it.
bool no_color() {
  const char *const value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// --since: korvidel-catchup's lines instead of the findings and today's list.
int preview_since(command_file &file, const check_options &settings, standard_output &out) {
  const std::unique_ptr<report_writer> format = settings.format->make(settings, out);
  const bool read =
      list_since(file, *settings.since, settings.today, settings.span_cap, *format, out);
  const int read_error = file.error();
  const bool closed = file.close();
  if (!read) {
    if (file.changed()) {
      throw trouble("cannot read " + quoted(settings.file_name) + ": changed while it was read");
    }
    throw trouble(file_failure("cannot read", settings.file_name, read_error));
  }
  if (!closed) throw trouble(file_failure("cannot close", settings.file_name, file.error()));
  return finish(status_clean, out.error());
}

int check(const options &opt) {
  // Opened as korvidel opens it, so that what cannot be a command file there is refused here.
  command_file file;
  if (!file.open(opt.file)) throw trouble(file_failure("cannot open", opt.file, file.error()));
  check_options settings;
  settings.file_name = opt.file;
  settings.today = opt.date ? *opt.date : today();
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
  if (result == check_result::unreadable) {
    if (file.changed()) {
      throw trouble("cannot read " + quoted(opt.file) + ": changed while it was read");
    }
    throw trouble(file_failure("cannot read", opt.file, read_error));
  }
  if (result == check_result::no_temporary_file)
    throw trouble(opt.since ? "cannot keep the lines of --since in a temporary file"
                            : "cannot keep today's list in a temporary file");
  if (!closed) throw trouble(file_failure("cannot close", opt.file, file.error()));
  return finish(result == check_result::failed ? status_findings : status_clean, out.error());
}

int run(int argc, char **argv) {
  options opt;
  switch (parse_arguments(argc, argv, opt)) {
    case request::help:
      (void)std::fputs(usage_text().c_str(), stdout);
      return finish(status_clean);
    case request::version:
      (void)std::printf("korvidel-check %s\n%s", version, licence_text);
      return finish(status_clean);
    case request::check:
      break;
  }
  return check(opt);
}

void say(const char *message, const char *detail = "") {
  (void)std::fprintf(stderr, "korvidel-check: %s%s\n", message, detail);
}

}  // namespace

// Whatever happens below, the program ends here with a message and a status of its own: no
// exception reaches the runtime, which would abort without a word.
int main(int argc, char **argv) {
  survive_unwritable_output();
  try {
    return run(argc, argv);
  } catch (const usage_failure &e) {
    say(e.what());
    (void)std::fputs("Try 'korvidel-check --help'.\n", stderr);
  } catch (const trouble &e) {
    say(e.what());
  } catch (const std::bad_alloc &) {
    say("out of memory");
  } catch (const std::exception &e) {
    say("unexpected failure: ", e.what());
  } catch (...) {
    say("unexpected failure");
  }
  return status_trouble;
}
