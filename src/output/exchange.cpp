// PAF, MAF, SAM and BLAST+ tabular reports: one writer each, all reading the
// alignment's column runs.
#include "output/exchange.h"

#include <algorithm>

#include "output/coordinates.h"
#include "output/display.h"
#include "output/report_texts.h"
#include "sequence/alphabet.h"

namespace lumo {

namespace {

char upper_letter(uint8_t code) { return symbol_letters[code & 15]; }

// A read base of SAM's SEQ: uppercase, U written as T (samtools would read U
// as N).
char read_letter(uint8_t code) { return symbol_letters[normalised_code(code)]; }

// SAM's rule for a match, that of samtools calmd: the same letter, case
// ignored, the read's U taken as T; N and a reference U (read as N) never
// match.
bool sam_bases_match(uint8_t query_code, uint8_t subject_code) {
  const uint8_t q = normalised_code(query_code);
  return q == (subject_code & 15) && q != 6;
}

// SEQ letters of query[from, to), written in blocks.
void write_read_letters(FILE* out, const uint8_t* query, int64_t from, int64_t to) {
  char block[4096];
  while (from < to) {
    const int64_t n = std::min<int64_t>(to - from, static_cast<int64_t>(sizeof block));
    for (int64_t k = 0; k < n; ++k) block[k] = read_letter(query[from + k]);
    std::fwrite(block, 1, static_cast<std::size_t>(n), out);
    from += n;
  }
}

// Calls pair(a, b), query_gap(a), subject_gap(b) for every column in order,
// with a and b the pass's query and subject positions.
template <class Pair, class QueryGap, class SubjectGap>
void for_each_column(const ExchangeAlignment& x, Pair&& pair, QueryGap&& query_gap,
                     SubjectGap&& subject_gap) {
  int64_t a = x.a.query_start;
  int64_t b = x.a.subject_start;
  for (const ColumnRun& r : x.runs) {
    for (int64_t k = 0; k < r.length; ++k) {
      switch (r.kind) {
        case ColumnKind::pair:
          pair(a++, b++);
          break;
        case ColumnKind::query_base:
          query_gap(a++);
          break;
        case ColumnKind::subject_base:
          subject_gap(b++);
          break;
      }
    }
  }
}

// Run-length operations written as "<count><op>", neighbours of one op merged.
struct CigarWriter {
  FILE* out;
  char op = 0;
  int64_t count = 0;
  void add(char next, int64_t n) {
    if (n <= 0) return;
    if (next == op) {
      count += n;
      return;
    }
    flush();
    op = next;
    count = n;
  }
  void flush() {
    if (count > 0) std::fprintf(out, "%ld%c", count, op);
    count = 0;
    op = 0;
  }
};

char cigar_op(ColumnKind kind) {
  return kind == ColumnKind::pair ? 'M' : (kind == ColumnKind::query_base ? 'I' : 'D');
}

// E-value and bit score in the tags of PAF and SAM.
void write_score_tags(FILE* out, const ExchangeAlignment& x) {
  std::fprintf(out, "\tZE:f:%.3g\tZB:f:%.1f", x.evalue, x.bits);
}

// ---- SAM ----

void write_sam_cigar(FILE* out, const ExchangeAlignment& x, char clip, int64_t left, int64_t right) {
  CigarWriter c{out};
  c.add(clip, left);
  for_each_column(
      x,
      [&](int64_t a, int64_t b) { c.add(sam_bases_match(x.query[a], x.subject[b]) ? '=' : 'X', 1); },
      [&](int64_t) { c.add('I', 1); }, [&](int64_t) { c.add('D', 1); });
  c.add(clip, right);
  c.flush();
}

// NM (mismatches and gap columns) and MD (matching runs, mismatched
// reference bases, "^" and the deleted reference bases).
void write_sam_edit_tags(FILE* out, const ExchangeAlignment& x) {
  int64_t edits = 0;
  for_each_column(
      x, [&](int64_t a, int64_t b) { edits += sam_bases_match(x.query[a], x.subject[b]) ? 0 : 1; },
      [&](int64_t) { ++edits; }, [&](int64_t) { ++edits; });
  std::fprintf(out, "\tNM:i:%ld\tMD:Z:", edits);
  int64_t matched = 0;
  bool in_deletion = false;
  for_each_column(
      x,
      [&](int64_t a, int64_t b) {
        in_deletion = false;
        if (sam_bases_match(x.query[a], x.subject[b])) {
          ++matched;
          return;
        }
        std::fprintf(out, "%ld%c", matched, upper_letter(x.subject[b]));
        matched = 0;
      },
      [&](int64_t) {},
      [&](int64_t b) {
        if (!in_deletion) std::fprintf(out, "%ld^", matched);
        matched = 0;
        in_deletion = true;
        std::fputc(upper_letter(x.subject[b]), out);
      });
  std::fprintf(out, "%ld", matched);
}

}  // namespace

ColumnCounts count_columns(const ExchangeAlignment& x) {
  ColumnCounts n;
  for (const ColumnRun& r : x.runs) {
    if (r.kind != ColumnKind::pair) {
      n.gap_columns += r.length;
      ++n.gap_openings;
    }
  }
  for_each_column(
      x,
      [&](int64_t a, int64_t b) {
        ++n.pairs;
        if (normalised_code(x.query[a]) == normalised_code(x.subject[b])) ++n.matches;
      },
      [](int64_t) {}, [](int64_t) {});
  return n;
}

// ---- PAF: query = first file, target = second file ----

void write_paf(FILE* out, const ExchangeAlignment& x) {
  const LocalAlignment& a = x.a;
  const ColumnCounts n = count_columns(x);
  const ListedCoordinates at = list_coordinates(a, x.query_length, 0, ReverseListing::ascending);
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t%c\t", x.query_id.c_str(), x.query_length, at.query_from,
               at.query_to, a.reverse ? '-' : '+');
  std::fprintf(out, "%s\t%ld\t%ld\t%ld\t", x.subject_id.c_str(), x.subject_length, at.subject_from,
               at.subject_to);
  std::fprintf(out, "%ld\t%ld\t255", n.matches, n.columns());
  std::fprintf(out, "\ttp:A:P\tNM:i:%ld\tAS:i:%ld", n.columns() - n.matches, x.score);
  write_score_tags(out, x);
  std::fprintf(out, "\tcg:Z:");
  CigarWriter c{out};
  for (const ColumnRun& r : x.runs) c.add(cigar_op(r.kind), r.length);
  c.flush();
  std::fprintf(out, "\n");
}

