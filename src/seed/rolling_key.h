// Incremental seed keys of consecutive windows: the same keys as seed_key,
// gathered from rolling registers instead of re-reading every span.
#pragma once
#include <algorithm>
#include <cstdint>

#include "seed/key_gather.h"
#include "seed/seed_set.h"
#include "sequence/alphabet.h"

namespace lumo {

// Registers over the last `reach` positions (reach = the longest span of the
// seeds given, at most 32): two bits per position (nucleotide_bits), the
// purine/pyrimidine bit per position, and one exclusion bit per position.
// The window starting at the current position p has its position p + j at
// cell reach - 1 - j. The portable gather takes a run of consecutive '#' (or
// '@') pattern positions with one shift and one mask of the two-bit (or
// one-bit) register; the pext gather takes the whole key from the two-bit
// register in one instruction (both bits of a '#' cell, the low bit of an
// '@' cell, later positions in the lower key bits). code_keys codes a block
// of positions at a time, by the gather that the search context chose.
class RollingKeys {
 public:
  static constexpr int64_t max_reach = 32;

  // Prepares the gather of the seeds `seeds[0 .. count)`; usable() tells
  // whether their spans fit the registers (otherwise call seed_key). The pext
  // gather serves code_keys when asked for and the processor has it.
  void setup(const SeedSet& set, KeyGather gather, const int64_t* seeds, int64_t count) {
    gather_ = gather == KeyGather::pext && key_gather_available(gather) ? gather : KeyGather::portable;
    count_ = count;
    reach_ = 0;
    for (int c = 0; c < 256; ++c) {
      cell_code_[c] = static_cast<uint8_t>(nucleotide_bits[c & 31] | set.excluded[c & 31] << 2);
    }
    for (int64_t i = 0; i < count; ++i) {
      if (set.span[seeds[i]] > reach_) reach_ = set.span[seeds[i]];
    }
    usable_ = reach_ <= max_reach && count <= max_seeds;
    if (!usable_) return;
    for (int64_t i = 0; i < count; ++i) build_gather(gathers_[i], set.pattern[seeds[i]]);
  }
  bool usable() const { return usable_; }
  KeyGather gather() const { return gather_; }

  // Starts the windows of seq[0 .. len): the current position becomes 0.
  void start(const uint8_t* seq, int64_t len) {
    seq_ = seq;
    len_ = len;
    regs_ = Registers{};
    next_ = 0;
    for (int64_t i = 0; i + 1 < reach_; ++i) push(regs_, next_);
  }

  // Moves the registers onto the window starting at the next position
  // (call once before the keys of each position, starting with position 0).
  inline void advance() { push(regs_, next_); }

  // Key of seed `i` (index into the seeds given to setup) for the window at
  // the current position, by the portable gather; false when the window has
  // an excluded symbol. The window must lie inside the sequence.
  inline bool key(int64_t i, int64_t* key) const {
    const int64_t k = portable_key(regs_, gathers_[i]);
    if (k < 0) return false;
    *key = k;
    return true;
  }

  // Advances over the next n positions and codes the key of every seed for
  // each, by the gather of setup: keys[s * stride + i] for seed s at the
  // i-th position, -1 where the window has no key or runs past the end.
  void code_keys(int64_t n, int64_t* keys, int64_t stride) {
    if (gather_ == KeyGather::pext) {
      code_keys_pext(n, keys, stride);
    } else {
      code_keys_with<true>(n, keys, stride,
                           [](const Gather& g, const Cells& cells, int64_t windows, bool, int64_t* out) {
                             for (int64_t i = 0; i < windows; ++i) {
                               out[i] = portable_key({cells.two[i], cells.one[i], cells.excluded[i]}, g);
                             }
                           });
    }
  }

 private:
  struct Run {
    uint64_t mask;
    uint8_t shift;
    uint8_t out;
  };
  struct Gather {
    uint64_t excluded_mask = 0;
    uint64_t pext_mask = 0;  // the key bits of the two-bit register
    int64_t span = 0;
    int two_runs = 0;  // runs[0 .. two_runs) read the two-bit register
    int one_runs = 0;  // then the runs that read the one-bit register
    Run runs[max_reach];
  };

  struct Registers {
    uint64_t two = 0, one = 0, excluded = 0;
  };

