// Sequence preparation: reverse complement, progress table, entropy.
#include "sequence/prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sequence/alphabet.h"

namespace lumo {
namespace {

// Converts text to symbol codes. The index goes through unsigned char because a plain char may be
// negative. The letters must be known symbols: a negative code would wrap in the cast to uint8_t.
std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> v;
  for (char c : letters) v.push_back(static_cast<uint8_t>(symbol_code[static_cast<unsigned char>(c)]));
  return v;
}

std::string letters(const std::vector<uint8_t>& v, std::size_t from, std::size_t n) {
  std::string s;
  for (std::size_t i = from; i < from + n; ++i) s += symbol_letters[v[i]];
  return s;
}

// Builds a store by hand, with the chunks laid end to end. Each start is the size reached so far,
// so it must be recorded before size grows: "ACGTN" and "AAU" start at 0 and 5.
SequenceStore store_of(const std::vector<std::string>& chunks) {
  SequenceStore s;
  for (const std::string& c : chunks) {
    s.chunkstart.push_back(s.size);
    s.chunksize.push_back(static_cast<int64_t>(c.size()));
    s.chunkname.push_back("c");
    for (uint8_t b : codes(c)) s.data.push_back(b);
    s.size += static_cast<int64_t>(c.size());
  }
  s.nbchunks = static_cast<int64_t>(chunks.size());
  return s;
}

TEST(ReverseComplement, EachChunkInPlace) {
  // The chunks start at 0, 5, 8 and 11, and each is reversed within its own range. AAU gives ATT
  // because U complements to A while A complements to T, and lowercase stays lowercase.
  const SequenceStore s = store_of({"ACGTN", "AAU", "acg", "KWSMVHDBRY"});
  std::vector<uint8_t> rev;
  make_reverse_complement(s, rev);
  ASSERT_EQ(rev.size(), s.data.size());
  EXPECT_EQ(letters(rev, 0, 5), "NACGT");
  EXPECT_EQ(letters(rev, 5, 3), "ATT");
  EXPECT_EQ(letters(rev, 8, 3), "cgt");
  // Reverse of K W S M V H D B R Y, each complemented (K<->W, S<->M, V<->B, H<->D, R<->Y).
  EXPECT_EQ(letters(rev, 11, 10), "RYVHDBSMKW");
}

TEST(ReverseComplement, TwiceGivesBackTheChunksWithoutU) {
  std::mt19937 rng(7);
  // U is left out because it cannot survive a round trip: U becomes A, then A becomes T.
  const std::string alphabet = "ACGTRYNKWSMVHDBacgtrynkwsmvhdb";
  std::vector<std::string> chunks;
  for (int c = 0; c < 5; ++c) {
    // Lengths run from 1 to 40, so no chunk is empty and the index of a chunk's last symbol, used
    // below, is valid.
    std::string s(1 + rng() % 40, 'A');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    chunks.push_back(s);
  }
  SequenceStore s = store_of(chunks);
  std::vector<uint8_t> once, twice;
  make_reverse_complement(s, once);
  SequenceStore r = s;
  r.data = once;
  make_reverse_complement(r, twice);
  EXPECT_EQ(twice, s.data);
  // Chunk 2's first position holds the complement of its last one.
  EXPECT_EQ(once[s.chunkstart[2]], complement_code[s.data[s.chunkstart[2] + s.chunksize[2] - 1]]);
}

// The dots of all chunks add up to 80 in modes 0 and 1 but to 40 in mode 2, where sizes 1, 1 and 2
// get 10, 10 and 20.
TEST(DotsTable, DistributesDotsBySize) {
  EXPECT_EQ(compute_dots_table(3, {1, 1, 2}, 0), (std::vector<int64_t>{20, 20, 40}));
  EXPECT_EQ(compute_dots_table(3, {1, 1, 2}, 1), (std::vector<int64_t>{20, 20, 40}));
  EXPECT_EQ(compute_dots_table(3, {1, 1, 2}, 2), (std::vector<int64_t>{10, 10, 20}));
  // A tiny chunk after a large one may get no dot.
  EXPECT_EQ(compute_dots_table(2, {1000, 1}, 2), (std::vector<int64_t>{40, 0}));
}

TEST(DotsTable, CumulativeDotsAreTheCeilingOfTheShare) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 200; ++trial) {
    const int64_t strand_mode = trial % 3;
    const int64_t w = strand_mode == 2 ? 40 : 80;
    const int64_t n = 1 + rng() % 30;
    std::vector<int64_t> sizes(n);
    int64_t total = 0;
    for (auto& s : sizes) total += (s = 1 + rng() % 5000);
    const std::vector<int64_t> dots = compute_dots_table(n, sizes, strand_mode);
    ASSERT_EQ(static_cast<int64_t>(dots.size()), n);
    int64_t e = 0, d = 0;
    for (int64_t i = 0; i < n; ++i) {
      e += sizes[i];
      d += dots[i];
      // Integer ceiling of w * e / total. For sizes 1000 and 1 with w = 40, the first sum is
      // (40000 + 1000) / 1001 = 40, which leaves 0 for the second chunk.
      EXPECT_EQ(d, (w * e + total - 1) / total);
    }
    EXPECT_EQ(d, w);
  }
}

