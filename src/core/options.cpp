#include "core/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/escape.h"

namespace korvidel {

// A C-style variadic function, for printf-style composition checked by the format attribute.
void usage_message::set(const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  va_list values;
  va_start(values, format);
  // The analyser does not see va_start through the C++ headers' va_list.
  (void)std::vsnprintf(text_.data(), text_.size(), format,  // NOLINT(clang-analyzer-valist.*)
                       values);
  va_end(values);
}

quoted_argument::quoted_argument(std::string_view text) {
  constexpr std::string_view cut = "...";
  // Room for the quotes, the cut mark and the NUL.
  const std::size_t room = text_.size() - 2 - cut.size() - 1;
  std::size_t n = 0;
  text_[n++] = '\'';
  bool whole = true;
  escape_text(text, [&](std::string_view piece) {
    if (!whole) return;
    // An escape is never split: a piece of several bytes is one escape or plain bytes, which
    // may be cut anywhere but inside an escape.
    const bool one_escape = !piece.empty() && piece[0] == '\\' && piece.size() <= 4;
    std::size_t take = piece.size();
    if (n - 1 + take > room) {
      whole = false;
      take = one_escape ? 0 : room - (n - 1);
    }
    std::memcpy(text_.data() + n, piece.data(), take);
    n += take;
  });
  if (!whole) {
    std::memcpy(text_.data() + n, cut.data(), cut.size());
    n += cut.size();
  }
  text_[n++] = '\'';
  text_[n] = '\0';
}

std::optional<int> parse_count(std::string_view text, int low, int high) {
  int n = 0;
  const char *const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, n);
  if (error != std::errc() || stop != end || n < low || n > high) return std::nullopt;
  return n;
}

option_reader::option_reader(int argc, char **argv, std::span<const option_spec> options)
    : argc_(argc), argv_(argv), options_(options.first(std::min(options.size(), max_options))) {
  // 0 starts getopt afresh (glibc and mingw-w64 alike), also after an earlier reader.
  optind = 0;
  opterr = 0;
}

namespace {

// Whether the argument `given` ("--name" or "--name=VALUE") spells `name` whole: getopt_long
// takes a unique abbreviation too, which these programs do not, so that no option's meaning
// changes when another is added.
bool spelt_whole(const char *given, const char *name) {
  const std::string_view arg = given;
  if (!arg.starts_with("--")) return false;
  const std::size_t end = std::min(arg.find('='), arg.size());
  return std::string_view(arg.data() + 2, end - 2) == name;
}

}  // namespace

option_reader::step option_reader::next() {
  std::array<option, max_options + 1> table{};
  for (std::size_t i = 0; i < options_.size(); ++i) {
    table[i] = {options_[i].name, options_[i].takes_value ? required_argument : no_argument,
                nullptr, static_cast<int>(i) + 1};
  }
  // ":" first: a missing value is told apart from an unknown option.
  int found = 0;
  const int got = getopt_long(argc_, argv_, ":", table.data(), &found);
  value_ = nullptr;
  if (got == -1) return step::operands;
  const bool known = optopt > 0 && static_cast<std::size_t>(optopt) <= options_.size();
  const char *const missing = known ? options_[static_cast<std::size_t>(optopt) - 1].name : "";
  // glibc reports a value given to an option that takes none with '?', mingw-w64 with ':'.
  if ((got == ':' || got == '?') && known) {
    message_.set(options_[static_cast<std::size_t>(optopt) - 1].takes_value ? "--%s needs a value"
                                                                            : "--%s takes no value",
                 missing);
    return step::usage_error;
  }
  if (got < 1 || static_cast<std::size_t>(got) > options_.size()) {
    if (optopt > 0) {
      // A short option, of which there are none.
      const std::array<char, 3> dash{'-', static_cast<char>(optopt), '\0'};
      message_.set("unknown option %s", quoted_argument(dash.data()).c_str());
    } else {
      message_.set("unknown option %s", quoted_argument(argv_[optind - 1]).c_str());
    }
    return step::usage_error;
  }
  index_ = static_cast<std::size_t>(got - 1);
  value_ = options_[index_].takes_value ? optarg : nullptr;
  // The option's own argument comes before its value when that was the next argument.
  const bool value_apart = value_ != nullptr && optind >= 2 && value_ == argv_[optind - 1];
  const char *given = argv_[optind - (value_apart ? 2 : 1)];
  if (!spelt_whole(given, options_[index_].name)) {
    message_.set("unknown option %s", quoted_argument(given).c_str());
    return step::usage_error;
  }
  if (seen_[index_]) {
    message_.set("--%s is given twice", options_[index_].name);
    return step::usage_error;
  }
  seen_[index_] = true;
  return step::option;
}

std::span<char *const> option_reader::operands() const {
  const int first = std::min(optind, argc_);
  return {argv_ + first, static_cast<std::size_t>(argc_ - first)};
}

void print_usage_error(const char *program, const usage_message &message) {
  (void)std::fflush(stdout);
  (void)std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, message.c_str(), program);
}

}  // namespace korvidel
