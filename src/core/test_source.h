// The in-memory byte source of the unit tests and the fuzzers: a command file held in memory,
// handed out in pieces of the sizes a test chooses, failing where it says, as a disk, a pipe or
// a failing share would, and watching how the reader calls it.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/reader.h"

namespace korvidel::test {

inline constexpr std::size_t no_error = std::string::npos;

// Hands out `bytes` in pieces whose sizes cycle through `pieces`, and fails once `error_at`
// bytes have been handed out; counts what it handed out.
class memory_source final : public byte_source {
 public:
  memory_source(std::string bytes, std::vector<std::size_t> pieces, std::size_t error_at = no_error)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)), error_at_(error_at) {}
  memory_source(std::string bytes, std::size_t piece, std::size_t error_at = no_error)
      : memory_source(std::move(bytes), std::vector<std::size_t>{piece}, error_at) {}

  long read(std::span<char> into) override {
    if (into.empty()) misuse_ = "a read with no room would look like the end of the file";
    if (ctrl_z_handed_out_) misuse_ = "read on after a Ctrl-Z";
    if (finished_) misuse_ = "read on after the end or an error";
    if (pos_ == error_at_) {
      finished_ = true;
      return -1;
    }
    const std::size_t limit = std::min(bytes_.size(), error_at_);
    const std::size_t piece = pieces_[calls_++ % pieces_.size()];
    const std::size_t n = std::min({into.size(), piece, limit - pos_});
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    if (n == 0) finished_ = true;
    if (std::memchr(into.data(), ctrl_z, n) != nullptr) ctrl_z_handed_out_ = true;
    return static_cast<long>(n);
  }
  [[nodiscard]] std::size_t handed_out() const { return pos_; }
  /// How the reader misused the source, or nullptr.
  [[nodiscard]] const char *misuse() const { return misuse_; }

 private:
  std::string bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t error_at_;
  std::size_t pos_ = 0;
  std::size_t calls_ = 0;
  bool ctrl_z_handed_out_ = false;
  bool finished_ = false;
  const char *misuse_ = nullptr;
};

}  // namespace korvidel::test
