// Partial results: one layout, walked by a writer and by a reader that checks
// every count against the bytes left and every value against what a search
// can put there.
#include "driver/partial_result.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace lumo {

namespace {

// Longest store a part may describe: far past any input, small enough that
// sizes and positions add without overflow.
constexpr int64_t max_store_size = int64_t{1} << 40;

// Values are little-endian 64-bit integers, doubles and floats by their bits.
class Writer {
 public:
  // Lets a transfer function shared by Writer and Reader choose at compile time what it does in
  // one direction only, as transfer_search does for the excluded seeds.
  static constexpr bool reading = false;
  explicit Writer(std::string& out) : out_(out) {}
  void i64(const int64_t& v) { put(static_cast<uint64_t>(v), 8); }
  void u32(const uint32_t& v) { put(v, 4); }
  void u8(const int8_t& v) { put(static_cast<uint8_t>(v), 1); }
  void f64(const double& v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(bits, 8);
  }
  void f32(const float& v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put(bits, 4);
  }
  void text(const std::string& s) {
    i64(static_cast<int64_t>(s.size()));
    out_ += s;
  }
  void codes(const std::vector<uint8_t>& c) {
    i64(static_cast<int64_t>(c.size()));
    out_.append(reinterpret_cast<const char*>(c.data()), c.size());
  }
  // The number of items that follow (each of at least `least` bytes).
  template <class Vector>
  void count(const Vector& v, int64_t) {
    i64(static_cast<int64_t>(v.size()));
  }
  bool failed() const { return false; }

