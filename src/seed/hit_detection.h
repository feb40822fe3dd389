// The search loop of one strand pass: hits, tuples, tuple lists and flushes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// General mode: the query against every chunk of the second store.
void Assemble(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* data2,
              int64_t size2, int64_t nbchunks2, const std::vector<std::string>& chunkname2,
              const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
              PassRecord& pass);
// Self mode: one sequence against itself (forward pass of a one-chunk file).
void Assemble_self(const SearchContext& ctx, const uint8_t* seq, int64_t size, PassRecord& pass);
// Reverse self mode: the reverse complement against the forward chunk.
void Assemble_reverse_self(const SearchContext& ctx, const uint8_t* rev, const uint8_t* fwd, int64_t size,
                           PassRecord& pass);

// Resolves and releases the pass's closed tuple lists. Non-final: the lists
// whose tuples all end before scan_position - rho_delta_1, up to the fifth
// open list and never the list that was the tail; final: every list.
void FlushTupleLists(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* chunk,
                     int64_t chunk_size, bool final, PassRecord& pass);
// Prints the progress dots due at `position` of `total` on standard error.
void DisplayProgress(const SearchContext& ctx, int64_t position, int64_t total, PassRecord& pass);

// Test hook: when set, receives every closed tuple list before resolution;
// returning false skips the resolution of that list (it is released as usual).
inline bool (*closed_list_observer)(const TupleList* list, const PassRecord& pass) = nullptr;

// Test hooks choosing the form of the per-diagonal state; all forms give the
// same tuple lists. By default, hit criterion 2 keeps only the live diagonals
// (ends within rho behind the scan) in a small table keyed by the exact
// diagonal, and criterion 1 the packed direct-mapped cells. Plain: one
// 16-byte slot per diagonal, read slot by slot. Packed: the packed cells
// with criterion 2 as well.
inline bool use_plain_diagonal_tables = false;
inline bool use_packed_diagonal_tables = false;
// Test hook: blocks of 16 diagonals the live table starts with (it grows
// when live blocks crowd it); a tiny value exercises growth and reuse.
inline int64_t live_table_initial_blocks = 4096;
// Test hook: the most blocks whose indices the page table keeps in 16 bits
// (beyond, it switches to 32-bit entries).
inline int64_t live_table_narrow_blocks = 65536;

}  // namespace lumo
