// The forms of the per-diagonal state against the plain 16-byte slots read
// one by one: the packed cells with the vector neighbour test, and (hit
// criterion 2) the live table keyed by the exact diagonal, also started tiny
// so that it grows and reuses its blocks all the time. On random and real
// sequences, in the three modes, with both hit criteria, across chunk
// boundaries and on subjects long enough for diagonals to wrap the
// direct-mapped table many times, every closed tuple list (in order, with its
// flush position and chunk) and every counter must be the same. The scan on
// two threads (a helper reading the key lists) is compared with the scan on
// one, in every form.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/jobs.h"
#include "driver/driver.h"
#include "scoring/matrix.h"
#include "search_context_util.h"
#include "seed/hit_detection.h"
#include "seed_test_util.h"

namespace {

using namespace lumo;
using seed_test::codes;

struct Closed {
  int64_t at, chunk;
  std::vector<int64_t> tuples;  // pos, diag, size of each tuple in chain order
  bool operator==(const Closed&) const = default;
};
std::vector<Closed>* record = nullptr;

// Records each closed list in place of its resolution: only the chaining is compared.
void observe(const SearchContext&, TupleList* list, const uint8_t*, int64_t, const uint8_t*, int64_t,
             PassRecord& pass) {
  Closed c{pass.scan_position, pass.subject_chunk, {}};
  for (const Tuple* t = list->tuples; t; t = t->next) c.tuples.insert(c.tuples.end(), {t->pos, t->diag, t->size});
  record->push_back(std::move(c));
}

// Stops the scan at its third closed list, as a resolution that runs out of memory does.
struct ScanStopped {};
void observe_then_stop(const SearchContext& ctx, TupleList* list, const uint8_t* query, int64_t query_size,
                       const uint8_t* subject, int64_t subject_size, PassRecord& pass) {
  observe(ctx, list, query, query_size, subject, subject_size, pass);
  if (record->size() == 3) throw ScanStopped{};
}

struct Outcome {
  std::vector<Closed> lists;
  int64_t hits, tests, extensions, chains, tested;
  int64_t passed_over;  // hits the scan on two threads did not hand over
};

enum class Mode { general, self, reverse_self };
// plain, packed, the default (live table for criterion 2), live started with
// one block (its page table switching to wide entries early).
enum class Form { plain, packed, automatic, tiny };

struct Case {
  const char* name;
  Mode mode;
  int64_t criterion, rho, delta;
};

// Copies of query pieces with substitutions and one-base indels, so that
// hits meet on neighbouring diagonals, planted into a random subject.
std::string mutated_copy(std::mt19937_64& rng, const std::string& piece) {
  std::string out;
  for (char c : piece) {
    const auto r = rng() % 100;
    if (r < 3) continue;                       // deletion
    if (r < 6) out += "ACGT"[rng() % 4];       // insertion
    out += r < 16 ? "ACGT"[rng() % 4] : c;     // substitution
  }
  return out;
}

std::string read_fasta_prefix(const std::string& path, std::size_t n) {
  std::ifstream in(path);
  std::string line, seq;
  while (std::getline(in, line) && seq.size() < n) {
    if (line.empty() || line[0] == '>') continue;
    seq += line;
  }
  return seq.substr(0, n);
}

class PackedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) cx.matrix[a][b] = (a % 16 == b % 16 && a % 16 < 4) ? 5 : -4;
    seed_test::use_seeds(cx, {"###-#@-##@##", "###--#-#--#-###"});
    cx.settings.tandem_distance = 16;
    cx.settings.xdrop = 25;
    cx.settings.selected_chunk = 0;
    cx.dots_table.clear();
  }

  // The ring of a scan on two threads: blocks of so many records; the hits
  // its reader holds back to find those no other hit comes near (0: it
  // hands over every hit).
  struct Ring {
    int64_t block_hits, blocks;
    int64_t held;
    FilteredPeriods periods;
    int64_t period;  // positions (at least those of the reader's look-back)
  };
  static constexpr int64_t default_held = int64_t{1} << 14;

  // One pass over `query` against the subject chunks (or itself), in the
  // given form; with `helpers`, the key lists may be read by one of them and
  // the hits handed over in `ring`.
  Outcome run(const Case& c, Form form, const std::string& query, const std::vector<std::string>& chunks,
              JobQueue* helpers = nullptr, Ring ring = {4096, 8, default_held, FilteredPeriods::every, 16384}) {
    seed_test::use_windows(cx, c.rho, c.delta);
    cx.settings.hit_criterion = c.criterion;
    SearchContext ctx = cx.context();
    if (form == Form::plain) ctx.scan.form = DiagonalForm::plain;
    if (form == Form::packed) ctx.scan.form = DiagonalForm::packed;
    if (form == Form::tiny) {
      ctx.scan.live_initial_blocks = 1;
      ctx.scan.live_narrow_blocks = 4;  // the page table widens as it grows
    }
    ctx.scan.handed_least_helpers = 1;
    // The helper's one job is then the scan's reader (see expect_same_on_two_threads).
    ctx.scan.key_lists_on_helpers = false;
    ctx.scan.handed_block_hits = ring.block_hits;
    ctx.scan.handed_blocks = ring.blocks;
    ctx.scan.skip_isolated_hits = ring.held > 0;
    ctx.scan.isolation_window_hits = ring.held;
    ctx.scan.filtered_periods = ring.periods;
    ctx.scan.isolation_period = ring.period;
    Outcome o;
    record = &o.lists;
    lumo::StrandPass pass;
    pass.resolve_list = resolver;
    pass.helper_jobs = helpers;
    pass.score_threshold = 45;
    const auto q = codes(query);
    if (c.mode == Mode::general) {
      std::vector<uint8_t> data;
      std::vector<int64_t> sizes, starts;
      for (const auto& s : chunks) {
        starts.push_back(static_cast<int64_t>(data.size()));
        sizes.push_back(static_cast<int64_t>(s.size()));
        const auto cc = codes(s);
        data.insert(data.end(), cc.begin(), cc.end());
      }
      const std::vector<std::string> names(chunks.size(), "s");
      scan_pass(ctx, q.data(), static_cast<int64_t>(q.size()), data.data(), static_cast<int64_t>(data.size()),
                static_cast<int64_t>(chunks.size()), names, sizes, starts, pass);
    } else if (c.mode == Mode::self) {
      scan_pass_self(ctx, q.data(), static_cast<int64_t>(q.size()), pass);
    } else {
      const auto r = codes(seed_test::reverse_complement(query));
      scan_pass_reverse_self(ctx, r.data(), q.data(), static_cast<int64_t>(q.size()), pass);
    }
    record = nullptr;
    o.hits = pass.single_hits;
    o.tests = pass.single_hit_tests;
    o.extensions = pass.single_hit_extensions;
    o.chains = pass.chains_built;
    o.tested = pass.alignments_tested;
    o.passed_over = pass.hits_passed_over;
    return o;
  }

  static void expect_equal(const Outcome& other, const Outcome& plain, const std::string& what) {
    EXPECT_EQ(other.hits, plain.hits) << what;
    EXPECT_EQ(other.tests, plain.tests) << what;
    EXPECT_EQ(other.extensions, plain.extensions) << what;
    EXPECT_EQ(other.chains, plain.chains) << what;
    EXPECT_EQ(other.tested, plain.tested) << what;
    ASSERT_EQ(other.lists.size(), plain.lists.size()) << what;
    for (std::size_t i = 0; i < plain.lists.size(); ++i) {
      ASSERT_EQ(other.lists[i], plain.lists[i]) << what << ": list " << i << " of " << plain.lists.size();
    }
  }

  void expect_same(const Case& c, const std::string& query, const std::vector<std::string>& chunks) {
    const Outcome plain = run(c, Form::plain, query, chunks);
    // Guard against a vacuous comparison: the input must make chains.
    ASSERT_GT(plain.lists.size(), 10u) << c.name;
    for (Form form : {Form::packed, Form::automatic, Form::tiny}) {
      const Outcome other = run(c, form, query, chunks);
      expect_equal(other, plain, std::string(c.name) + ", form " + std::to_string(static_cast<int>(form)));
    }
  }

  // Every form on two threads, with a ring of two blocks of three records
  // (both sides wait all the time) and the default one, against the form on
  // one thread; each run must have handed its key lists to the helper. With
  // hit criterion 2 the reader passes over the hits no other hit comes near,
  // holding back the default number of hits, or four (the oldest handed over
  // as near all the time before its fate is known), or none (every hit handed
  // over), filtering every period of the subject or every other one (periods
  // as short as the reader allows: it changes all the time) or as the pass's
  // thread keeps up:
  // the lists must be those of one thread all the same, and with random hits
  // in the input some hits must have been passed over.
  void expect_same_on_two_threads(const Case& c, const std::string& query, const std::vector<std::string>& chunks,
                                  JobQueue& helpers) {
    for (Form form : {Form::plain, Form::packed, Form::automatic, Form::tiny}) {
      const Outcome one = run(c, form, query, chunks);
      ASSERT_GT(one.lists.size(), 10u) << c.name;
      constexpr FilteredPeriods every = FilteredPeriods::every, alternate = FilteredPeriods::alternate;
      for (Ring ring : {Ring{3, 2, default_held, every, 16384}, Ring{3, 2, 4, every, 16384},
                        Ring{4096, 8, default_held, every, 16384}, Ring{4096, 8, 0, every, 16384},
                        Ring{3, 2, default_held, alternate, 1}, Ring{4096, 8, default_held, alternate, 1500},
                        Ring{4096, 8, default_held, FilteredPeriods::automatic, 1}}) {
        const std::string what = std::string(c.name) + ", form " + std::to_string(static_cast<int>(form)) +
                                 ", blocks of " + std::to_string(ring.block_hits) + ", holding " +
                                 std::to_string(ring.held) + ", periods " +
                                 std::to_string(static_cast<int>(ring.periods)) + " of " +
                                 std::to_string(ring.period);
        const int64_t served = helpers.served();
        const Outcome two = run(c, form, query, chunks, &helpers, ring);
        EXPECT_EQ(helpers.served(), served + 1) << what << ": the scan ran on one thread";
        expect_equal(two, one, what);
        if (c.criterion == 1 || ring.held == 0) {
          EXPECT_EQ(two.passed_over, 0) << what;
        } else if (ring.held == default_held && ring.periods != FilteredPeriods::automatic) {
          EXPECT_GT(two.passed_over, 0) << what << ": every hit was handed over";
        }
      }
    }
  }

  lumo_test::ContextBuilder cx;
  ListResolver resolver = &observe;
};

