// Multi-FASTA reader: fills a sequence store from a file.
#pragma once
#include <string>

#include "sequence/sequence_store.h"

namespace lumo {

// Reads `file_name` into `store` (data, size, chunk table, base and
// trinucleotide counts). Ends the process on every input error (status 1).
void load_store(const std::string& file_name, SequenceStore& store);

}  // namespace lumo
