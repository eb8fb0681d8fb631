// The C library has probed the processor before main (and honours glibc.cpu.hwcaps, so that
// an administrator can turn a width off). Asking the processor again would cost a CPUID for
// each feature, and in a virtual machine each of them is a trap to the host: tens of
// microseconds of every start-up.
#include <sys/platform/x86.h>

#include "core/vector_units.h"

namespace korvidel {

vector_units usable_vector_units() {
  return {.avx2 = CPU_FEATURE_ACTIVE(AVX2) != 0,
          .avx512bw_popcnt = CPU_FEATURE_ACTIVE(AVX512BW) != 0 && CPU_FEATURE_ACTIVE(POPCNT) != 0};
}

}  // namespace korvidel
