// The statistics walker: every column of an alignment counted once, the
// trinucleotide words of the query, the subject and the matched columns
// carried across the segments.
#include "align/alignment_statistics.h"

#include "sequence/alphabet.h"

namespace lumo {

namespace {

// Names of the statistics walk in its messages, by segment side.
constexpr WalkMessages statistics_messages = {
    {"left_alignment_SG_stats_Border()", nullptr},
    {"alignment_SG_stats_Border_noflush()", "alignment_SG_stats_Border_noflush()"},
    {"right_alignment_SG_stats_Border()", "right_alignment_SG_stats_Border()"},
};

// Empty value of a trinucleotide register.
constexpr uint32_t empty_word = 0xFC000000u;

inline uint32_t push_word(uint32_t w, uint8_t c) {
  return ((w << 2) | nucleotide_bits[c]) & 0xFC00003Fu;
}

struct StatisticsWalker {
  const uint8_t* query;
  const uint8_t* subject;
  LocalAlignment& ma;
  TripletCounts& counts;
  // The three trinucleotide registers, carried across the segments.
  uint32_t query_word = empty_word;
  uint32_t subject_word = empty_word;
  uint32_t matched_word = empty_word;
  // The gap run of the current segment; in the left border a run counts on
  // its last column's side, elsewhere on its first column's.
  bool left = false;
  bool in_gap = false;
  bool last_query_side = false;

  // The aligned-column rule: mutations, transitions, transversions and words.
  void pair_statistics(int64_t a, int64_t b) {
    const uint8_t c1 = query[a];
    const uint8_t c2 = subject[b];
    const uint8_t n1 = normalised_code(c1);
    const uint8_t n2 = normalised_code(c2);
    if (n1 == n2) {
      matched_word = push_word(matched_word, c1);
      if (matched_word < 64) ++counts.matched_triplets[matched_word];
    } else {
      ++ma.query_mutations[a % 3];
      ++ma.subject_mutations[b % 3];
      matched_word = empty_word;
      if ((n1 ^ n2) == 2) ++ma.transitions;
      else ++ma.transversions;
    }
    query_word = push_word(query_word, c1);
    if (query_word < 64) ++counts.query_triplets[query_word];
    subject_word = push_word(subject_word, c2);
    if (subject_word < 64) ++counts.subject_triplets[subject_word];
    if (query_word >= 1 && query_word <= 63 && subject_word >= 1 && subject_word <= 63)
      ++counts.triplet_pairs[query_word][subject_word];
  }

  void count_run(bool query_side) {
    if (query_side) ++ma.query_gap_runs;
    else ++ma.subject_gap_runs;
  }
  void finish_run() {
    if (in_gap && left) count_run(last_query_side);
    in_gap = false;
  }

  void tuple(const Tuple& t) {
    const int64_t qpos = tuple_query_start(t);
    const int64_t spos = tuple_subject_start(t);
    for (int64_t x = 0; x < t.size; ++x) pair_statistics(qpos + x, spos + x);
  }
  void begin(SegmentSide side) {
    left = side == SegmentSide::left;
    in_gap = false;
    last_query_side = false;
  }
  void pair(int64_t a, int64_t b) {
    finish_run();
    pair_statistics(a, b);
  }
  void gap(bool query_side, int64_t, int64_t) {
    ++ma.gap_columns;
    if (query_side) ++ma.query_gap_bases;
    else ++ma.subject_gap_bases;
    matched_word = empty_word;
    if (!in_gap && !left) count_run(query_side);
    in_gap = true;
    last_query_side = query_side;
  }
  void end(int64_t, int64_t) { finish_run(); }
};

}  // namespace

void alignment_statistics(const Realigner& r, const uint8_t* query, const uint8_t* subject, LocalAlignment& a,
                          TripletCounts& counts) {
  StatisticsWalker w{query, subject, a, counts};
  walk_columns(r, statistics_messages, query, subject, a, w);
}

}  // namespace lumo
