#include "core/vector_units.h"

#include <gtest/gtest.h>

namespace korvidel {
namespace {

// The C library's record of the processor is read through its own names for the features; a
// wrong name would take a width the processor lacks, or leave one it has unused.
TEST(VectorUnits, AreThoseTheProcessorHas) {
  const vector_units usable = usable_vector_units();
  EXPECT_EQ(usable.avx2, static_cast<bool>(__builtin_cpu_supports("avx2")));
  EXPECT_EQ(usable.avx512bw_popcnt, static_cast<bool>(__builtin_cpu_supports("avx512bw")) &&
                                        static_cast<bool>(__builtin_cpu_supports("popcnt")));
}

}  // namespace
}  // namespace korvidel
