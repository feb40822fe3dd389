// End-to-end test helpers: seeded random DNA with planted copies, multi-FASTA
// files, and parsers that turn the reports and the run statistics back into
// records that the tests can compare.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "run_lumo.h"

namespace lumo_e2e {

// Complement of one letter, lowercase kept lowercase (K/W and S/M swap).
inline char complement(char c) {
  static const std::string from = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";
  static const std::string to = "TGCAYRNAWKMSBDHVtgcayrnawkmsbdhv";
  const auto p = from.find(c);
  return p == std::string::npos ? c : to[p];
}

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = complement(c);
  return r;
}

// Reproducible random DNA and mutated copies.
class Dna {
 public:
  explicit Dna(uint64_t seed) : gen_(seed) {}

  std::string random(std::size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[gen_() % 4];
    return s;
  }

  // A copy of `s` (reverse complemented first when `reverse`) in which every
  // position is substituted with probability `sub` and followed by an indel
  // with probability `indel` (half insertions, half deletions, 1 to 3 bases).
  std::string copy(const std::string& s, bool reverse, double sub, double indel) {
    const std::string src = reverse ? reverse_complement(s) : s;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::string out;
    out.reserve(src.size() + src.size() / 8);
    for (std::size_t i = 0; i < src.size(); ++i) {
      char c = src[i];
      if (u(gen_) < sub) c = other_base(c);
      out.push_back(c);
      if (u(gen_) < indel) {
        const std::size_t len = 1 + gen_() % 3;
        if (gen_() % 2) out += random(len);
        else i += len;
      }
    }
    return out;
  }

 private:
  char other_base(char c) {
    const std::string bases = "ACGT";
    char d = c;
    while (d == c) d = bases[gen_() % 4];
    return d;
  }
  std::mt19937_64 gen_;
};

struct Record {
  std::string name;
  std::string seq;
};

// Where a planted copy lies: its source region on a query record (forward
// strand) and its place on a subject record.
struct Plant {
  std::size_t query_record = 0;
  int64_t qs = 0, qe = 0;
  std::size_t subject_record = 0;
  int64_t ss = 0, se = 0;
  bool reverse = false;
};

// Appends `piece` to `rec` and returns the range it occupies.
inline std::pair<int64_t, int64_t> append(Record& rec, const std::string& piece) {
  const int64_t start = static_cast<int64_t>(rec.seq.size());
  rec.seq += piece;
  return {start, static_cast<int64_t>(rec.seq.size())};
}

// Appends to subject record `si` a mutated copy of query region [qs, qe) and
// returns the plant.
inline Plant plant(Dna& dna, const std::vector<Record>& query, std::size_t qi, int64_t qs, int64_t qe,
                   std::vector<Record>& subject, std::size_t si, bool reverse, double sub, double indel) {
  const std::string region = query[qi].seq.substr(static_cast<std::size_t>(qs), static_cast<std::size_t>(qe - qs));
  const auto [s, e] = append(subject[si], dna.copy(region, reverse, sub, indel));
  return Plant{qi, qs, qe, si, s, e, reverse};
}

// Writes the records as multi-FASTA (60 letters a line) and returns the path.
inline std::string write_fasta(const lumo_test::TempDir& dir, const std::string& file,
                               const std::vector<Record>& records) {
  std::string text;
  for (const auto& r : records) {
    text += ">" + r.name + "\n";
    for (std::size_t p = 0; p < r.seq.size(); p += 60) text += r.seq.substr(p, 60) + "\n";
  }
  return dir.write(file, text);
}

// The sizes of a first file of very different records and of the pieces of
// it that the second file holds.
struct VariedRecordSizes {
  uint64_t seed;
  std::size_t longest;  // the fourth record
  std::size_t copied;   // a record present three times
  std::size_t all_n;    // a record of N only
  std::size_t last;     // the record before the last copy
  int pieces;           // stretches of each second-file record
};

struct VariedRecords {
  std::vector<Record> query, subject;
};

