// Reports in the formats other tools read: PAF ("-d" 6), MAF (7), SAM (8) and
// the 12-column BLAST+ table (9). Records are named by the first word of their
// header line, the name that FASTA indexes give them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "align/ma.h"
#include "output/traceback.h"
#include "sequence/sequence_store.h"

namespace lumo {

// One alignment as the four writers read it.
struct ExchangeAlignment {
  const LocalAlignment& a;
  const std::string& query_id;    // first word of the first file's record
  int64_t query_length;           // that record's length
  const std::string& subject_id;  // first word of the second file's record
  int64_t subject_length;
  const uint8_t* query;    // query record (reverse-complement copy for a reverse alignment)
  const uint8_t* subject;  // subject record
  int64_t score;
  double bits;
  double evalue;
  const std::vector<ColumnRun>& runs;  // the alignment's columns
};

// Column counts of an alignment, the same rule of identity as the other
// reports: bases match when equal with case ignored and U taken as T.
struct ColumnCounts {
  int64_t pairs = 0;
  int64_t matches = 0;
  int64_t gap_columns = 0;
  int64_t gap_openings = 0;  // runs of gap columns on one side
  int64_t columns() const { return pairs + gap_columns; }
};
ColumnCounts count_columns(const ExchangeAlignment& x);

// Role of a SAM record among the alignments of its query record.
enum class SamRole { primary, secondary };

// A primary record carries its whole query record (soft clips) up to this
// length; longer records and every secondary record carry only the aligned
// bases (hard clips).
inline constexpr int64_t sam_soft_clip_limit = 100000;

void write_paf(FILE* out, const ExchangeAlignment& x);
void write_maf_header(FILE* out);
void write_maf(FILE* out, const ExchangeAlignment& x);
void write_sam_header(FILE* out, const SequenceStore& subjects);
void write_sam(FILE* out, const ExchangeAlignment& x, SamRole role);
void write_blast_tabular(FILE* out, const ExchangeAlignment& x);

// The E-value and bit score of the BLAST+ table, as that program prints them.
std::string blast_evalue_text(double evalue);
std::string blast_bits_text(double bits);

}  // namespace lumo
