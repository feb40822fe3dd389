// Incremental seed keys of consecutive windows: the same keys as seed_key,
// gathered from rolling registers instead of re-reading every span.
#pragma once
#include <cstdint>

#include "seed/seed_set.h"
#include "sequence/alphabet.h"

namespace lumo {

// Registers over the last `reach` positions (reach = the longest span of the
// seeds given, at most 32): two bits per position (nucleotide_bits), the
// purine/pyrimidine bit per position, and one exclusion bit per position.
// The window starting at the current position p has its position p + j at
// cell reach - 1 - j, so a run of consecutive '#' (or '@') pattern positions
// is one shift and one mask of the two-bit (or one-bit) register.
class RollingKeys {
 public:
  static constexpr int64_t max_reach = 32;

  // Prepares the gather of the seeds `seeds[0 .. count)`; usable() tells
  // whether their spans fit the registers (otherwise call seed_key).
  void setup(const SeedSet& set, const int64_t* seeds, int64_t count) {
    count_ = count;
    reach_ = 0;
    excluded_codes_ = set.excluded.data();
    for (int64_t i = 0; i < count; ++i) {
      if (set.span[seeds[i]] > reach_) reach_ = set.span[seeds[i]];
    }
    usable_ = reach_ <= max_reach && count <= max_seeds;
    if (!usable_) return;
    for (int64_t i = 0; i < count; ++i) build_gather(gathers_[i], set.pattern[seeds[i]]);
  }
  bool usable() const { return usable_; }

  // Starts the windows of seq[0 .. len): the current position becomes 0.
  void start(const uint8_t* seq, int64_t len) {
    seq_ = seq;
    len_ = len;
    two_ = one_ = excluded_ = 0;
    next_ = 0;
    for (int64_t i = 0; i + 1 < reach_; ++i) push();
  }

  // Moves the registers onto the window starting at the next position
  // (call once before the keys of each position, starting with position 0).
  inline void advance() { push(); }

  // Key of seed `i` (index into the seeds given to setup) for the window at
  // the current position; false when the window has an excluded symbol.
  // The window must lie inside the sequence.
  inline bool key(int64_t i, int64_t* key) const {
    const Gather& g = gathers_[i];
    if (excluded_ & g.excluded_mask) return false;
    uint64_t k = 0;
    for (int r = 0; r < g.two_runs; ++r) {
      const Run& run = g.runs[r];
      k |= ((two_ >> run.shift) & run.mask) << run.out;
    }
    for (int r = g.two_runs; r < g.two_runs + g.one_runs; ++r) {
      const Run& run = g.runs[r];
      k |= ((one_ >> run.shift) & run.mask) << run.out;
    }
    if (static_cast<int64_t>(k) < 0) return false;
    *key = static_cast<int64_t>(k);
    return true;
  }

 private:
  struct Run {
    uint64_t mask;
    uint8_t shift;
    uint8_t out;
  };
  struct Gather {
    uint64_t excluded_mask = 0;
    int two_runs = 0;  // runs[0 .. two_runs) read the two-bit register
    int one_runs = 0;  // then the runs that read the one-bit register
    Run runs[max_reach];
  };

  static uint64_t low_bits(int64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  // Positions beyond the end enter as zero cells: no window of a key reaches them.
  inline void push() {
    uint64_t bits = 0, bad = 0;
    if (next_ < len_) {
      const uint8_t c = seq_[next_] & 31;
      bits = nucleotide_bits[c];
      bad = excluded_codes_[c];
    }
    ++next_;
    two_ = (two_ << 2) | bits;
    one_ = (one_ << 1) | (bits & 1);
    excluded_ = (excluded_ << 1) | bad;
  }

  void build_gather(Gather& g, const std::string& pattern) {
    const int64_t span = static_cast<int64_t>(pattern.size());
    g.excluded_mask = low_bits(span) << (reach_ - span);
    // Output offset of each pattern position: the key bits of later positions.
    int64_t out[max_reach] = {};
    int64_t acc = 0;
    for (int64_t j = span - 1; j >= 0; --j) {
      out[j] = acc;
      acc += pattern[j] == '#' ? 2 : pattern[j] == '@' ? 1 : 0;
    }
    Run two_runs[max_reach], one_runs[max_reach];
    int nt = 0, no = 0;
    for (int64_t j = 0; j < span;) {
      const char kind = pattern[j];
      int64_t m = 1;
      while (j + m < span && pattern[j + m] == kind) ++m;
      if (kind == '#' || kind == '@') {
        const int64_t cell = reach_ - j - m;  // register cell of the run's last position
        Run run;
        run.out = static_cast<uint8_t>(out[j + m - 1]);
        if (kind == '#') {
          run.shift = static_cast<uint8_t>(2 * cell);
          run.mask = low_bits(2 * m);
          two_runs[nt++] = run;
        } else {
          run.shift = static_cast<uint8_t>(cell);
          run.mask = low_bits(m);
          one_runs[no++] = run;
        }
      }
      j += m;
    }
    g.two_runs = nt;
    g.one_runs = no;
    for (int r = 0; r < nt; ++r) g.runs[r] = two_runs[r];
    for (int r = 0; r < no; ++r) g.runs[nt + r] = one_runs[r];
  }

  const uint8_t* seq_ = nullptr;
  int64_t len_ = 0;
  int64_t next_ = 0;  // next position to enter the registers
  int64_t reach_ = 0;
  int64_t count_ = 0;
  bool usable_ = false;
  uint64_t two_ = 0, one_ = 0, excluded_ = 0;
  Gather gathers_[max_seeds];
  const uint8_t* excluded_codes_ = default_seed_excluded.data();
};

}  // namespace lumo
