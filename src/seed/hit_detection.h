// The scan of one strand pass: every seed hit of the subject, chained into
// tuples and tuple lists, the closed lists flushed into resolution as it goes.
// The form of the per-diagonal state follows ctx.scan (seed/scan_options.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "seed/pass_record.h"
#include "seed/search_context.h"
#include "seed/tuple.h"

namespace lumo {

// General mode: the query against every chunk of the second store.
void scan_pass(const SearchContext& ctx, const uint8_t* query, int64_t query_size, const uint8_t* data2,
               int64_t size2, int64_t nbchunks2, const std::vector<std::string>& chunkname2,
               const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
               PassRecord& pass);
// Self mode: one sequence against itself (forward pass of a one-chunk file).
void scan_pass_self(const SearchContext& ctx, const uint8_t* seq, int64_t size, PassRecord& pass);
// Reverse self mode: the reverse complement against the forward chunk.
void scan_pass_reverse_self(const SearchContext& ctx, const uint8_t* rev, const uint8_t* fwd, int64_t size,
                            PassRecord& pass);

}  // namespace lumo
