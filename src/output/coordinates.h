// An alignment's coordinates as the reports list them: on the forward strand
// of the query record (a reverse-complement alignment was found on its
// reverse-complement copy) and of the subject record.
#pragma once
#include <cstdint>
#include <utility>

#include "align/ma.h"

namespace lumo {

// Which interval of a reverse-complement alignment a format lists from its end.
enum class ReverseListing { ascending, query_descending, subject_descending };

struct ListedCoordinates {
  int64_t query_from;
  int64_t query_to;
  int64_t subject_from;
  int64_t subject_to;
};

// The two intervals counted from `first`: 0 gives them half-open, 1 closed
// (1-based); the query record is `query_length` long.
inline ListedCoordinates list_coordinates(const LocalAlignment& a, int64_t query_length, int64_t first,
                                          ReverseListing listing) {
  const int64_t query_start = a.reverse ? query_length - a.query_end : a.query_start;
  const int64_t query_end = a.reverse ? query_length - a.query_start : a.query_end;
  ListedCoordinates c{query_start + first, query_end, a.subject_start + first, a.subject_end};
  if (a.reverse && listing == ReverseListing::query_descending) std::swap(c.query_from, c.query_to);
  if (a.reverse && listing == ReverseListing::subject_descending) std::swap(c.subject_from, c.subject_to);
  return c;
}

}  // namespace lumo