// ---- MAF: the second file's row, then the first file's ----

void write_maf_header(FILE* out) { std::fputs(report_texts::maf_header, out); }

void write_maf(FILE* out, const ExchangeAlignment& x) {
  const LocalAlignment& a = x.a;
  std::fprintf(out, "a score=%ld\n", x.score);
  // A "-" row starts on the reverse-complemented record, where the pass's
  // query positions already are.
  std::fprintf(out, "s %s %ld %ld + %ld ", x.subject_id.c_str(), a.subject_start,
               a.subject_end - a.subject_start, x.subject_length);
  for_each_column(
      x, [&](int64_t, int64_t b) { std::fputc(symbol_letters[x.subject[b]], out); },
      [&](int64_t) { std::fputc('-', out); },
      [&](int64_t b) { std::fputc(symbol_letters[x.subject[b]], out); });
  std::fprintf(out, "\ns %s %ld %ld %c %ld ", x.query_id.c_str(), a.query_start,
               a.query_end - a.query_start, a.reverse ? '-' : '+', x.query_length);
  for_each_column(
      x, [&](int64_t q, int64_t) { std::fputc(symbol_letters[x.query[q]], out); },
      [&](int64_t q) { std::fputc(symbol_letters[x.query[q]], out); },
      [&](int64_t) { std::fputc('-', out); });
  std::fprintf(out, "\n\n");
}

