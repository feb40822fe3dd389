// Shared set-up of the output tests: small stores, a simple matrix, alignment records
// built by hand, the report stream captured in memory, and a parser that turns
// the "-d" 1 alignment text back into columns.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/ma.h"
#include "base/run_settings.h"
#include "scoring/matrix.h"
#include "scoring/model_params.h"
#include "search_context_util.h"
#include "seed/tuple.h"
#include "sequence/alphabet.h"
#include "sequence/sequence_store.h"

namespace output_test {

using namespace lumo;

inline std::vector<uint8_t> codes(const std::string& letters) {
  std::vector<uint8_t> v;
  for (char c : letters) v.push_back(static_cast<uint8_t>(symbol_code[static_cast<unsigned char>(c)]));
  return v;
}

inline std::string letters(const uint8_t* p, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += symbol_letters[p[i]];
  return s;
}

inline uint8_t norm(uint8_t c) {
  const uint8_t n = static_cast<uint8_t>(c & 15);
  return n == 7 ? 3 : n;
}

// Match 5, transition -3, any other pair -4 (both cases, U as T).
inline void simple_matrix(ScoringMatrix& m) {
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      const int x = norm(static_cast<uint8_t>(a)) ^ norm(static_cast<uint8_t>(b));
      m[a][b] = x == 0 ? 5 : (x == 2 ? -3 : -4);
    }
}

// The set-up of the tests of the column walks: the simple matrix, default
// settings, a band of delta 2, on a context of the test's own.
class ColumnWalkTest : public ::testing::Test {
 protected:
  lumo_test::ContextBuilder cx;
  void SetUp() override {
    simple_matrix(cx.matrix);
    cx.settings = RunSettings{};
    cx.model.delta = 2;
  }
};

// Captures everything written to the report stream of `settings` while it lives.
class ReportCapture {
 public:
  explicit ReportCapture(RunSettings& settings) : settings_(settings) {
    stream_ = open_memstream(&buf_, &len_);
    settings_.output_stream = stream_;
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;
  ~ReportCapture() {
    settings_.output_stream = nullptr;
    if (stream_) std::fclose(stream_);
    std::free(buf_);
  }
  std::string text() {
    std::fflush(stream_);
    return std::string(buf_, len_);
  }

 private:
  RunSettings& settings_;
  FILE* stream_ = nullptr;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
};

// Stores that live for one test, lent to its context while they live; one
// file when `second` is empty.
class Stores {
 public:
  Stores(SearchContext& cx, const std::vector<std::string>& first, const std::vector<std::string>& second)
      : cx_(cx) {
    fill(a_, first);
    if (!second.empty()) fill(b_, second);
    second_ = second.empty() ? &a_ : &b_;
    reverse_.assign(a_.data.size(), 0);
    // Reverse complement of every chunk, at the chunk's own start.
    for (std::size_t c = 0; c < a_.chunksize.size(); ++c) {
      const int64_t s = a_.chunkstart[c], n = a_.chunksize[c];
      for (int64_t i = 0; i < n; ++i) reverse_[s + i] = complement_code[a_.data[s + n - 1 - i]];
    }
    cx_.first = &a_;
    cx_.second = second_;
    cx_.first_reverse = &reverse_;
  }
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;
  ~Stores() {
    cx_.first = nullptr;
    cx_.second = nullptr;
    cx_.first_reverse = nullptr;
  }
  const uint8_t* query(int64_t chunk, bool reverse) const {
    return (reverse ? reverse_.data() : a_.data.data()) + a_.chunkstart[chunk];
  }
  const uint8_t* subject(int64_t chunk) const { return second_->data.data() + second_->chunkstart[chunk]; }

 private:
  static void fill(SequenceStore& s, const std::vector<std::string>& chunks) {
    int n = 0;
    for (const auto& c : chunks) {
      s.chunkname.push_back("chunk" + std::to_string(n++));
      s.chunkstart.push_back(static_cast<int64_t>(s.data.size()));
      s.chunksize.push_back(static_cast<int64_t>(c.size()));
      for (uint8_t x : codes(c)) s.data.push_back(x);
    }
    s.size = static_cast<int64_t>(s.data.size());
    s.nbchunks = static_cast<int64_t>(chunks.size());
  }
  SearchContext& cx_;
  SequenceStore a_, b_;
  const SequenceStore* second_ = nullptr;
  std::vector<uint8_t> reverse_;
};

// A tuple given by its query start, subject start and size.
struct tuple_spec {
  int64_t qs, ss, size;
};

// An alignment over the given tuples and ends; statistics counters zero.
inline LocalAlignment* make_ma(int64_t qs, int64_t ss, int64_t qe, int64_t se,
                               const std::vector<tuple_spec>& tuples, int64_t qc = 0, int64_t sc = 0,
                               int8_t reverse = 0, int64_t score = 100) {
  LocalAlignment* a = allocate_ma(lumo_test::record_pass());
  a->query_start = qs;
  a->subject_start = ss;
  a->query_end = qe;
  a->subject_end = se;
  a->score = score;
  a->query_chunk = qc;
  a->subject_chunk = sc;
  a->reverse = reverse;
  Tuple* last = nullptr;
  for (const auto& t : tuples) {
    const int64_t pos = t.ss + t.size;
    Tuple* x = new_tuple(lumo_test::record_pass().tuples, pos, pos - (t.qs + t.size), t.size);
    if (last) last->next = x;
    else a->tuples = x;
    last = x;
  }
  return a;
}

// One column of an alignment as the display shows it.
struct column {
  char q, s;  // '-' on the side with a gap
};

// The query and subject lines of every block of a "-d" 1 alignment text,
// concatenated; also checks the block layout.
struct parsed_display {
  std::string query, match, subject;
  std::vector<std::string> query_rulers, subject_rulers;
};

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t e = text.find('\n', p);
    if (e == std::string::npos) {
      lines.push_back(text.substr(p));
      break;
    }
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return lines;
}

inline parsed_display parse_display(const std::string& text) {
  parsed_display d;
  const auto lines = split_lines(text);
  EXPECT_EQ(lines.size() % 6, 0u) << text;
  for (std::size_t b = 0; b + 5 < lines.size(); b += 6) {
    const std::size_t w = lines[b + 1].size();
    EXPECT_GE(w, 1u);
    EXPECT_LE(w, 80u);
    EXPECT_EQ(lines[b + 2].size(), w);
    EXPECT_EQ(lines[b + 3].size(), w);
    EXPECT_LE(lines[b].size(), w);
    EXPECT_LE(lines[b + 4].size(), w);
    EXPECT_EQ(lines[b + 5], "");
    d.query_rulers.push_back(lines[b]);
    d.query += lines[b + 1];
    d.match += lines[b + 2];
    d.subject += lines[b + 3];
    d.subject_rulers.push_back(lines[b + 4]);
  }
  return d;
}

inline std::string without_gaps(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '-') r += c;
  return r;
}

}  // namespace output_test
