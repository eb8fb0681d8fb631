// The fast path on a processor without the vectors of skip_lines_x86.cpp: its portable twin,
// a byte at a time. CMake chooses this file or that one.
#include "core/skip_lines.h"

namespace korvidel {

skip_width available_width(skip_width /*limit*/) { return skip_width::bytes; }

skip_stop skip_lines(std::span<const char> bytes, std::size_t &at, const line_field &want,
                     std::size_t &passed, skip_width /*width*/, judging & /*judged*/) {
  return skip_lines_bytes(bytes, at, want, passed);
}

std::size_t count_crs(const char *p, std::size_t n, skip_width /*width*/) {
  std::size_t i = 0;
  while (i < n && p[i] == '\r') ++i;
  return i;
}

}  // namespace korvidel
