// The pext gather of the rolling keys and the choice of a gather for the
// processor.
#include "seed/key_gather.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>

#include "seed/rolling_key.h"

namespace lumo {

__attribute__((target("bmi2"))) void RollingKeys::code_keys_pext(int64_t n, int64_t* keys, int64_t stride) {
  code_keys_with<false>(n, keys, stride,
                        [](const Gather& g, const Cells& cells, int64_t windows, bool clean, int64_t* out)
                            __attribute__((target("bmi2"))) {
    const uint64_t key_bits = g.pext_mask, excluded = g.excluded_mask;
    // Below 64 key bits no key has its top bit set: without excluded
    // symbols every window has its key.
    if (clean && key_bits != ~uint64_t{0}) {
      for (int64_t i = 0; i < windows; ++i) out[i] = static_cast<int64_t>(_pext_u64(cells.two[i], key_bits));
      return;
    }
    for (int64_t i = 0; i < windows; ++i) {
      const int64_t k = static_cast<int64_t>(_pext_u64(cells.two[i], key_bits));
      out[i] = (cells.excluded[i] & excluded) || k < 0 ? int64_t{-1} : k;
    }
  });
  // The one-bit register, left behind above, from the low bit of each cell
  // (the 32 cells that gathers read).
  regs_.one = _pext_u64(regs_.two, 0x5555555555555555);
}

bool key_gather_available(KeyGather gather) {
  if (gather == KeyGather::portable) return true;
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2");
}

bool pext_is_microcoded(const char* vendor, uint32_t signature) {
  if (std::memcmp(vendor, "AuthenticAMD", 12) != 0 && std::memcmp(vendor, "HygonGenuine", 12) != 0) return false;
  // The family: the base family, plus the extended family when the base one is 0Fh.
  uint32_t family = (signature >> 8) & 0xF;
  if (family == 0xF) family += (signature >> 20) & 0xFF;
  return family < 0x19;
}

KeyGather choose_key_gather() {
  if (!key_gather_available(KeyGather::pext)) return KeyGather::portable;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return KeyGather::portable;
  char vendor[12];
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return KeyGather::portable;
  return pext_is_microcoded(vendor, eax) ? KeyGather::portable : KeyGather::pext;
}

}  // namespace lumo