 private:
  void put(uint64_t v, int bytes) {
    // Shifting puts the lowest byte first on a host of either byte order, so parts written on
    // different machines can be merged.
    for (int k = 0; k < bytes; ++k) out_ += static_cast<char>((v >> (8 * k)) & 0xff);
  }
  std::string& out_;
};

// Takes the same calls as Writer, so one transfer function serves both directions. A failure is
// sticky: from then on numbers read as 0, counts give empty vectors and the position stays put. A
// transfer can therefore run to its end unchecked, and the caller asks failed() once afterwards.
class Reader {
 public:
  static constexpr bool reading = true;
  explicit Reader(std::string_view in) : in_(in) {}
  void i64(int64_t& v) { v = static_cast<int64_t>(get(8)); }
  void u32(uint32_t& v) { v = static_cast<uint32_t>(get(4)); }
  void u8(int8_t& v) { v = static_cast<int8_t>(get(1)); }
  void f64(double& v) {
    const uint64_t bits = get(8);
    std::memcpy(&v, &bits, 8);
  }
  void f32(float& v) {
    const auto bits = static_cast<uint32_t>(get(4));
    std::memcpy(&v, &bits, 4);
  }
  void text(std::string& s) {
    const int64_t n = length(1);
    if (failed_) return;
    s.assign(in_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
  }
  void codes(std::vector<uint8_t>& c) {
    const int64_t n = length(1);
    if (failed_) return;
    c.assign(in_.begin() + static_cast<std::ptrdiff_t>(at_), in_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += static_cast<std::size_t>(n);
  }
  template <class Vector>
  void count(Vector& v, int64_t least) {
    // The count is held against the bytes left before the resize, so a corrupt count cannot ask
    // for far more memory than the input justifies. With 100 bytes left and items of at least 24,
    // a count of 4 passes and 5 fails.
    const int64_t n = length(least);
    v.clear();
    if (!failed_) v.resize(static_cast<std::size_t>(n));
  }
  bool failed() const { return failed_; }
  // Callers compare this with the input's size, since bytes left over after a successful read also
  // mean a corrupt record.
  std::size_t at() const { return at_; }

 private:
  // A count of items of at least `least` bytes each that the bytes left can hold.
  int64_t length(int64_t least) {
    int64_t n = 0;
    i64(n);
    // Dividing the bytes left, rather than multiplying n by `least`, keeps a huge n from
    // overflowing. A count of 0 passes even at the very end of the input.
    if (n < 0 || (n > 0 && static_cast<uint64_t>(n) > (in_.size() - at_) / static_cast<uint64_t>(least))) fail();
    return failed_ ? 0 : n;
  }
  uint64_t get(int bytes) {
    // at_ never moves past the end of the input, so this subtraction cannot wrap around.
    if (failed_ || in_.size() - at_ < static_cast<std::size_t>(bytes)) {
      fail();
      return 0;
    }
    uint64_t v = 0;
    // The inner cast to uint8_t stops sign extension: where char is signed, a byte of 0xff would
    // otherwise set the higher bits of v as well.
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[at_ + k])) << (8 * k);
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  void fail() { failed_ = true; }
  std::string_view in_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The search's settings, seeds and matrix.
template <class IO, class Settings, class Seeds, class Matrix>
void transfer_search(IO& io, Settings& s, Seeds& seeds, Matrix& m) {
  // These bytes become PartIdentity::settings, which a merge compares between parts. A field added
  // here must therefore agree in all parts, and any change of order changes the format.
  io.i64(s.file_count);
  for (auto& name : s.file_names) io.text(name);
  for (auto* v : {&s.strand_mode, &s.mask_lowercase, &s.sort_code, &s.sort_major, &s.sort_criterion,
                  &s.tandem_distance, &s.max_output_alignments, &s.selected_chunk, &s.matrix_index,
                  &s.cost_match, &s.cost_transversion, &s.cost_transition, &s.cost_other,
                  &s.full_matrix_given, &s.gap_open, &s.gap_extend, &s.xdrop, &s.window_min, &s.window_max,
                  &s.hit_criterion, &s.mutation_percent, &s.indel_percent, &s.alpha_percent})
    io.i64(*v);
  for (auto* v : {&s.evalue_threshold, &s.lambda, &s.K, &s.window_coefficient, &s.entropy_min, &s.trim_ratio})
    io.f64(*v);
  io.i64(seeds.count);
  // The whole arrays are stored, unused slots included, so the number of these fields does not
  // depend on seeds.count.
  for (auto& p : seeds.pattern) io.text(p);
  for (auto& w : seeds.weight) io.i64(w);
  for (auto& w : seeds.span) io.i64(w);
  io.i64(seeds.min_span);
  for (auto& e : seeds.excluded) {
    // The flag passes through a signed copy because io.u8 takes an int8_t. The copy has to be
    // stored back when reading, and the `if constexpr` keeps that assignment from being compiled
    // for the const seeds of the writer.
    int8_t v = static_cast<int8_t>(e);
    io.u8(v);
    if constexpr (IO::reading) e = static_cast<uint8_t>(v);
  }
  for (auto& row : m.cell)
    for (auto& v : row) io.i64(v);
  io.i64(m.max_abs);
}

// Transfers a store's tables without its symbols. The checksum at the end stands for them, so two
// parts whose tables agree but whose sequences differ still get different identity bytes.
template <class IO, class Input>
void transfer_input(IO& io, Input& in) {
  auto& t = in.table;
  io.i64(t.size);
  io.i64(t.nbchunks);
  // A string takes at least the 8 bytes of its length, hence the least item size of 8 for both
  // lists of names.
  io.count(t.chunkname, 8);
  for (auto& n : t.chunkname) io.text(n);
  io.count(t.record_id, 8);
  for (auto& n : t.record_id) io.text(n);
  io.count(t.chunksize, 8);
  for (auto& v : t.chunksize) io.i64(v);
  io.count(t.chunkstart, 8);
  for (auto& v : t.chunkstart) io.i64(v);
  for (auto& v : t.base_count) io.i64(v);
  for (auto& v : t.triplet_count) io.i64(v);
  io.u32(in.checksum);
}

// Moves the plain values of an alignment. The list pointers `next` and `tuples` are left out, as
// they mean nothing in another process; the tuples travel in the vector beside it.
template <class IO, class Alignment>
void transfer_alignment(IO& io, Alignment& x) {
  auto& a = x.alignment;
  for (auto* v : {&a.query_start, &a.subject_start, &a.query_end, &a.subject_end, &a.score})
    io.i64(*v);
  io.f32(a.entropy);
  io.f32(a.mutual_information);
  for (auto& v : a.query_mutations) io.i64(v);
  for (auto* v : {&a.transitions, &a.transversions, &a.gap_columns, &a.query_gap_bases, &a.subject_gap_bases,
                  &a.query_gap_runs, &a.subject_gap_runs})
    io.i64(*v);
  for (auto& v : a.subject_mutations) io.i64(v);
  io.i64(a.query_chunk);
  io.i64(a.subject_chunk);
  io.u8(a.reverse);
  // Each tuple takes exactly three 8-byte integers, 24 bytes.
  io.count(x.tuples, 24);
  for (auto& t : x.tuples) {
    io.i64(t.pos);
    io.i64(t.diag);
    io.i64(t.size);
  }
}

// Everything after the identity: the part's range, histograms, counters,
// alignments and symbols.
template <class IO, class Part>
void transfer_part(IO& io, Part& p, int stores) {
  // The display mode is stored here and not in transfer_search, so it stays out of the identity
  // and parts searched with different -d can still be merged.
  io.i64(p.settings.display_mode);
  io.i64(p.chunk_begin);
  io.i64(p.chunk_end);
  for (auto& strand : p.histogram)
    for (auto& v : strand) io.i64(v);
  for (auto& strand : p.counters)
    for (auto& v : strand.value) io.i64(v);
  io.i64(p.wall_seconds);
  // A chunk entry takes at least 16 bytes: its number and the count of its alignments.
  io.count(p.chunks, 16);
  for (auto& c : p.chunks) {
    io.i64(c.chunk);
    io.count(c.alignments, 8);
    for (auto& a : c.alignments) transfer_alignment(io, a);
  }
  // With one store the loop visits only k = 1, with two it visits 0 and 1, because a one-file
  // search keeps its store in the second slot.
  for (int k = 2 - stores; k < 2; ++k) {
    io.count(p.symbols[k], 16);
    for (auto& s : p.symbols[k]) {
      io.i64(s.start);
      io.codes(s.codes);
    }
  }
}

// Any file_count other than 2 counts as one store, so a decoded value has to be range-checked
// separately.
int store_count(const RunSettings& s) { return s.file_count == 2 ? 2 : 1; }

// The fixed framing: magic, version, total length; the checksum ends the file.
constexpr std::size_t header_bytes = sizeof partial_magic + 4 + 8;
constexpr std::size_t trailer_bytes = 4;

uint32_t checksum_of(std::string_view bytes) {
  // crc32_z takes its length as a size_t, where crc32 takes a 32-bit one on common platforms and
  // would cut the length of a larger store. The call with Z_NULL gives the starting value.
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return static_cast<uint32_t>(crc);
}

// ---- checks of what was read ----

bool valid_seeds(const SeedSet& seeds) {
  if (seeds.count < 1 || seeds.count > max_seeds) return false;
  int64_t min_span = 0;
  for (int64_t k = 0; k < max_seeds; ++k) {
    const std::string& p = seeds.pattern[k];
    if (k >= seeds.count) {
      if (!p.empty()) return false;
      continue;
    }
    // A pattern has 1 to 64 characters out of '#', '@' and '-', at least one of them not '-', so
    // its weight is at least 1.
    if (p.empty() || p.size() > 64 || p.find_first_not_of("#@-") != std::string::npos ||
        p.find_first_of("#@") == std::string::npos)
      return false;
    int64_t weight = 0;
    // '#' counts 2 and '@' counts 1. The pattern "##-@" has weight 2 + 2 + 0 + 1 = 5 and span 4,
    // and the stored weight and span must equal these.
    for (char c : p) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    if (weight != seeds.weight[k] || seeds.span[k] != static_cast<int64_t>(p.size())) return false;
    if (k == 0 || seeds.span[k] < min_span) min_span = seeds.span[k];
  }
  for (uint8_t e : seeds.excluded)
    if (e > 1) return false;
  return seeds.min_span == min_span;
}

// Both ends are included, and an empty range (lo > hi) holds nothing. Several callers rely on
// that, such as valid_table when no room is left for another chunk.
bool in(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; }

bool valid_settings(const RunSettings& s) {
  const int64_t int32_max = 2147483647;
  // The test v == v fails for a NaN, and the two bounds keep out the infinities.
  auto finite = [](double v) { return v == v && v > -1e300 && v < 1e300; };
  // The sort code must agree with its two stored digits: 42 needs major 4 and criterion 2. A
  // second file name must be present exactly when there are two files, and a search of a single
  // chunk by -S is refused.
  return in(s.file_count, 1, 2) && in(s.display_mode, 0, 9) && in(s.strand_mode, 0, 2) &&
         in(s.mask_lowercase, 0, 1) && in(s.sort_code, 0, 89) && s.sort_code % 10 != 9 &&
         s.sort_major == s.sort_code / 10 && s.sort_criterion == s.sort_code % 10 &&
         in(s.tandem_distance, 0, int32_max) && in(s.max_output_alignments, 1, int32_max) &&
         s.selected_chunk == 0 && in(s.xdrop, 0, 100) && in(s.hit_criterion, 1, 2) &&
         in(s.mutation_percent, 0, 99) && in(s.alpha_percent, 1, 99) && in(s.indel_percent, 0, 100) &&
         in(s.window_min, 0, int32_max) && in(s.window_max, 0, int32_max) && in(s.gap_open, -int32_max, 0) &&
         in(s.gap_extend, -int32_max, 0) && in(s.full_matrix_given, 0, 1) &&
         finite(s.evalue_threshold) && finite(s.lambda) && finite(s.K) && finite(s.window_coefficient) &&
         finite(s.entropy_min) && finite(s.trim_ratio) &&
         !s.file_names[0].empty() && (s.file_count == 2) == !s.file_names[1].empty();
}

bool valid_matrix(const ScoringMatrix& m) {
  // Checked before the cells, since the loop negates max_abs. It need only bound the cells; no
  // cell has to reach it.
  if (m.max_abs < 0 || m.max_abs > (int64_t{1} << 30)) return false;
  for (const auto& row : m.cell)
    for (int64_t v : row)
      if (v < -m.max_abs || v > m.max_abs) return false;
  return true;
}

bool valid_table(const SequenceStore& t) {
  const auto n = static_cast<std::size_t>(t.nbchunks);
  // The test for nbchunks below 1 comes first, so the cast above is harmless for a negative count.
  // Equal vector lengths let the loop below index all of them by c.
  if (t.nbchunks < 1 || t.chunkname.size() != n || t.record_id.size() != n || t.chunksize.size() != n ||
      t.chunkstart.size() != n || !in(t.size, 1, max_store_size))
    return false;
  int64_t at = 0;
  for (std::size_t c = 0; c < n; ++c) {
    // The chunks must tile the store without gap or overlap, none of them empty. Sizes 10 and 5
    // need starts 0 and 10 and a store of size 15; `at` is then 15 at the end.
    if (t.chunkstart[c] != at || !in(t.chunksize[c], 1, t.size - at)) return false;
    at += t.chunksize[c];
  }
  for (int64_t v : t.base_count)
    if (!in(v, 0, t.size)) return false;
  for (int64_t v : t.triplet_count)
    if (!in(v, 0, t.size)) return false;
  return at == t.size;
}

// The stretches of a store lie in it, in order, apart, and hold symbol codes.
bool valid_symbols(const std::vector<StoredSymbols>& symbols, const SequenceStore& t) {
  int64_t after = 0;
  for (const StoredSymbols& s : symbols) {
    const auto n = static_cast<int64_t>(s.codes.size());
    // `after` starts at 0, so a negative start is refused before it is subtracted from the size.
    // Stretches may touch, but not overlap.
    if (n < 1 || s.start < after || !in(n, 1, t.size - s.start)) return false;
    for (uint8_t c : s.codes)
      if (c >= 32) return false;
    after = s.start + n;
  }
  return true;
}

// Whether [from, to) of a store lies within one stored stretch.
bool stored(const std::vector<StoredSymbols>& symbols, int64_t from, int64_t to) {
  // The last stretch starting at or before `from` is the only one that can hold it. The binary
  // search needs the ascending order that valid_symbols has established.
  auto it = std::upper_bound(symbols.begin(), symbols.end(), from,
                             [](int64_t v, const StoredSymbols& s) { return v < s.start; });
  if (it == symbols.begin()) return false;
  --it;
  // Comparing the end is enough, since callers pass from < to. A range running over two touching
  // stretches is refused; symbols_of joins such stretches when the part is made.
  return to <= it->start + static_cast<int64_t>(it->codes.size());
}

// An alignment within its chunks, its tuples in order within it and the
// symbols it covers stored.
bool valid_alignment(const PartialResult& p, const StoredAlignment& x, int64_t chunk) {
  const LocalAlignment& a = x.alignment;
  const SequenceStore& q = p.inputs[p.settings.file_count == 2 ? 0 : 1].table;
  const SequenceStore& s = p.inputs[1].table;
  // Strand mode 0 admits no reverse alignment and mode 1 no forward one. The subject chunk is
  // bounded here because it is used as an index just below.
  if (a.query_chunk != chunk || !in(a.subject_chunk, 0, s.nbchunks - 1) || !in(a.reverse, 0, 1) ||
      (p.settings.strand_mode == (a.reverse ? 0 : 1)))
    return false;
  const int64_t qsize = q.chunksize[static_cast<std::size_t>(chunk)];
  const int64_t ssize = s.chunksize[static_cast<std::size_t>(a.subject_chunk)];
  if (!in(a.query_start, 0, qsize - 1) || !in(a.query_end, a.query_start + 1, qsize) ||
      !in(a.subject_start, 0, ssize - 1) || !in(a.subject_end, a.subject_start + 1, ssize) || x.tuples.empty())
    return false;
  // A NaN is the one value that differs from itself.
  if (!(a.entropy == a.entropy) || !(a.mutual_information == a.mutual_information)) return false;
  int64_t query_after = a.query_start;
  int64_t subject_after = a.subject_start;
  for (const Tuple& t : x.tuples) {
    // The ranges come first, so that the tuple helpers below compute only with values of bounded
    // size.
    if (!in(t.size, 0, qsize) || !in(t.pos, t.size, ssize) || !in(t.diag, -qsize, ssize)) return false;
    // A tuple may start where the previous one ended or later, in both sequences. Gaps between
    // tuples are allowed, overlaps are not.
    if (tuple_subject_start(t) < subject_after || tuple_query_start(t) < query_after) return false;
    query_after = tuple_query_end(t);
    subject_after = tuple_subject_end(t);
  }
  if (query_after > a.query_end || subject_after > a.subject_end) return false;
  // Query positions of a reverse alignment count along the reverse complement, while the stored
  // symbols are forward. In a chunk of 100, the stretch 10 to 30 becomes 70 to 90. partial_of_run
  // converts in the same way when it chooses the symbols to store.
  const int64_t qfrom = a.reverse ? qsize - a.query_end : a.query_start;
  const int64_t qto = a.reverse ? qsize - a.query_start : a.query_end;
  const int64_t qstart = q.chunkstart[static_cast<std::size_t>(chunk)];
  const int64_t sstart = s.chunkstart[static_cast<std::size_t>(a.subject_chunk)];
  const int q_store = p.settings.file_count == 2 ? 0 : 1;
  return stored(p.symbols[q_store], qstart + qfrom, qstart + qto) &&
         stored(p.symbols[1], sstart + a.subject_start, sstart + a.subject_end);
}

// The order of the checks matters: the settings decide which stores exist, the tables bound the
// chunk range, and valid_alignment indexes by that range and searches the stored symbols. `reason`
// is set only on failure.
bool valid_part(const PartialResult& p, std::string& reason) {
  if (!valid_settings(p.settings) || !valid_seeds(p.seeds) || !valid_matrix(p.matrix)) {
    reason = "its settings are out of range";
    return false;
  }
  for (int k = 2 - store_count(p.settings); k < 2; ++k) {
    if (!valid_table(p.inputs[k].table) || !valid_symbols(p.symbols[k], p.inputs[k].table)) {
      reason = "its input tables are inconsistent";
      return false;
    }
  }
  const SequenceStore& q = p.inputs[p.settings.file_count == 2 ? 0 : 1].table;
  // The range holds at least one chunk. Its upper bound also keeps the chunk numbers checked below
  // within the first file's table.
  if (!in(p.chunk_begin, 0, q.nbchunks - 1) || !in(p.chunk_end, p.chunk_begin + 1, q.nbchunks)) {
    reason = "its chunk range is outside the first file";
    return false;
  }
  for (const auto& strand : p.histogram)
    for (int64_t v : strand)
      if (v < 0) {
        reason = "its output-limit histogram is negative";
        return false;
      }
  for (const PassCounters& c : p.counters)
    for (int64_t v : c.value)
      if (v < 0) {
        reason = "its counters are negative";
        return false;
      }
  int64_t after = p.chunk_begin;
  for (const StoredChunk& c : p.chunks) {
    // Chunk numbers must strictly increase within the part's range. Numbers may be skipped, but an
    // entry without alignments is refused.
    if (c.chunk < after || c.chunk >= p.chunk_end || c.alignments.empty()) {
      reason = "its chunk lists are out of order";
      return false;
    }
    after = c.chunk + 1;
    for (const StoredAlignment& a : c.alignments)
      if (!valid_alignment(p, a, c.chunk)) {
        reason = "an alignment of chunk " + std::to_string(c.chunk + 1) + " lies outside its sequences";
        return false;
      }
  }
  if (p.wall_seconds < 0) {
    reason = "its time is negative";
    return false;
  }
  return true;
}

}  // namespace

// Runs over the stored symbol codes, one byte each, and not over the text of the input file.
uint32_t store_checksum(const SequenceStore& store) {
  return checksum_of(std::string_view(reinterpret_cast<const char*>(store.data.data()), store.data.size()));
}

std::string encode_partial_result(const PartialResult& part) {
  // The length is given because the magic has no terminating zero.
  std::string out(partial_magic, sizeof partial_magic);
  Writer w(out);
  w.u32(partial_version);
  const int64_t no_length = 0;
  w.i64(no_length);  // filled below
  PartIdentity identity;
  // The identity blocks are built in strings of their own, so that each is stored behind its
  // length and the reader can hand back their exact bytes for comparison.
  Writer settings(identity.settings);
  transfer_search(settings, part.settings, part.seeds, part.matrix);
  Writer inputs(identity.inputs);
  for (int k = 2 - store_count(part.settings); k < 2; ++k) transfer_input(inputs, part.inputs[k]);
  w.text(identity.settings);
  w.text(identity.inputs);
  transfer_part(w, part, store_count(part.settings));
  // The total counts the checksum still to come: 1000 bytes so far give 1004. It overwrites the
  // placeholder at offset 12, after 8 bytes of magic and 4 of version.
  const uint64_t total = out.size() + trailer_bytes;
  for (int k = 0; k < 8; ++k) out[sizeof partial_magic + 4 + k] = static_cast<char>((total >> (8 * k)) & 0xff);
  // This must follow the patching of the length, since the checksum covers all bytes before it,
  // header included.
  w.u32(checksum_of(out));
  return out;
}

bool decode_partial_result(std::string_view bytes, PartialResult& part, PartIdentity& identity,
                           std::string& reason, bool check_sum) {
  if (bytes.size() < sizeof partial_magic || std::memcmp(bytes.data(), partial_magic, sizeof partial_magic) != 0) {
    reason = "it is not a partial result of lumo";
    return false;
  }
  if (bytes.size() < header_bytes + trailer_bytes) {
    reason = "it is truncated";
    return false;
  }
  // The 12 bytes are the version (4) and the total length (8).
  Reader header(bytes.substr(sizeof partial_magic, 12));
  uint32_t version = 0;
  int64_t total = 0;
  header.u32(version);
  header.i64(total);
  // Tested before length and checksum, so that a part of another format version is reported as
  // such and not as damaged.
  if (version != partial_version) {
    reason = "it has format version " + std::to_string(version) + ", this lumo reads version " +
             std::to_string(partial_version);
    return false;
  }
  // A negative total is caught first, as it would turn into a huge number in the unsigned
  // comparison.
  if (total < 0 || static_cast<uint64_t>(total) > bytes.size()) {
    reason = "it is truncated (" + std::to_string(bytes.size()) + " of " + std::to_string(total) + " bytes)";
    return false;
  }
  if (static_cast<uint64_t>(total) < bytes.size()) {
    reason = "it is corrupt (bytes after its end)";
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - trailer_bytes);
  if (check_sum) {
    Reader trailer(bytes.substr(bytes.size() - trailer_bytes));
    uint32_t sum = 0;
    trailer.u32(sum);
    if (sum != checksum_of(body)) {
      reason = "it is corrupt (its checksum does not match)";
      return false;
    }
  }
  const auto corrupt = [&] {
    reason = "it is corrupt (its records do not fit its length)";
    return false;
  };
  Reader r(body.substr(header_bytes));
  r.text(identity.settings);
  r.text(identity.inputs);
  // Clears whatever the caller's object held, so nothing of an earlier part remains.
  part = PartialResult{};
  Reader settings(identity.settings);
  transfer_search(settings, part.settings, part.seeds, part.matrix);
  // The settings must use up their block to the last byte. r.failed() also covers the two blocks
  // cut out above.
  if (r.failed() || settings.failed() || settings.at() != identity.settings.size()) return corrupt();
  // The full check of the settings comes only in valid_part, but the number of stores is needed at
  // once to know what follows.
  if (!in(part.settings.file_count, 1, 2)) {
    reason = "its settings are out of range";
    return false;
  }
  Reader inputs(identity.inputs);
  for (int k = 2 - store_count(part.settings); k < 2; ++k) transfer_input(inputs, part.inputs[k]);
  transfer_part(r, part, store_count(part.settings));
  // Both the input block and the body must be read exactly to their ends; a shortfall and a
  // surplus count alike as corrupt.
  if (inputs.failed() || inputs.at() != identity.inputs.size() || r.failed() ||
      r.at() != body.size() - header_bytes)
    return corrupt();
  return valid_part(part, reason);
}

}  // namespace lumo
