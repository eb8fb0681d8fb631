// Which of the x86-64 vector extensions that the reader's fast path uses this processor and
// its operating system let a program run. The C library asked differs by platform
// (system/vector_units_glibc.cpp, system/vector_units_builtin.cpp).
#pragma once

namespace korvidel {

struct vector_units {
  bool avx2 = false;
  bool avx512bw_popcnt = false;
};

vector_units usable_vector_units();

}  // namespace korvidel