// Plain entropy: every word re-read symbol by symbol, counts in word order.
double reference_entropy(const std::vector<uint8_t>& data, int64_t from, int64_t length, int64_t k) {
  if (length < k) return 0.0;
  std::map<int64_t, int64_t> count;
  for (int64_t s = from; s + k <= from + length; ++s) {
    int64_t word = 0;
    for (int64_t j = 0; j < k; ++j) word = word * 4 + nucleotide_bits[data[s + j]];
    ++count[word];
  }
  const double n = static_cast<double>(length - k + 1);
  double h = 0.0;
  // The map holds only words that occur, so the logarithm never sees zero.
  for (const auto& [word, c] : count) h -= (c / n) * std::log(c / n);
  return h / std::log(2.0);
}

// A cyclic sequence holding every k-word over 4 letters once (Lyndon words).
std::string de_bruijn(int k) {
  std::vector<int> a(2 * k + 1, 0), seq;
  // Recursive generator: t is the position being filled and p the period of the prefix so far. A
  // full word is emitted only if p divides k, and then only its first p letters. The lambda
  // receives itself as an argument because it cannot name itself.
  auto db = [&](auto&& self, int t, int p) -> void {
    if (t > k) {
      if (k % p == 0)
        for (int j = 1; j <= p; ++j) seq.push_back(a[j]);
    } else {
      a[t] = a[t - p];
      self(self, t + 1, p);
      for (int j = a[t - p] + 1; j < 4; ++j) {
        a[t] = j;
        self(self, t + 1, t);
      }
    }
  };
  db(db, 1, 1);
  std::string s;
  for (int v : seq) s += "ACGT"[v];
  return s + s.substr(0, k - 1);  // close the cycle
}

TEST(Entropy, ExtremesAndAmbiguityCodes) {
  const std::vector<uint8_t> all_a = codes(std::string(50, 'A'));
  EXPECT_EQ(window_entropy(all_a.data(), 0, 50, 3), 0.0);
  // EXPECT_EQ alone would accept -0.0, which compares equal to 0.0.
  EXPECT_FALSE(std::signbit(window_entropy(all_a.data(), 0, 50, 3)));  // prints as 0.00, not -0.00

  const std::string db = de_bruijn(3);
  // The cycle has 64 letters, and k - 1 = 2 of them are repeated at the end. Each of the 64 words
  // then occurs once, giving log2(64) = 6 bits.
  ASSERT_EQ(db.size(), 66u);
  const std::vector<uint8_t> dbc = codes(db);
  EXPECT_NEAR(window_entropy(dbc.data(), 0, 66, 3), 6.0, 1e-12);

  // N (and every ambiguity code but Y) scores like A; Y like C; lowercase like uppercase.
  const std::vector<uint8_t> with_n = codes("ACGTNNNNKWRYTTGCA");
  const std::vector<uint8_t> with_a = codes("acgtAAAAAAACTTGCA");
  EXPECT_EQ(window_entropy(with_n.data(), 0, 17, 3), window_entropy(with_a.data(), 0, 17, 3));

  // Shorter than a word: no word, entropy 0.
  EXPECT_EQ(window_entropy(dbc.data(), 5, 2, 3), 0.0);
  // Two words AC, CG: one bit.
  EXPECT_DOUBLE_EQ(window_entropy(dbc.data(), 0, 4, 3), reference_entropy(dbc, 0, 4, 3));
  const std::vector<uint8_t> acgt = codes("ACGT");
  EXPECT_DOUBLE_EQ(window_entropy(acgt.data(), 0, 4, 3), 1.0);
}

TEST(Entropy, RollingIndexMatchesPlainCount) {
  std::mt19937 rng(2024);
  const std::string alphabet = "ACGTNRYUacgtn";
  std::string s(3000, 'A');
  for (char& c : s) c = alphabet[rng() % 5 == 0 ? rng() % alphabet.size() : rng() % 4];
  const std::vector<uint8_t> data = codes(s);
  for (int trial = 0; trial < 300; ++trial) {
    const int64_t k = 1 + trial % 6;
    // from + length is at most 1999 + 899 = 2898, inside the 3000 symbols. Lengths below k occur
    // too and must give 0 on both sides.
    const int64_t from = rng() % 2000;
    const int64_t length = rng() % 900;
    EXPECT_DOUBLE_EQ(window_entropy(data.data(), from, length, k), reference_entropy(data, from, length, k))
        << "k=" << k << " from=" << from << " length=" << length;
  }
}

}  // namespace
}  // namespace lumo
