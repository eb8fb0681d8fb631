// What both fuzz targets share: a check that aborts with a message, and a byte source that
// hands out the command file as the input chooses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "core/reader.h"

namespace fuzz {

using korvidel::byte_source;
using korvidel::ctrl_z;

constexpr std::size_t no_error = static_cast<std::size_t>(-1);

inline void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Hands out the command file in pieces chosen by the input, fails where the input says, and
// watches how the reader calls it.
class fuzz_source final : public byte_source {
 public:
  fuzz_source(std::string_view bytes, std::uint8_t pieces, std::size_t error_at)
      : bytes_(bytes), mode_(pieces & 3U), state_(pieces >> 2U), error_at_(error_at) {}

  long read(std::span<char> into) override {
    require(!into.empty(), "a read with no room would look like the end of the file");
    require(!ctrl_z_handed_out_, "read on after a Ctrl-Z");
    require(!finished_, "read on after the end or an error");
    if (pos_ == error_at_) {
      finished_ = true;
      return -1;
    }
    const std::size_t limit = error_at_ == no_error ? bytes_.size() : error_at_;
    std::size_t n = std::min(into.size(), limit - pos_);
    n = std::min(n, next_piece());
    std::memcpy(into.data(), bytes_.data() + pos_, n);
    pos_ += n;
    if (n == 0) finished_ = true;
    if (std::memchr(into.data(), ctrl_z, n) != nullptr) ctrl_z_handed_out_ = true;
    return static_cast<long>(n);
  }

 private:
  std::size_t next_piece() {
    state_ = state_ * 1103515245U + 12345U;
    const std::uint32_t r = state_ >> 8U;
    switch (mode_) {
      case 0:
        return bytes_.size();
      case 1:
        return 1;
      case 2:
        return 1 + r % 16;
      default:
        return 1 + r % 600;
    }
  }

  std::string_view bytes_;
  unsigned mode_;
  std::uint32_t state_;
  std::size_t error_at_;
  std::size_t pos_ = 0;
  bool ctrl_z_handed_out_ = false;
  bool finished_ = false;
};

// Where a read fails: byte `b` of the input at or above 0x80 chooses a place in `size` bytes.
inline std::size_t error_place(std::uint8_t b, std::size_t size) {
  return b < 0x80 ? no_error : size * (b - 0x80U) / 0x7fU;
}

}  // namespace fuzz
