// Sequence preparation: reverse-complement copy, progress table, entropy.
#include "sequence/prepare.h"

#include <array>
#include <cmath>

#include "base/messages.h"
#include "sequence/alphabet.h"

namespace lumo {

void make_reverse_complement(const SequenceStore& store, std::vector<uint8_t>& data_rev) {
  checked_resize(data_rev, static_cast<std::size_t>(store.size), "data_rev",
                 "CreateDataReverseComplement()");
  for (int64_t c = 0; c < store.nbchunks; ++c) {
    const int64_t start = store.chunkstart[c];
    const int64_t size = store.chunksize[c];
    if (size <= 0) continue;
    const uint8_t* src = store.data.data() + start;
    uint8_t* dst = data_rev.data() + start + size - 1;
    for (int64_t p = 0; p < size; ++p) dst[-p] = complement_code[src[p] & 31];
  }
}

std::vector<int64_t> compute_dots_table(int64_t nbchunks, const std::vector<int64_t>& chunksize,
                                        int64_t strand_mode) {
  std::vector<int64_t> dots;
  checked_assign(dots, static_cast<std::size_t>(nbchunks), int64_t{0}, "dots", "ComputeDotsTable()");
  int64_t total = 0;
  for (int64_t i = 0; i < nbchunks; ++i) total += chunksize[i];
  const int64_t w = strand_mode == 2 ? 40 : 80;
  int64_t e = 0;
  int64_t d = 0;
  for (int64_t i = 0; i < nbchunks; ++i) {
    e += chunksize[i];
    while (d * total < w * e) {
      ++dots[i];
      ++d;
    }
  }
  return dots;
}

namespace {

// Counts the k-words of the region into `freq` (4^k cells, cleared) and
// returns the entropy in bits.
double word_entropy(const uint8_t* region, int64_t length, int64_t k, int64_t* freq) {
  const uint64_t mask = (uint64_t{1} << (2 * k)) - 1;
  uint64_t word = 0;
  for (int64_t i = 0; i < k - 1; ++i) word = (word << 2) | nucleotide_bits[region[i] & 31];
  for (int64_t i = k - 1; i < length; ++i) {
    word = ((word << 2) | nucleotide_bits[region[i] & 31]) & mask;
    ++freq[word];
  }
  const double n = static_cast<double>(length - k + 1);
  const std::size_t cells = std::size_t{1} << (2 * k);
  // H = - sum over words of p ln p, p = count / n; subtracting keeps H = +0 for one word.
  double h = 0.0;
  for (std::size_t w = 0; w < cells; ++w) {
    if (freq[w] > 0) {
      const double p = static_cast<double>(freq[w]) / n;
      h -= p * std::log(p);
    }
  }
  return h / std::log(2.0);
}

}  // namespace

double window_entropy(const uint8_t* data, int64_t from, int64_t length, int64_t k) {
  // A region shorter than one word, or words of no symbol, carry no information.
  if (k <= 0 || length < k) return 0.0;
  const uint8_t* region = data + from;
  if (k <= 3) {
    std::array<int64_t, 64> freq{};
    return word_entropy(region, length, k, freq.data());
  }
  // Longer words: a table of its own for each call.
  if (k > 31) allocation_error("freq", "Entropy()");
  std::vector<int64_t> freq;
  checked_assign(freq, std::size_t{1} << (2 * k), int64_t{0}, "freq", "Entropy()");
  return word_entropy(region, length, k, freq.data());
}

}  // namespace lumo