// Windows as the default model gives them (rho 135, delta 6), a narrow one,
// and a delta too wide for the vector test (the packed cells read one by one).
const Case cases[] = {
    {"general c2", Mode::general, 2, 135, 6},   {"general c1", Mode::general, 1, 135, 6},
    {"general c2 narrow", Mode::general, 2, 12, 1}, {"general c2 wide", Mode::general, 2, 60, 9},
    {"general c1 wide", Mode::general, 1, 60, 9}, {"self c2", Mode::self, 2, 135, 6},
    {"self c1", Mode::self, 1, 135, 6},         {"reverse self c2", Mode::reverse_self, 2, 135, 6},
    {"reverse self c1", Mode::reverse_self, 1, 135, 6},
};

// Random query; subject chunks much longer than the query, so that diagonals
// wrap around the per-diagonal table, with mutated copies and repeats.
TEST_F(PackedTables, RandomInputsGiveTheSameTupleLists) {
  std::mt19937_64 rng(7);
  const std::string unit = seed_test::random_dna(rng, 400);
  std::string query = seed_test::random_dna(rng, 3000) + unit + seed_test::random_dna(rng, 1500) + unit +
                      seed_test::random_dna(rng, 1000);
  query += seed_test::reverse_complement(query.substr(500, 800));
  std::vector<std::string> chunks;
  for (int c = 0; c < 3; ++c) {
    std::string s;
    for (int k = 0; k < 40; ++k) {
      s += seed_test::random_dna(rng, 200 + rng() % 600, c == 1 ? "ACGTN" : "ACGT");
      const std::size_t from = rng() % (query.size() - 700);
      const std::string copy = mutated_copy(rng, query.substr(from, 100 + rng() % 600));
      s += k % 3 == 0 ? seed_test::reverse_complement(copy) : copy;
    }
    chunks.push_back(s);
  }
  chunks.push_back("ACGTACGT");  // shorter than every span
  // The self modes scan the query followed by its mutated copies.
  const std::string self = query + chunks[0];
  for (const Case& c : cases) expect_same(c, c.mode == Mode::general ? query : self, chunks);
}

