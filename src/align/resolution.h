// Tuple-list resolution into alignments.
#pragma once
#include <cstdint>

#include "align/ma.h"
#include "driver/pass_record.h"
#include "seed/tuple.h"

namespace lumo {

// Resolves one closed tuple list: every tuple ends in an MA appended to the
// pass's list or is released. The caller releases the list record.
void ResolveTupleList(TupleList* list, const uint8_t* query, int64_t query_size,
                      const uint8_t* subject, int64_t subject_size, feature& pass);

}  // namespace lumo
