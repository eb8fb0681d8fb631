#include <algorithm>

#include "datematch.h"

namespace korvidel {

num_text num_to_str(int value, int width) {
  width = std::clamp(width, 0, max_num_width);

  // Digits are produced last first, so the text is built from its right end; whatever does not
  // fit into `width` is simply never written, and the rest stays "0".
  num_text out;
  std::fill_n(out.chars.begin(), width, '0');
  out.size = static_cast<std::size_t>(width);

  const bool negative = value < 0;
  auto magnitude = static_cast<unsigned>(value);
  if (negative) magnitude = 0U - magnitude;

  int at = width;
  do {
    if (at == 0) return out;
    out.chars[static_cast<std::size_t>(--at)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative && at > 0) out.chars[static_cast<std::size_t>(--at)] = '-';
  return out;
}

}  // namespace korvidel