// Real genomes: the first 40 kb of the two bundled H. pylori pieces.
TEST_F(PackedTables, RealInputsGiveTheSameTupleLists) {
  const std::string dir = std::string(LUMO_SOURCE_DIR) + "/examples/";
  const std::string query = read_fasta_prefix(dir + "hp_g27_part.fa", 40000);
  const std::string subject = read_fasta_prefix(dir + "hp_sjm180_part.fa", 40000);
  ASSERT_EQ(query.size(), 40000u);
  ASSERT_EQ(subject.size(), 40000u);
  for (const Case& c : cases) expect_same(c, query, {subject});
}

// Many short chunks: the live table is cleared between them (partly, or
// wholly after it grew), and no hit may connect across a boundary; copies
// of one query piece in consecutive chunks would connect if it did.
TEST_F(PackedTables, ShortChunksNeverConnectAcrossBoundaries) {
  std::mt19937_64 rng(11);
  const std::string query = seed_test::random_dna(rng, 6000);
  std::vector<std::string> chunks;
  for (int c = 0; c < 300; ++c) {
    const std::size_t from = rng() % (query.size() - 400);
    std::string s = seed_test::random_dna(rng, rng() % 40);
    s += mutated_copy(rng, query.substr(from, 30 + rng() % 250));
    if (c % 7 == 0) s += seed_test::random_dna(rng, 5);  // shorter than both spans
    chunks.push_back(s);
  }
  for (const Case& c : cases) {
    if (c.mode == Mode::general) expect_same(c, query, chunks);
  }
}

