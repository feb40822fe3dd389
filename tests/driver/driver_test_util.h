// Helpers shared by the driver tests: the default usage screen, sequence
// files and the expected form of a command-line error.
#pragma once
#include <cstdint>
#include <random>
#include <string>

#include "run_lumo.h"

namespace driver_test {

// The block of zeros that a run over all chunks prints after its passes' block.
inline const char* const zero_block =
    "  ----\n"
    "  # keys removed     =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # single hit       =   f:        0   r:        0   total:        0 \n"
    "  # chains built     =   f:        0   r:        0   total:        0 \n"
    "  # align. tested    =   f:        0   r:        0   total:        0 \n"
    "  # align. detected  =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # grouping tests   =   f:        0   r:        0   total:        0 \n"
    "  # align. linked    =   f:        0   r:        0   total:        0 \n"
    "  # align. postpros  =   f:        0   r:        0   total:        0 \n"
    "  ----\n"
    "  pre-proc. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  chain.    cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  align.    cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  post-pro. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";

// The usage screen with every setting at its default. Each line was checked
// against the documented screen (79-blank separator lines included), and the
// numbers against the documented defaults: matrix 3, X-drop 25, E-value
// "%1.2g" of 10 = "10", entropy "%1.2f" of 2.8 = "2.80", 1000000 output
// alignments, chunk 0, 16 bp, the two default seeds, criterion 2, trim
// "%1.2g" of 0.001 = "0.001", 5%, 8%, 25%, <64,65536> and "%g" of 16 = "16".
inline std::string default_usage() {
  return lumo_test::read_file(std::string(LUMO_SOURCE_DIR) + "/tests/driver/usage_default.txt");
}

// Standard error of a command-line error whose usage screen shows the defaults.
inline std::string error_output(const std::string& pieces) {
  return "** ERROR:\n  " + pieces + "\n" + default_usage();
}

// `text` with the first occurrence of `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto p = text.find(from);
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

// The command-line error form with the usage screen of a run that selected chunk n.
inline std::string error_output_with_chunk(const std::string& pieces, int n) {
  return replaced(error_output(pieces), "multi-fasta file (default 0)",
                  "multi-fasta file (default " + std::to_string(n) + ")");
}

// A reproducible random DNA text of `n` letters.
inline std::string random_dna(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[gen() % 4];
  return s;
}

// Number of non-overlapping occurrences of `what` in `text`.
inline int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace driver_test
