// Filtering after grouping: the score test, the statistics walk, the
// trinucleotide entropy and mutual information, the low-complexity test.
#include "sort/filter.h"

#include <cmath>
#include <cstring>

#include "align/alignment_statistics.h"

namespace lumo {

namespace {

// p ln p, with 0 ln 0 taken as 0.
inline double p_log_p(double p) { return p > 0.0 ? p * std::log(p) : 0.0; }

void clear_statistics(LocalAlignment& a) {
  a.query_mutations[0] = a.query_mutations[1] = a.query_mutations[2] = 0;
  a.transitions = 0;
  a.transversions = 0;
  a.gap_columns = 0;
  a.query_gap_bases = 0;
  a.subject_gap_bases = 0;
  a.query_gap_runs = 0;
  a.subject_gap_runs = 0;
  a.subject_mutations[0] = a.subject_mutations[1] = a.subject_mutations[2] = 0;
}

void clear_triplet_tables(PassRecord& pass) {
  std::memset(pass.query_triplets, 0, sizeof pass.query_triplets);
  std::memset(pass.subject_triplets, 0, sizeof pass.subject_triplets);
  std::memset(pass.matched_triplets, 0, sizeof pass.matched_triplets);
  std::memset(pass.triplet_pairs, 0, sizeof pass.triplet_pairs);
}

}  // namespace

double triplet_entropy(const int64_t t[64]) {
  int64_t total = 0;
  for (int w = 0; w < 64; ++w) total += t[w];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int w = 0; w < 64; ++w)
    if (t[w] != 0) {
      const double p = static_cast<double>(t[w]) / n;
      sum += p * std::log(p);
    }
  return -sum / std::log(2.0);
}

double triplet_information(const int64_t pairs[64][64], const double background[64][64]) {
  int64_t total = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) total += pairs[x][y];
  if (total == 0) return 0.0;
  const double n = static_cast<double>(total);
  double sum = 0.0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y)
      if (pairs[x][y] != 0) sum += p_log_p(x == y ? static_cast<double>(pairs[x][y]) / n : background[x][y]);
  return sum / std::log(2.0);
}

int judge_alignment(const SearchContext& ctx, PassRecord& pass, LocalAlignment& a, const uint8_t* query,
                    const uint8_t* subject) {
  if (pass.score_threshold >= a.score) return 1;
  clear_statistics(a);
  clear_triplet_tables(pass);
  alignment_statistics(realigner_of(ctx, *pass.segment_tables), query, subject, a, pass);
  double lowest = triplet_entropy(pass.query_triplets);
  const double subject_entropy = triplet_entropy(pass.subject_triplets);
  const double matched_entropy = triplet_entropy(pass.matched_triplets);
  if (subject_entropy < lowest) lowest = subject_entropy;
  if (matched_entropy < lowest) lowest = matched_entropy;
  a.entropy = static_cast<float>(lowest);
  a.mutual_information = static_cast<float>(triplet_information(pass.triplet_pairs, ctx.composition.prtable));
  return ctx.settings.entropy_min > static_cast<double>(a.entropy) ? 1 : 0;
}

void filter_alignments(const SearchContext& ctx, PassRecord& pass, const uint8_t* query,
                       const uint8_t* subject_data, const int64_t* chunkstart) {
  LocalAlignment* kept = nullptr;  // last alignment that stays
  LocalAlignment* a = pass.ma_head;
  while (a) {
    LocalAlignment* following = a->next;
    if (judge_alignment(ctx, pass, *a, query, subject_data + chunkstart[a->subject_chunk])) {
      if (kept) kept->next = following;
      else pass.ma_head = following;
      release_ma(pass, a);
    } else {
      kept = a;
    }
    a = following;
  }
  pass.ma_tail = kept;
}

}  // namespace lumo
