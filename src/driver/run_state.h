// Run-level data kept by the driver and read by the stages: the sequence
// stores, the reverse-complement copy and the progress table.
#pragma once
#include <cstdint>
#include <vector>

#include "sequence/sequence_store.h"

namespace lumo {

// With one file both pointers name the same store.
inline SequenceStore* first_store = nullptr;
inline SequenceStore* second_store = nullptr;
inline std::vector<uint8_t> data_rev;        // reverse complement of the first store
inline std::vector<int64_t> dots_table;      // progress dots per first-store chunk

}  // namespace lumo
