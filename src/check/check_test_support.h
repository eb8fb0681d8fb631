// What the unit tests of korvidel-check share: a command file in memory, handed out in pieces,
// a report kept in a string, and readable findings.
#pragma once

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>

#include "check.h"

namespace korvidel::check {

// For readable failures.
inline std::ostream &operator<<(std::ostream &os, const finding &f) {
  return os << f.line << (f.level == severity::error ? ": error: " : ": warning: ") << f.text;
}

}  // namespace korvidel::check

namespace check_test {

using namespace korvidel;
using namespace korvidel::check;

inline constexpr civil_date christmas{2026, 12, 25};
// The reader's chunk: a read of a file hands out this much at most.
inline constexpr std::size_t chunk = std::size_t{64} * 1024;
inline constexpr std::size_t no_error = std::string::npos;

inline finding error(line_number line, std::string text) {
  return {line, severity::error, std::move(text)};
}
inline finding warning(line_number line, std::string text) {
  return {line, severity::warning, std::move(text)};
}

inline std::string xs(std::size_t n) { return std::string(n, 'x'); }

// Hands out `bytes` in pieces of at most `piece` bytes, and fails once `error_at` bytes have
// been handed out; counts what it handed out.
class memory_source final : public byte_source {
 public:
  memory_source(std::string bytes, std::size_t piece, std::size_t error_at = no_error)
      : bytes_(std::move(bytes)), piece_(piece), error_at_(error_at) {}

  long read(char *into, std::size_t capacity) override {
    if (pos_ == error_at_) return -1;
    const std::size_t limit = std::min(bytes_.size(), error_at_);
    const std::size_t n = std::min({capacity, piece_, limit - pos_});
    std::memcpy(into, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  [[nodiscard]] std::size_t handed_out() const { return pos_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t error_at_;
  std::size_t pos_ = 0;
};

class string_output final : public output {
 public:
  void write(std::string_view text) override { text_ += text; }
  [[nodiscard]] const std::string &text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace check_test