// A first file of records q0, q1, ...: 1 and 9 bases (too small to index),
// 300, `longest` and 50 random bases, a record copied three times, one all
// N, twelve of 40 to 2539 random bases and `last`; a second file of three
// records s0 to s2, each of `pieces` random stretches of 200 to 999 bases
// followed by a mutated copy (a third reverse complemented) of a piece of a
// first-file record.
inline VariedRecords varied_records(const VariedRecordSizes& z) {
  Dna dna(z.seed);
  std::mt19937_64 rng(z.seed);
  VariedRecords out;
  std::vector<Record>& records = out.query;
  auto add = [&](const std::string& seq) { records.push_back({"q" + std::to_string(records.size()), seq}); };
  const std::string copied = dna.random(z.copied);
  for (std::size_t n : {std::size_t{1}, std::size_t{9}, std::size_t{300}, z.longest, std::size_t{50}})
    add(dna.random(n));
  add(copied);
  add(std::string(z.all_n, 'N'));
  add(copied);
  for (int k = 0; k < 12; ++k) add(dna.random(40 + rng() % 2500));
  add(dna.random(z.last));
  add(copied);
  for (int c = 0; c < 3; ++c) {
    std::string s;
    for (int k = 0; k < z.pieces; ++k) {
      s += dna.random(200 + rng() % 800);
      const std::string& r = records[rng() % records.size()].seq;
      if (r.size() < 60 || r[0] == 'N') continue;
      const std::size_t len = std::min<std::size_t>(r.size(), 60 + rng() % 1200);
      const std::size_t from = rng() % (r.size() - len + 1);
      s += dna.copy(r.substr(from, len), rng() % 3 == 0, 0.06, 0.01);
    }
    out.subject.push_back({"s" + std::to_string(c), s});
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (p < text.size()) {
    const auto e = text.find('\n', p);
    if (e == std::string::npos) {
      lines.push_back(text.substr(p));
      break;
    }
    lines.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return lines;
}

inline std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  std::istringstream in(line);
  while (std::getline(in, cur, sep)) parts.push_back(cur);
  if (!line.empty() && line.back() == sep) parts.push_back("");
  return parts;
}

// One reported alignment in common terms: query range on the forward strand of
// the query record, subject range, both 0-based half-open. Fields a format does
// not carry stay empty (names), NaN (E-value, bit score) or -1 (score).
struct Alignment {
  std::string query_name, subject_name;
  int64_t qs = 0, qe = 0, ss = 0, se = 0;
  bool reverse = false;
  double evalue = NAN, bits = NAN;
  int64_t score = -1;
  int64_t query_length = -1, subject_length = -1;
  // "-d" 1 only: the query and subject lines of the alignment text, joined.
  std::string query_text, match_text, subject_text;
  // "-d" 5 only: the PSL columns as printed.
  std::vector<std::string> psl;
};

inline int64_t to_i(const std::string& s) { return std::strtoll(s.c_str(), nullptr, 10); }
inline double to_d(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The "*(a-b)(c-d) Ev: e s: x/y f" line of formats 0 and 1; false if `line` is not one.
inline bool parse_position_line(const std::string& line, Alignment& a) {
  long long p1, p2, p3, p4, l1, l2;
  double ev;
  char strand;
  if (std::sscanf(line.c_str(), "*(%lld-%lld)(%lld-%lld) Ev: %lf s: %lld/%lld %c", &p1, &p2, &p3, &p4, &ev, &l1, &l2,
                  &strand) != 8)
    return false;
  a.reverse = strand == 'r';
  // forward: qs + 1, qe; reverse: Q - qs, Q + 1 - qe (the forward range printed high to low)
  a.qs = a.reverse ? p2 - 1 : p1 - 1;
  a.qe = a.reverse ? p1 : p2;
  a.ss = p3 - 1;
  a.se = p4;
  a.evalue = ev;
  return true;
}

// Parses the alignments of a report in format `format` (0..5); track and
// header lines are passed over. An unparsable line makes `ok` false.
inline std::vector<Alignment> parse_report(const std::string& out, int format, bool* ok = nullptr) {
  std::vector<Alignment> result;
  bool good = true;
  const auto lines = lines_of(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == '#' || line.rfind("track ", 0) == 0) continue;
    Alignment a;
    if (format == 0 || format == 1) {
      if (!parse_position_line(line, a)) {
        good = false;
        continue;
      }
      if (format == 1) {
        // name line, score line, mutation line, blank line, then blocks of
        // five lines and a blank line until the next alignment.
        if (i + 4 >= lines.size()) {
          good = false;
          break;
        }
        char qn[2048], sn[2048];
        long long ql, sl, sc;
        double bits;
        if (std::sscanf(lines[i + 1].c_str(), "* \"%2047[^\"]\" (%lld bp) / \"%2047[^\"]\" (%lld bp)", qn, &ql, sn,
                        &sl) != 4 ||
            std::sscanf(lines[i + 2].c_str(), "* score = %lld : bitscore = %lf", &sc, &bits) != 2 ||
            lines[i + 3].rfind("* mutations per triplet ", 0) != 0 || !lines[i + 4].empty()) {
          good = false;
          continue;
        }
        a.query_name = qn;
        a.subject_name = sn;
        a.query_length = ql;
        a.subject_length = sl;
        a.score = sc;
        a.bits = bits;
        std::size_t j = i + 5;
        while (j + 5 < lines.size() && lines[j].rfind("*(", 0) != 0) {
          a.query_text += lines[j + 1];
          a.match_text += lines[j + 2];
          a.subject_text += lines[j + 3];
          if (!lines[j + 5].empty()) good = false;
          j += 6;
        }
        i = j - 1;
      }
      result.push_back(a);
      continue;
    }
    const auto f = split(line, '\t');
    if (format == 2 && f.size() == 12) {
      a.query_name = f[0];
      a.subject_name = f[1];
      const int64_t p1 = to_i(f[6]), p2 = to_i(f[7]), p3 = to_i(f[8]), p4 = to_i(f[9]);
      // the subject pair of a reverse alignment is printed high to low
      a.reverse = p3 > p4;
      a.qs = p1 - 1;
      a.qe = p2;
      a.ss = (a.reverse ? p4 : p3) - 1;
      a.se = a.reverse ? p3 : p4;
      a.evalue = to_d(f[10]);
      a.bits = to_d(f[11]);
    } else if (format == 3 && f.size() == 9) {
      a.qs = to_i(f[0]) - 1;
      a.qe = to_i(f[1]);
      a.ss = to_i(f[2]) - 1;
      a.se = to_i(f[3]);
      a.reverse = f[6] == "r";
      a.bits = to_d(f[7]);
      a.evalue = to_d(f[8]);
      if (f[6] != "f" && f[6] != "r") good = false;
    } else if (format == 4 && f.size() == 9) {
      a.query_name = f[0];
      a.qs = to_i(f[1]);
      a.qe = to_i(f[2]);
      a.reverse = f[3] == "-";
      a.ss = to_i(f[4]);
      a.se = to_i(f[5]);
      a.bits = to_d(f[6]);
      a.evalue = to_d(f[7]);
      if (f[3] != "+" && f[3] != "-") good = false;
    } else if (format == 5 && f.size() == 21) {
      a.reverse = f[8] == "-";
      a.query_name = f[9];
      a.query_length = to_i(f[10]);
      a.qs = to_i(f[11]);
      a.qe = to_i(f[12]);
      a.subject_name = f[13];
      a.subject_length = to_i(f[14]);
      a.ss = to_i(f[15]);
      a.se = to_i(f[16]);
      a.psl = f;
      if (f[8] != "+" && f[8] != "-") good = false;
    } else {
      good = false;
      continue;
    }
    result.push_back(a);
  }
  if (ok) *ok = good;
  return result;
}

// One count line of the run statistics ("  # <label> =   f: ... r: ... total: ...").
struct Count {
  bool found = false;
  int64_t f = 0, r = 0, total = 0;
};

// The `block`-th (0-based) line of the statistics with the given label, e.g.
// "single hit", "chains built", "align. detected".
inline Count count_line(const std::string& err, const std::string& label, int block = 0) {
  Count c;
  int seen = 0;
  for (const auto& line : lines_of(err)) {
    if (line.rfind("  # ", 0) != 0) continue;
    const auto eq = line.find(" =");
    if (eq == std::string::npos) continue;
    std::string name = line.substr(4, eq - 4);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name != label) continue;
    if (seen++ != block) continue;
    long long f, r, t;
    if (std::sscanf(line.c_str() + eq, " =   f:%lld   r:%lld   total:%lld", &f, &r, &t) == 3) {
      c = Count{true, f, r, t};
    }
    return c;
  }
  return c;
}

