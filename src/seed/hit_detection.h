// The scan of one strand pass: every seed hit of the subject, chained into
// tuples and tuple lists, the closed lists flushed into resolution as it goes.
// The form of the per-diagonal state follows ctx.scan (seed/scan_options.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "seed/key_list.h"
#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// General mode: the query against every chunk of the second store.
void scan_pass(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* data2,
               int64_t size2, int64_t nbchunks2, const std::vector<std::string>& chunkname2,
               const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
               PassRecord& pass);
// Group mode: several queries indexed together (their bases are set here)
// and every chunk of the second store scanned once for all of them. Each
// query's pass gets the tuple lists that scan_pass gives it alone, closed at
// the same flush points and handed to its resolve_list in the same order;
// while its lists are resolved it holds the tuple pools and workspace of
// `shared`, which the group's tuples come from and its times go to. Hit
// criterion 2 only; no progress dots. The queries' passes start with an
// empty head list or none.
void scan_group_pass(const SearchContext& ctx, const std::vector<GroupMember>& queries, const uint8_t* data2,
                   int64_t nbchunks2, const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
                   PassRecord& shared);
// Positions between two queries of a group, past the first one's end
// rounded up to 64: beyond the reach of every read or write of one hit.
int64_t group_member_gap(const SearchContext& ctx);
constexpr int group_align_bits = 6;
// Self mode: one sequence against itself (forward pass of a one-chunk file).
void scan_pass_self(const SearchContext& ctx, const uint8_t* seq, int64_t size, PassRecord& pass);
// Reverse self mode: the reverse complement against the forward chunk.
void scan_pass_reverse_self(const SearchContext& ctx, const uint8_t* rev, const uint8_t* fwd, int64_t size,
                            PassRecord& pass);

}  // namespace lumo