// ---- SAM: the first file's aligned record is the read ----

void write_sam_header(FILE* out, const SequenceStore& subjects) {
  std::fputs(report_texts::sam_version_line, out);
  for (int64_t c = 0; c < subjects.nbchunks; ++c)
    std::fprintf(out, "@SQ\tSN:%s\tLN:%ld\n", subjects.record_id[static_cast<std::size_t>(c)].c_str(),
                 subjects.chunksize[static_cast<std::size_t>(c)]);
  std::fputs(report_texts::sam_program_line, out);
}

void write_sam(FILE* out, const ExchangeAlignment& x, SamRole role) {
  const LocalAlignment& a = x.a;
  const bool soft = role == SamRole::primary && x.query_length <= sam_soft_clip_limit;
  const int flag = (a.reverse ? 16 : 0) | (role == SamRole::secondary ? 256 : 0);
  std::fprintf(out, "%s\t%d\t%s\t%ld\t255\t", x.query_id.c_str(), flag, x.subject_id.c_str(),
               a.subject_start + 1);
  write_sam_cigar(out, x, soft ? 'S' : 'H', a.query_start, x.query_length - a.query_end);
  std::fprintf(out, "\t*\t0\t0\t");
  const int64_t from = soft ? 0 : a.query_start;
  const int64_t to = soft ? x.query_length : a.query_end;
  write_read_letters(out, x.query, from, to);
  std::fprintf(out, "\t*");
  write_sam_edit_tags(out, x);
  std::fprintf(out, "\tAS:i:%ld", x.score);
  write_score_tags(out, x);
  std::fprintf(out, "\n");
}

// ---- BLAST+ tabular (-outfmt 6) ----

// The forms of blastn's -outfmt 6: three significant digits in exponent
// form below 0.0009, fixed decimals above, nothing padded.
std::string blast_evalue_text(double evalue) {
  char text[32];
  if (evalue < 1.0e-180) std::snprintf(text, sizeof text, "0.0");
  else if (evalue < 0.0009) std::snprintf(text, sizeof text, "%.2e", evalue);
  else if (evalue < 0.1) std::snprintf(text, sizeof text, "%4.3lf", evalue);
  else if (evalue < 1.0) std::snprintf(text, sizeof text, "%3.2lf", evalue);
  else if (evalue < 10.0) std::snprintf(text, sizeof text, "%2.1lf", evalue);
  else std::snprintf(text, sizeof text, "%.0lf", evalue);
  return text;
}

// One decimal up to 99.9, then the whole part, and four significant digits
// in exponent form above 99999.
std::string blast_bits_text(double bits) {
  char text[32];
  if (bits > 99999) std::snprintf(text, sizeof text, "%.3e", bits);
  else if (bits > 99.9) std::snprintf(text, sizeof text, "%ld", static_cast<long>(bits));
  else std::snprintf(text, sizeof text, "%2.1lf", bits);
  return text;
}

void write_blast_tabular(FILE* out, const ExchangeAlignment& x) {
  const ColumnCounts n = count_columns(x);
  const double identity = 100.0 * static_cast<double>(n.matches) / static_cast<double>(n.columns());
  std::fprintf(out, "%s\t%s\t%.3f\t%ld\t%ld\t%ld\t", x.query_id.c_str(), x.subject_id.c_str(),
               identity, n.columns(), n.pairs - n.matches, n.gap_openings);
  // The query on its forward strand; a reverse alignment runs down the subject.
  const ListedCoordinates at = list_coordinates(x.a, x.query_length, 1, ReverseListing::subject_descending);
  std::fprintf(out, "%ld\t%ld\t%ld\t%ld\t", at.query_from, at.query_to, at.subject_from, at.subject_to);
  std::fprintf(out, "%s\t%s\n", blast_evalue_text(x.evalue).c_str(), blast_bits_text(x.bits).c_str());
}

}  // namespace lumo
