// Minus infinity of the dynamic programming of the extensions, the bridges
// and the traceback: below every real score, so that a cell reached only
// through it never wins, yet small enough in size that adding gap costs and
// pair scores to it never overflows.
#pragma once
#include <cstdint>

namespace lumo {

inline constexpr int64_t dp_minus_infinity = -1056964608;

}  // namespace lumo
