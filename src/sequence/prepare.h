// Sequence preparation: reverse-complement copy, progress table, entropy.
#pragma once
#include <cstdint>
#include <vector>

#include "sequence/sequence_store.h"

namespace lumo {

// Reverse complement of every chunk of `store`, chunk layout kept.
void make_reverse_complement(const SequenceStore& store, std::vector<uint8_t>& data_rev);

// Progress dots per chunk of the first store for a run of `strand_mode` (-r).
std::vector<int64_t> compute_dots_table(int64_t nbchunks, const std::vector<int64_t>& chunksize,
                                        int64_t strand_mode);

// Entropy in bits of the k-symbol words of data[from .. from + length - 1].
double window_entropy(const uint8_t* data, int64_t from, int64_t length, int64_t k);

}  // namespace lumo
