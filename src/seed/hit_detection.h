// The search loop of one strand pass: hits, tuples, tuple lists and flushes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/pass_record.h"

namespace lumo {

// General mode: the query against every chunk of the second store.
void Assemble(const uint8_t* query, int64_t query_size, const uint8_t* data2, int64_t size2,
              int64_t nbchunks2, const std::vector<std::string>& chunkname2,
              const std::vector<int64_t>& chunksize2, const std::vector<int64_t>& chunkstart2,
              feature& pass);
// Self mode: one sequence against itself (forward pass of a one-chunk file).
void Assemble_self(const uint8_t* seq, int64_t size, feature& pass);
// Reverse self mode: the reverse complement against the forward chunk.
void Assemble_reverse_self(const uint8_t* rev, const uint8_t* fwd, int64_t size, feature& pass);

}  // namespace lumo