  static uint64_t low_bits(int64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

  // Positions beyond the end enter as zero cells: no window of a key reaches them.
  inline void push(Registers& r, int64_t& next) const {
    push_cell(r, next < len_ ? cell_code_[seq_[next]] : 0);
    ++next;
  }
  // Enters one position: nucleotide bits and exclusion bit in cell_code_ form.
  template <bool one_bits = true>
  static inline void push_cell(Registers& r, uint64_t cell) {
    r.two = (r.two << 2) | (cell & 3);
    if constexpr (one_bits) r.one = (r.one << 1) | (cell & 1);
    r.excluded = (r.excluded << 1) | (cell >> 2);
  }

  // The key of `g` in the registers, -1 when there is none (an excluded
  // symbol, or a 64-bit key with its top bit set).
  static inline int64_t portable_key(const Registers& regs, const Gather& g) {
    if (regs.excluded & g.excluded_mask) return -1;
    uint64_t k = 0;
    for (int r = 0; r < g.two_runs; ++r) {
      const Run& run = g.runs[r];
      k |= ((regs.two >> run.shift) & run.mask) << run.out;
    }
    for (int r = g.two_runs; r < g.two_runs + g.one_runs; ++r) {
      const Run& run = g.runs[r];
      k |= ((regs.one >> run.shift) & run.mask) << run.out;
    }
    const int64_t signed_key = static_cast<int64_t>(k);
    return signed_key < 0 ? -1 : signed_key;
  }

  // The registers of the windows of a piece of code_keys (no initialisers:
  // code_keys keeps one on its stack and fills what it reads).
  static constexpr int64_t piece = 64;
  struct Cells {
    uint64_t two[piece], one[piece], excluded[piece];
  };

  // The loop of code_keys: the registers of up to `piece` windows (the one-bit
  // register only with `one_bits`), then the keys of each seed over them:
  // `key_windows(g, cells, windows, clean, out)` codes gather g's keys of
  // windows [0, windows) into out; `clean`: no window has an excluded symbol.
  // Always inlined, so that the pext gather's caller, compiled for BMI2,
  // inlines its key loop too.
  template <bool one_bits, class KeyWindows>
  [[gnu::always_inline]] inline void code_keys_with(int64_t n, int64_t* keys, int64_t stride,
                                                    KeyWindows key_windows) {
    Cells cells;
    Registers regs = regs_;
    int64_t next = next_;
    // The window of the position entered last starts trail - 1 positions
    // before it: start entered reach - 1 positions, each window one more.
    const int64_t trail = reach_ > 0 ? reach_ : 1;
    for (int64_t done = 0; done < n; done += piece) {
      const int64_t m = std::min(piece, n - done);
      const int64_t first = next + 1 - trail;  // the position of the piece's first window
      // Positions of the sequence, then zero cells past its end.
      const int64_t entering = std::clamp<int64_t>(len_ - next, 0, m);
      uint64_t excluded = 0;
      for (int64_t i = 0; i < m; ++i) {
        push_cell<one_bits>(regs, i < entering ? cell_code_[seq_[next + i]] : 0);
        cells.two[i] = regs.two;
        if constexpr (one_bits) cells.one[i] = regs.one;
        cells.excluded[i] = regs.excluded;
        excluded |= regs.excluded;
      }
      const bool clean = (excluded & low_bits(reach_)) == 0;
      next += m;
      for (int64_t s = 0; s < count_; ++s) {
        const Gather& g = gathers_[s];
        int64_t* out = keys + s * stride + done;
        // The windows from `inside` on run past the end.
        const int64_t inside = std::clamp<int64_t>(len_ - g.span + 1 - first, 0, m);
        key_windows(g, cells, inside, clean, out);
        for (int64_t i = inside; i < m; ++i) out[i] = -1;
      }
    }
    regs_ = regs;
    next_ = next;
  }

  // code_keys by pext (key_gather.cpp, compiled for BMI2).
  __attribute__((target("bmi2"))) void code_keys_pext(int64_t n, int64_t* keys, int64_t stride);

  void build_gather(Gather& g, const std::string& pattern) {
    const int64_t span = static_cast<int64_t>(pattern.size());
    g.span = span;
    g.excluded_mask = low_bits(span) << (reach_ - span);
    g.pext_mask = 0;
    for (int64_t j = 0; j < span; ++j) {
      const uint64_t cell_bits = pattern[j] == '#' ? 3 : pattern[j] == '@' ? 1 : 0;
      g.pext_mask |= cell_bits << (2 * (reach_ - 1 - j));
    }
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
  int64_t reach_ = 0;
  int64_t count_ = 0;
  bool usable_ = false;
  KeyGather gather_ = KeyGather::portable;
  Registers regs_;
  int64_t next_ = 0;  // the next position to enter the registers
  Gather gathers_[max_seeds];
  uint8_t cell_code_[256] = {};  // by symbol byte: nucleotide bits, and 4 when excluded
};

}  // namespace lumo
