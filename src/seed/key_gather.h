// How seed keys are gathered from the rolling registers (seed/rolling_key.h):
// the portable shift-and-mask runs, or one BMI2 pext per key. Both give the
// same keys; the search context holds the one chosen for the processor.
#pragma once
#include <cstdint>

namespace lumo {

enum class KeyGather : uint8_t { portable, pext };

// Whether this processor can run `gather` (the portable one always).
bool key_gather_available(KeyGather gather);

// Whether the processor with this cpuid vendor string (12 characters) and
// leaf-1 signature (eax) runs pext in microcode: AMD and Hygon families
// before 19h (Zen 3), where pext takes tens to hundreds of cycles, growing
// with the set bits of its mask, and loses to the portable runs.
bool pext_is_microcoded(const char* vendor, uint32_t signature);

// The gather for this processor: pext when it has BMI2 and runs pext in
// hardware, else portable. Called once when the search context is built.
KeyGather choose_key_gather();

}  // namespace lumo
