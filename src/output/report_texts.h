// The fixed texts of the reports and of the parameter summary, as printed:
// header lines, separators and labels (the lines with values keep their
// formats beside the writer that fills them).
#pragma once
#include <cstdint>

namespace lumo::report_texts {

// The header line of the tabular ("-d" 2), light (3) and BED (4) reports.
inline constexpr const char* tabular_header =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, "
    "q. end, s. start, s. end, e-value, bit score\n";
inline constexpr const char* light_header =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
inline constexpr const char* bed_header =
    "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";

// The header line of report mode `mode`, or nullptr for a mode without one.
inline const char* column_header(int64_t mode) {
  switch (mode) {
    case 2: return tabular_header;
    case 3: return light_header;
    case 4: return bed_header;
    default: return nullptr;
  }
}

// The MAF and SAM header lines without values.
inline constexpr const char* maf_header = "##maf version=1\n\n";
inline constexpr const char* sam_version_line = "@HD\tVN:1.6\tSO:unsorted\n";
inline constexpr const char* sam_program_line = "@PG\tID:lumo\tPN:lumo\n";

// The parameter summary: its opening rule, the labels of the input files and
// of the parameters.
inline constexpr const char* summary_rule =
    "\n-------------------------------------------------------------------------------\n";
inline constexpr const char* first_file_label = "  first DNA file : ";
inline constexpr const char* second_file_label = "  second DNA file : ";
inline constexpr const char* single_file_label = "  DNA file : ";
inline constexpr const char* parameters_label = "* Parameters\n";

}  // namespace lumo::report_texts
