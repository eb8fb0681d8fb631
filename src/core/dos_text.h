// What the reader and its fast path both take from MS-DOS text: the byte that ends a file and
// how much of a line one read takes.
#pragma once

#include <cstddef>

namespace korvidel {

// One read takes at most this many characters, the line feed among them.
inline constexpr std::size_t max_line_read = 255;
inline constexpr std::size_t line_capacity = max_line_read + 1;

inline constexpr char ctrl_z = '\x1a';

}  // namespace korvidel
