// What both fuzz targets share: a check that aborts with a message, and the unit tests' byte
// source handing out the command file as the input chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_source.h"

namespace fuzz {

using korvidel::ctrl_z;
using korvidel::test::no_error;

inline void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// The sizes of the pieces that `choice` makes of a file of `size` bytes: one read, single
// bytes, or pieces of random sizes up to 16 or up to 600.
inline std::vector<std::size_t> pieces_of(std::uint8_t choice, std::size_t size) {
  const unsigned mode = choice & 3U;
  if (mode == 0) return {size + 1};
  if (mode == 1) return {1};
  std::uint32_t state = choice >> 2U;
  std::vector<std::size_t> pieces(257);
  for (std::size_t &piece : pieces) {
    state = state * 1103515245U + 12345U;
    const std::uint32_t r = state >> 8U;
    piece = 1 + r % (mode == 2 ? 16 : 600);
  }
  return pieces;
}

// The command file handed out as `choice` says, failing at `error_at`; a read that misuses it
// aborts. Past `trusted` bytes handed out, the bytes are not confirmed, once, as those of a
// command file that has changed.
class fuzz_source final : public korvidel::byte_source {
 public:
  fuzz_source(std::string_view bytes, std::uint8_t choice, std::size_t error_at,
              std::size_t trusted = no_error)
      : source_(std::string(bytes), pieces_of(choice, bytes.size()), error_at), trusted_(trusted) {}

  long read(std::span<char> into) override {
    const long got = source_.read(into);
    require(source_.misuse() == nullptr, source_.misuse());
    return got;
  }
  bool confirm() override {
    if (source_.handed_out() <= trusted_ || refused_) return true;
    refused_ = true;
    return false;
  }

 private:
  korvidel::test::memory_source source_;
  std::size_t trusted_;
  bool refused_ = false;
};

// Where a read fails: byte `b` of the input at or above 0x80 chooses a place in `size` bytes.
inline std::size_t error_place(std::uint8_t b, std::size_t size) {
  return b < 0x80 ? no_error : size * (b - 0x80U) / 0x7fU;
}

}  // namespace fuzz
