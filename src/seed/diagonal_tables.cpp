// Set-up and reset of the per-diagonal tables; the live table's growth.
#include "seed/diagonal_tables.h"

namespace lumo {

// Prepares the tables for testing a hit's neighbouring diagonals in vector lanes. This needs one
// lane for each of the 2 * delta + 1 diagonals, so it holds for delta up to 7; a wider window
// returns early and leaves the lane tables as they were.
void NeighbourRule::set(int64_t window_rho, int64_t window_delta, const int64_t* delta_shift) {
  rho = window_rho;
  delta = window_delta;
  shift = delta_shift;
  vector_test = 2 * delta + 1 <= 16;
  if (!vector_test) return;
  int32_t bonus[16] = {};
  // Lanes up to delta get no bonus, later ones 2 for each step past it: delta 2 gives 0, 0, 0, 2,
  // 4, and lane_mask 31 keeps just those five lanes.
  for (int64_t j = 0; j <= 2 * delta; ++j) bonus[j] = static_cast<int32_t>(2 * std::max<int64_t>(0, j - delta));
  for (int v = 0; v < 4; ++v) lane_bonus[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bonus + 4 * v));
  lane_mask = static_cast<int>((1u << (2 * delta + 1)) - 1);
  for (int r = 0; r < 32; ++r) {
    for (int j = 0; j < 32; ++j) block_bonus[r][j] = 2 * std::max(0, j - r);
  }
}

void PlainDiagonals::start(const NeighbourRule& rule, std::size_t slots, bool general) {
  rule_ = rule;
  // Works as a bit mask only when slots is a power of two.
  mask_ = static_cast<int64_t>(slots) - 1;
  checked_assign(pos_, slots, DiagSlot{-1, 0}, "last_tuple_pos_with_diag", "errmessage()");
  checked_assign(ptr_, slots, static_cast<Tuple*>(nullptr), "last_tuple_ptr_with_diag", "errmessage()");
  if (general) touched_.start();
}

void PlainDiagonals::clear() {
  // After an overflow the whole table is refilled; otherwise only the slots of the listed
  // diagonals are. Pointers in ptr_ outlive the reset, so pos_ alone tells that a slot is empty.
  if (touched_.overflowed()) {
    std::fill(pos_.begin(), pos_.end(), DiagSlot{-1, 0});
  } else {
    for (int64_t i = touched_.count - 1; i >= 0; --i)
      pos_[slot_of(touched_.diagonals[static_cast<std::size_t>(i)])] = DiagSlot{-1, 0};
  }
  touched_.count = 0;
}

void PackedDiagonals::start(const NeighbourRule& rule, std::size_t slots, bool general) {
  rule_ = rule;
  mask_ = static_cast<int64_t>(slots) - 1;
  if (!cells_.allocate(slots + padding, false)) allocation_error("last_tuple_pos_with_diag", "errmessage()");
  std::fill(cells_.data(), cells_.data() + slots + padding, packed_empty);
  if (!refs_.allocate(slots, true)) allocation_error("last_tuple_ptr_with_diag", "errmessage()");
  if (general) touched_.start();
}

void PackedDiagonals::clear() {
  if (touched_.overflowed()) {
    // Covers the mask_ + 1 slots but not the padding behind them, which keeps the empty value
    // written by start.
    std::fill(cells_.data(), cells_.data() + mask_ + 1, packed_empty);
  } else {
    for (int64_t i = touched_.count - 1; i >= 0; --i)
      cells_.data()[slot_of(touched_.diagonals[static_cast<std::size_t>(i)])] = packed_empty;
  }
  touched_.count = 0;
}