// Tandem repeats in query and subject: thousands of diagonals are live at
// once (many more than the live table starts with), and diagonals differing
// by a multiple of the period hit together.
TEST_F(PackedTables, CrowdedDiagonalsOfTandemRepeats) {
  std::mt19937_64 rng(5);
  const std::string unit = seed_test::random_dna(rng, 37);
  std::string query;
  for (int k = 0; k < 400; ++k) query += k % 9 == 0 ? mutated_copy(rng, unit) : unit;
  query += seed_test::random_dna(rng, 2000);
  std::string subject = seed_test::random_dna(rng, 500);
  for (int k = 0; k < 60; ++k) subject += mutated_copy(rng, unit);
  subject += seed_test::random_dna(rng, 500);
  // The self modes: the query, then the repeats inverted and direct.
  const std::string self = query + seed_test::reverse_complement(subject) + subject;
  for (const Case& c : cases) expect_same(c, c.mode == Mode::general ? query : self, {subject});
}

// A subject chunk a hundred times the direct-mapped table: the diagonals wrap
// it again and again, with homologous copies all along.
TEST_F(PackedTables, LongSubjectWrapsTheDiagonals) {
  std::mt19937_64 rng(3);
  const std::string query = seed_test::random_dna(rng, 1500);
  std::string subject;
  while (subject.size() < 2000000) {
    subject += seed_test::random_dna(rng, 2000 + rng() % 30000);
    const std::size_t from = rng() % (query.size() - 300);
    subject += mutated_copy(rng, query.substr(from, 60 + rng() % 240));
  }
  for (const Case& c : cases) {
    if (c.mode == Mode::general && c.rho == 135) expect_same(c, query, {subject});
  }
}

