// The command-line options of korvidel-catchup and korvidel-check, read by one set of rules on
// getopt_long: long options only, each by its whole name; `--name=VALUE` or `--name VALUE`;
// options and operands in any order; `--` ends the options; an option given twice is a usage
// error. Nothing here prints or ends the program: a usage error comes back as a one-line
// message, which main shows with print_usage_error and ends with its usage status.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace korvidel {

/// One option of a program: `--name` alone, or with a value.
struct option_spec {
  const char *name;  // without the dashes
  bool takes_value;
};

/// The one line of a usage error, without the program's name in front.
class usage_message {
 public:
  /// Composes the message as printf does; a message longer than the buffer is cut.
  void set(const char *format, ...)  // NOLINT(cert-dcl50-cpp): checked as printf is
      __attribute__((format(printf, 2, 3)));
  [[nodiscard]] const char *c_str() const { return text_.data(); }
  [[nodiscard]] bool empty() const { return text_[0] == '\0'; }

 private:
  std::array<char, 256> text_{};
};

/// An argument as a usage message shows it: quoted, escaped (it may hold any byte, a message is
/// one line), and cut with "..." where it is long.
class quoted_argument {
 public:
  explicit quoted_argument(std::string_view text);
  [[nodiscard]] const char *c_str() const { return text_.data(); }

 private:
  std::array<char, 96> text_{};
};

/// The whole of `text` as a decimal number from `low` to `high`: no sign, blank or base prefix.
std::optional<int> parse_count(std::string_view text, int low, int high);

class option_reader {
 public:
  static constexpr std::size_t max_options = 16;
  enum class step { option, operands, usage_error };

  /// Reads the options of `argv` by `options` (at most max_options, which must outlive the
  /// reader). getopt_long may reorder argv, so that the operands come last.
  option_reader(int argc, char **argv, std::span<const option_spec> options);
  option_reader(const option_reader &) = delete;
  option_reader &operator=(const option_reader &) = delete;

  /// The next option, then `operands` once there is none left; `usage_error` with message()
  /// set for an unknown option, one given twice, a missing value or a value where none goes.
  step next();
  /// The option that next() found: its place in `options`, and its value (nullptr when the
  /// option takes none).
  [[nodiscard]] std::size_t index() const { return index_; }
  [[nodiscard]] std::string_view name() const { return options_[index_].name; }
  [[nodiscard]] const char *value() const { return value_; }
  /// The arguments after the options, once next() returned `operands`.
  [[nodiscard]] std::span<char *const> operands() const;
  [[nodiscard]] const usage_message &message() const { return message_; }

 private:
  int argc_;
  char **argv_;
  std::span<const option_spec> options_;
  std::array<bool, max_options> seen_{};
  std::size_t index_ = 0;
  const char *value_ = nullptr;
  usage_message message_;
};

/// What a command line asks of its program, once its options are read.
enum class option_request { run, help, version, usage_error };

/// Reads every option of `reader`. The options named "help" and "version" are answered only
/// once the whole line reads well, whatever else it holds; every other one goes to
/// `take(index, value)`, which returns false, with `error` set, when its value does not fit.
template <class Take>
option_request read_all_options(option_reader &reader, usage_message &error, Take &&take) {
  bool help = false;
  bool show_version = false;
  for (;;) {
    switch (reader.next()) {
      case option_reader::step::usage_error:
        error = reader.message();
        return option_request::usage_error;
      case option_reader::step::operands:
        if (help) return option_request::help;
        return show_version ? option_request::version : option_request::run;
      case option_reader::step::option:
        break;
    }
    if (reader.name() == "help") {
      help = true;
    } else if (reader.name() == "version") {
      show_version = true;
    } else if (!take(reader.index(), reader.value())) {
      return option_request::usage_error;
    }
  }
}

/// Shows a usage error on standard error, after what standard output already holds:
/// "PROGRAM: MESSAGE" and a line that points to PROGRAM --help.
void print_usage_error(const char *program, const usage_message &message);

}  // namespace korvidel
