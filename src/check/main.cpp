// korvidel-check: lints a korvidel command file and shows what korvidel would run on a date,
// on the next dates, or in a month, without running anything.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "cmdfile.h"
#include "system.h"

using namespace korvidel;
using namespace korvidel::check;

namespace {

constexpr const char *version = "1.00";
constexpr int max_next = 10000;

enum : int { status_clean = 0, status_findings = 1, status_trouble = 2 };

constexpr const char *usage_text =
    "Usage: korvidel-check [--date YYYY-MM-DD] [--next N] [--month YYYY-MM] FILE\n"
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
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Findings are printed as FILE:LINE: warning: TEXT.\n"
    "Exit status: 0 no findings, 1 findings, 2 usage error or a file that cannot be read.\n";

[[noreturn]] void fail(const std::string &message) {
  (void)std::fprintf(stderr, "korvidel-check: %s\n", message.c_str());
  std::exit(status_trouble);
}

[[noreturn]] void usage_error(const std::string &message) {
  (void)std::fprintf(stderr, "korvidel-check: %s\nTry 'korvidel-check --help'.\n", message.c_str());
  std::exit(status_trouble);
}

struct options {
  std::optional<civil_date> date;
  std::optional<int> next;
  std::optional<civil_date> month;  // its first day
  const char *file = nullptr;
};

civil_date parse_date_option(std::string_view text) {
  const std::optional<civil_date> d = parse_datekey(text);
  if (!d) usage_error("--date needs a real date YYYY-MM-DD, not '" + std::string(text) + "'");
  return *d;
}

int parse_next_option(std::string_view text) {
  int n = 0;
  bool ok = !text.empty() && text.size() <= 5;
  for (const char c : text) {
    if (c < '0' || c > '9') ok = false;
    n = n * 10 + (c - '0');
  }
  if (!ok || n < 1 || n > max_next) {
    usage_error("--next needs a count from 1 to " + std::to_string(max_next) + ", not '" +
                std::string(text) + "'");
  }
  return n;
}

civil_date parse_month_option(std::string_view text) {
  const std::optional<civil_date> d = parse_datekey(std::string(text) + "-01");
  if (text.size() != 7 || !d) {
    usage_error("--month needs a month YYYY-MM, not '" + std::string(text) + "'");
  }
  return *d;
}

// Each of --date, --next and --month is given once at most.
void set_option(options &opt, std::string_view name, std::string_view value) {
  const auto once = [&](bool given) {
    if (given) usage_error(std::string(name) + " is given twice");
  };
  if (name == "--date") {
    once(opt.date.has_value());
    opt.date = parse_date_option(value);
  } else if (name == "--next") {
    once(opt.next.has_value());
    opt.next = parse_next_option(value);
  } else {
    once(opt.month.has_value());
    opt.month = parse_month_option(value);
  }
}

options parse_arguments(int argc, char **argv) {
  options opt;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (opt.file != nullptr) usage_error("only one command file, please");
      opt.file = argv[i];
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help") {
      std::printf("%s", usage_text);
      std::exit(status_clean);
    }
    if (arg == "--version") {
      std::printf("korvidel-check %s\n", version);
      std::exit(status_clean);
    }

    const std::size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    if (name != "--date" && name != "--next" && name != "--month") {
      usage_error("unknown option '" + std::string(arg) + "'");
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      usage_error(std::string(name) + " needs a value");
    }
    set_option(opt, name, value);
  }
  if (opt.file == nullptr) usage_error("no command file given");
  return opt;
}

std::string read_whole(const char *path) {
  // Opened as korvidel opens it, so that what cannot be a command file there is refused here.
  command_file file;
  if (!file.open(path)) fail(std::string("cannot open '") + path + "'");
  std::string bytes;
  std::string chunk(std::size_t{64} * 1024, '\0');
  for (;;) {
    const long got = file.read(chunk.data(), chunk.size());
    if (got < 0) {
      file.close();
      fail(std::string("cannot read '") + path + "'");
    }
    if (got == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  file.close();
  return bytes;
}

civil_date today() {
  const date_key key = datekey();
  const std::optional<civil_date> d = parse_datekey(key.view());
  if (!d) fail(std::string("today's date key '") + key.c_str() + "' is not a date");
  return *d;
}

}  // namespace

int main(int argc, char **argv) {
  const options opt = parse_arguments(argc, argv);
  const command_file_image file = read_lines(read_whole(opt.file));
  const civil_date reference = opt.date ? *opt.date : today();

  const std::vector<finding> findings = lint(file, reference, access_of(opt.file));
  for (const finding &f : findings) {
    std::printf("%s:%d: warning: %s\n", opt.file, f.line, f.text.c_str());
  }
  if (!findings.empty()) std::printf("\n");

  if (opt.next) print_next(file, reference, *opt.next);
  if (opt.next && opt.month) std::printf("\n");
  if (opt.month) {
    const bool inverse = stdout_is_terminal() && std::getenv("NO_COLOR") == nullptr;
    print_month(file, opt.month->year, opt.month->month, inverse);
  }
  if (!opt.next && !opt.month) print_day(reference, commands_on(file, reference));

  (void)std::fflush(stdout);
  return findings.empty() ? status_clean : status_findings;
}