// The key lists read on a helper thread and the hits processed on the
// pass's: random inputs across chunk boundaries (with a chunk shorter than
// every span), many short chunks, and real genomes, in the three modes with
// both criteria.
TEST_F(PackedTables, ScanOnTwoThreadsGivesTheListsOfOne) {
  JobQueue helpers;
  std::thread helper([&helpers] { helpers.serve(nullptr); });
  while (helpers.helpers() < 1) std::this_thread::yield();
  std::mt19937_64 rng(17);
  const std::string query = seed_test::random_dna(rng, 4000) + seed_test::random_dna(rng, 2000, "ACGTN");
  std::vector<std::string> chunks;
  for (int c = 0; c < 6; ++c) {
    std::string s;
    for (int k = 0; k < 8 + 10 * (c % 2); ++k) {
      s += seed_test::random_dna(rng, 100 + rng() % 500);
      const std::string copy = mutated_copy(rng, query.substr(rng() % (query.size() - 700), 100 + rng() % 600));
      s += k % 3 == 0 ? seed_test::reverse_complement(copy) : copy;
    }
    chunks.push_back(s);
  }
  chunks.insert(chunks.begin() + 3, "ACGTACGT");
  const std::string self = query + chunks[0] + chunks[1];
  for (const Case& c : cases) expect_same_on_two_threads(c, c.mode == Mode::general ? query : self, chunks, helpers);
  const std::string dir = std::string(LUMO_SOURCE_DIR) + "/examples/";
  const std::string real_query = read_fasta_prefix(dir + "hp_g27_part.fa", 30000);
  const std::string real_subject = read_fasta_prefix(dir + "hp_sjm180_part.fa", 30000);
  expect_same_on_two_threads(cases[0], real_query, {real_subject}, helpers);
  expect_same_on_two_threads(cases[1], real_query, {real_subject}, helpers);
  helpers.close();
  helper.join();
}

// A scan on two threads stopped by an error on the pass's thread ends its
// producer wherever it is (waiting for room in a tiny ring, or reading) and
// leaves the helper free; the next scan on two threads gives the lists of one.
TEST_F(PackedTables, ScanOnTwoThreadsStoppedByAnErrorFreesItsHelper) {
  JobQueue helpers;
  std::thread helper([&helpers] { helpers.serve(nullptr); });
  while (helpers.helpers() < 1) std::this_thread::yield();
  const std::string dir = std::string(LUMO_SOURCE_DIR) + "/examples/";
  const std::string query = read_fasta_prefix(dir + "hp_g27_part.fa", 30000);
  const std::string subject = read_fasta_prefix(dir + "hp_sjm180_part.fa", 30000);
  const Outcome one = run(cases[0], Form::automatic, query, {subject});
  ASSERT_GT(one.lists.size(), 10u);
  for (Ring ring : {Ring{3, 2, default_held, FilteredPeriods::every, 16384},
                    Ring{4096, 8, default_held, FilteredPeriods::alternate, 1}}) {
    resolver = &observe_then_stop;
    EXPECT_THROW(run(cases[0], Form::automatic, query, {subject}, &helpers, ring), ScanStopped);
    resolver = &observe;
    EXPECT_EQ(helpers.helpers(), 1);
    expect_equal(run(cases[0], Form::automatic, query, {subject}, &helpers, ring), one, "after the error");
  }
  helpers.close();
  helper.join();
}

}  // namespace
