// How the scan keeps its per-diagonal state. Every choice gives the same
// tuple lists; a search takes the defaults, tests and benchmarks pick a form
// or tiny sizes on their own search context.
#pragma once
#include <cstdint>

namespace lumo {

// automatic: hit criterion 2 keeps only the live diagonals (ends within rho
// behind the scan) in a small table keyed by the exact diagonal, criterion 1
// the packed direct-mapped cells. plain: one 16-byte slot per diagonal, read
// slot by slot. packed: the packed cells with criterion 2 as well.
enum class DiagonalForm { automatic, plain, packed };

// Which periods of the subject the reader of a scan on two threads filters
// for the hits no other hit comes near: as the pass's thread keeps up with
// it (automatic: while the ring is at least half full when the period is
// chosen), every period, or every other one (tests: the changes between
// the two).
enum class FilteredPeriods { automatic, every, alternate };

struct ScanOptions {
  DiagonalForm form = DiagonalForm::automatic;
  // Blocks of 16 diagonals the live table starts with (it grows when live
  // blocks crowd it); a tiny value exercises growth and reuse.
  int64_t live_initial_blocks = 4096;
  // The most blocks whose indices the live table's page table keeps in 16
  // bits (beyond, it switches to 32-bit entries).
  int64_t live_narrow_blocks = 65536;
  // Records of the first file searched together in one scan of the second:
  // at most this many positions of the group's layout (its records and the
  // gaps between them), each record also charged group_record_positions for
  // its pass records, and at most this many records. A record longer than
  // the budget is searched alone; group_records 0 or 1: every record alone.
  int64_t group_positions = int64_t{2} << 20;
  int64_t group_record_positions = 0;
  int64_t group_records = 128;
  // A scan on two threads hands its hits over in a ring of this many blocks
  // of this many records (hits and position marks); tiny values exercise
  // the waits of both sides.
  int64_t handed_block_hits = 4096;
  int64_t handed_blocks = 64;
  // A pass takes a helper for reading its key lists only while this many
  // helpers are free: the reading is a small part of the scan, and a helper
  // resolving closed lists gains more until the resolution keeps up.
  int64_t handed_least_helpers = 4;
  // With hit criterion 2 the reader of a scan on two threads hands over only
  // the hits that another hit comes near (see IsolatedHits): the others change
  // nothing the scan keeps. Off: every hit is handed over.
  bool skip_isolated_hits = true;
  // Records the reader holds back until no later hit can come near them
  // (a power of two); when they fill up, the oldest is handed over anyway.
  int64_t isolation_window_hits = int64_t{1} << 14;
  // The key lists of a pass's seeds built side by side on its free helpers.
  bool key_lists_on_helpers = true;
  FilteredPeriods filtered_periods = FilteredPeriods::automatic;
  int64_t isolation_period = 4096;  // subject positions
};

}  // namespace lumo
