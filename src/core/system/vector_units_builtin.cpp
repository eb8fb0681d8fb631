// Where the C library does not say what it has probed, the compiler's own probe does, once,
// before main.
#include "core/vector_units.h"

namespace korvidel {

// The casts because the probe answers in an int with one compiler and a bool with another.
vector_units usable_vector_units() {
  return {.avx2 = static_cast<bool>(__builtin_cpu_supports("avx2")),
          .avx512bw_popcnt = static_cast<bool>(__builtin_cpu_supports("avx512bw")) &&
                             static_cast<bool>(__builtin_cpu_supports("popcnt"))};
}

}  // namespace korvidel