// The warning lines of a run's standard error that report an inconsistency:
// all but the notices that a normal run may print (the "-S 0" notice, the
// composition adjustment, the "-O" limit, an absorbed first alignment).
inline std::string inconsistency_warnings(const std::string& err) {
  std::string found;
  for (const auto& line : lines_of(err)) {
    if (line.find("* Warning") == std::string::npos) continue;
    if (line.find("the -S 0 parameter") != std::string::npos ||
        line.find("substitution matrix was modified") != std::string::npos ||
        line.find("-O limit reached") != std::string::npos ||
        line.find("prev_MA undefined") != std::string::npos)
      continue;
    found += line + "\n";
  }
  return found;
}

// Whether [a0, a1) and [b0, b1) share a position.
inline bool overlaps(int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return a0 < b1 && b0 < a1; }

// Index of `name` among `records`, or -1.
inline int record_index(const std::vector<Record>& records, const std::string& name) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].name == name) return static_cast<int>(i);
  return -1;
}

// Whether some alignment covers part of the plant in both sequences on its strand.
inline bool plant_found(const std::vector<Alignment>& alignments, const Plant& p, const std::vector<Record>& query,
                        const std::vector<Record>& subject) {
  for (const auto& a : alignments) {
    if (a.reverse != p.reverse) continue;
    if (a.query_name != query[p.query_record].name || a.subject_name != subject[p.subject_record].name) continue;
    if (overlaps(a.qs, a.qe, p.qs, p.qe) && overlaps(a.ss, a.se, p.ss, p.se)) return true;
  }
  return false;
}

}  // namespace lumo_e2e