void LiveTable::start(std::size_t slots, int64_t initial_blocks, int64_t narrow_blocks) {
  // Page entries are read only while their page is marked: no empty value.
  narrow_blocks_ = narrow_blocks;
  wide_ = initial_blocks > narrow_blocks;
  if (wide_) {
    checked_assign(pages32_, slots / 16, int32_t{0}, "last_tuple_pos_with_diag", "errmessage()");
  } else {
    checked_assign(pages16_, slots / 16, uint16_t{0}, "last_tuple_pos_with_diag", "errmessage()");
  }
  // One bit per page of 16 slots; with 512 slots, 32 / 64 rounds down to 0, hence the minimum of
  // one word.
  checked_assign(present_, std::max<std::size_t>(1, slots / 16 / 64), uint64_t{0}, "last_tuple_pos_with_diag",
                 "errmessage()");
  page_mask_ = static_cast<int64_t>(slots / 16) - 1;
  // Emptied first so that grow fills every block with the empty value, not just those beyond the
  // old size.
  blocks_.clear();
  grow(std::max<int64_t>(1, initial_blocks));
  next_ = 0;
  steps_ = 0;
  cleared_ = 0;
  oldest_ = INT32_MIN;
  sweep_ = 0;
  swept_ = 0;
}

void LiveTable::clear() {
  const auto n = static_cast<int64_t>(meta_.size());
  const int64_t advanced = steps_ - cleared_;
  // Cells too: the next chunk's ends start again from 0.
  if (advanced >= n) {
    std::fill(meta_.begin(), meta_.end(), BlockMeta{});
    std::fill(present_.begin(), present_.end(), uint64_t{0});
    std::fill(blocks_.begin(), blocks_.end(), empty_block());
  } else {
    // Walks back over the blocks the ring has passed since the last clear: with n = 8, next_ = 2
    // and advanced = 4 it resets 1, 0, 7 and 6. The page must be unmarked before the reset wipes
    // its tag.
    for (int64_t k = 1; k <= advanced; ++k) {
      const auto i = static_cast<std::size_t>((next_ - k + n) % n);
      BlockMeta& m = meta_[i];
      if (m.tag >= 0) unmark(m.tag);
      m = BlockMeta{};
      blocks_[i] = empty_block();
    }
  }
  cleared_ = steps_;
  oldest_ = INT32_MIN;
  sweep_ = next_;
  swept_ = steps_;
}

// More blocks, the new ones free; indices and pages stay valid.
void LiveTable::grow(int64_t blocks) {
  const auto n = static_cast<std::size_t>(blocks);
  if (blocks > INT32_MAX) allocation_error("last_tuple_pos_with_diag", "errmessage()");
  // Block numbers beyond the narrow limit need 32-bit page entries, so the existing ones are
  // copied over before the ring grows.
  if (!wide_ && blocks > narrow_blocks_) {
    checked_assign(pages32_, pages16_.size(), int32_t{0}, "last_tuple_pos_with_diag", "errmessage()");
    std::copy(pages16_.begin(), pages16_.end(), pages32_.begin());
    BigVector<uint16_t>().swap(pages16_);
    wide_ = true;
  }
  checked_resize(blocks_, n, empty_block(), "last_tuple_pos_with_diag", "errmessage()");
  checked_resize(refs_, n * 16, "last_tuple_ptr_with_diag", "errmessage()");
  checked_resize(meta_, n, "last_tuple_pos_with_diag", "errmessage()");
  checked_resize(born_, n, "last_tuple_pos_with_diag", "errmessage()");
  ring_size_ = blocks;
}

// The ring's next block is live: the next dead or free one in ring order,
// or the first of new blocks when live ones crowd the ring.
int64_t LiveTable::skip_live() {
  // Looks at up to 15 further blocks before giving up, which bounds the search; each one passed
  // counts as a step, so clear will cover it.
  for (int64_t tries = 1; tries < 16; ++tries) {
    next_ = next_ + 1 == ring_size_ ? 0 : next_ + 1;
    steps_ += 1;
    const BlockMeta& m = meta_[static_cast<std::size_t>(next_)];
    if (m.tag < 0 || m.newest < oldest_) return next_;
  }
  // The old blocks are left to the ring; a clear now clears them all.
  next_ = ring_size_;
  grow(2 * ring_size_);
  // Uses the doubled size, so clear sees at least a full ring of steps and resets everything: at
  // step 100, growing from 8 to 16 gives 84. Walking back from the new next_ could miss used
  // blocks.
  cleared_ = steps_ - ring_size_;
  sweep_ = next_;
  swept_ = steps_;
  return next_;
}

}  // namespace lumo
