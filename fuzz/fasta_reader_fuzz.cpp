// Fuzz target for the multi-FASTA reader: every input either ends with an
// input error (status 1) exactly when a plain model of the format says so,
// or fills a store that agrees with the model chunk by chunk. Inputs with the
// gzip magic bytes are inflated here with zlib first, member by member.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz_support.h"
#include "sequence/alphabet.h"
#include "sequence/reader.h"
#include "sequence/sequence_store.h"

namespace {

bool is_marker(unsigned char c) { return c == '>' || c == ':' || c == '#'; }
bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }

int counted(unsigned char c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'C': case 'c': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': case 'U': case 'u': return 3;
    default: return -1;
  }
}

struct Segment {
  std::string name;
  std::string first_word;
  int64_t symbols = 0;
  int64_t counted_run = 0;  // A, C, G, T, U letters since the header
};

struct Model {
  bool header_error = false;
  std::vector<Segment> segments;  // the leading one, then one per header
  int64_t symbols = 0;
  int64_t base[4] = {};
  int64_t triplets = 0;
};

// A direct reading of the format, byte by byte, without the reader's tables.
Model read_model(const uint8_t* d, std::size_t n, const std::string& file_name) {
  Model m;
  m.segments.push_back(Segment{file_name, file_name});
  bool line_start = true;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = d[i];
    if (is_marker(c)) {
      if (!line_start) {
        m.header_error = true;
        return m;
      }
      std::size_t j = i + 1;
      while (j < n && !is_line_end(d[j])) ++j;
      std::string name(reinterpret_cast<const char*>(d + i + 1), j - i - 1);
      const std::size_t word = name.find_first_not_of(" \t");
      std::string first_word;
      if (word != std::string::npos) first_word = name.substr(word, name.find_first_of(" \t", word) - word);
      if (name.size() > 1024) name.resize(1024);
      if (first_word.size() > 1024) first_word.resize(1024);
      for (char& ch : name)
        if (ch == ' ' || ch == '\t') ch = '_';
      m.segments.push_back(Segment{name, first_word.empty() ? name : first_word});
      i = j;  // the line end belongs to the header
      continue;
    }
    if (is_line_end(c)) {
      line_start = true;
      continue;
    }
    line_start = false;
    if (lumo::symbol_code[c] < 0) continue;
    Segment& s = m.segments.back();
    ++s.symbols;
    ++m.symbols;
    const int v = counted(c);
    if (v >= 0) {
      ++m.base[v];
      if (++s.counted_run >= 3) ++m.triplets;
    }
  }
  return m;
}

// Inflates concatenated gzip members into `out`; false when the stream is
// damaged, truncated or followed by bytes that are no further member.
bool inflate_members(const uint8_t* d, std::size_t n, std::string& out) {
  std::size_t at = 0;
  for (;;) {
    if (n - at < 2 || d[at] != 0x1f || d[at + 1] != 0x8b) return false;
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(d + at);
    zs.avail_in = static_cast<uInt>(n - at);
    int rc = Z_OK;
    char buf[16384];
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf);
      zs.avail_out = sizeof buf;
      rc = inflate(&zs, Z_NO_FLUSH);
      out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    at = n - zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return false;
    if (at == n) return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumo_fuzz::install_exit_hook();
  lumo_fuzz::scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const lumo_fuzz::InScratch in_scratch;
  using lumo_fuzz::require;
  const std::string name = "input.fa";
  lumo_fuzz::write_file(name, std::string(reinterpret_cast<const char*>(data), size));
  std::string text(reinterpret_cast<const char*>(data), size);
  bool damaged = false;
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    text.clear();
    damaged = !inflate_members(data, size, text);
  }
  const Model m = read_model(reinterpret_cast<const uint8_t*>(text.data()), text.size(), name);

  lumo::SequenceStore store;
  int status = -1;
  try {
    lumo::load_store(name, store);
  } catch (const lumo_fuzz::process_exit& e) {
    status = e.status;
  }
  if (damaged || m.header_error || m.symbols == 0) {
    require(status == 1, "a damaged gzip stream, a misplaced header marker or no symbol ends with status 1");
    return 0;
  }
  require(status == -1, "a well-formed file is read without an error");

  require(store.size == m.symbols, "size counts every symbol");
  require(store.data.size() == static_cast<std::size_t>(store.size), "data holds size codes");
  for (uint8_t code : store.data) require(code < 32, "every stored code is a symbol code");
  for (int k = 0; k < 4; ++k) require(store.base_count[k] == m.base[k], "base counts");
  int64_t triplets = 0;
  for (int64_t t : store.triplet_count) triplets += t;
  require(triplets == m.triplets, "one trinucleotide per counted letter after the second of a record");

  std::vector<const Segment*> kept;
  for (const Segment& s : m.segments)
    if (s.symbols > 0) kept.push_back(&s);
  require(store.nbchunks == static_cast<int64_t>(kept.size()), "one chunk per record with symbols");
  require(store.chunkname.size() == kept.size() && store.record_id.size() == kept.size() &&
              store.chunksize.size() == kept.size() && store.chunkstart.size() == kept.size(),
          "chunk tables have nbchunks entries");
  int64_t next_start = 0;
  for (std::size_t c = 0; c < kept.size(); ++c) {
    require(store.chunkstart[c] == next_start, "chunks follow each other without gaps");
    require(store.chunksize[c] == kept[c]->symbols, "chunk size");
    require(store.chunkname[c] == kept[c]->name, "chunk name");
    require(store.record_id[c] == kept[c]->first_word, "record id is the header's first word");
    next_start += store.chunksize[c];
  }
  require(next_start == store.size, "the chunks cover the data");
  return 0;
}
