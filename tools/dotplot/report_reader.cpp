// Reading of lumo's tabular ("-d" 2), light ("-d" 3) and PSL ("-d" 5) reports
// and of PAF files.
#include <cerrno>
#include <cstdlib>
#include <istream>
#include <string_view>

#include "dotplot/dotplot.h"

namespace lumo::dotplot {

namespace {

// Turns the lines of four report formats into hits with one convention: 1-based closed intervals
// from low to high, plus a reverse flag. read_report takes the kind from its caller, a known
// header or the first data line, then hands each data line to the parser of that kind. The parsers
// split at tabs, convert fields strictly and return an empty string or a message, to which
// read_report adds the line number. The split fields are views into the line, so the line must
// outlive them. An identity or E-value of -1 marks a value the line does not give.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      // The rest after the last tab is kept even when empty, so a trailing tab adds a field and
      // the field counts stay exact.
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool to_integer(std::string_view field, int64_t& value) {
  // The view has no terminating null, which strtoll needs, hence the copy.
  const std::string text(trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  // Overflow shows up only in errno, which strtoll never resets on success.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The whole field must be used up: "12x" and "1.5" fail, and value keeps its old content.
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

bool to_double(std::string_view field, double& value) {
  const std::string text(trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The range is not checked, so an E-value too small for a double, such as 1e-400, is read as
  // zero instead of failing the line.
  if (*end != '\0') return false;
  value = v;
  return true;
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool is_strand(std::string_view s) { return s == "+" || s == "-"; }

// PSL strands: "+" or "-" for the query, or two characters (query, target).
bool is_psl_strand(std::string_view s) {
  return is_strand(s) || (s.size() == 2 && is_strand(s.substr(0, 1)) && is_strand(s.substr(1, 1)));
}

bool is_psl_header(const std::string& line) {
  return starts_with(line, "psLayout") || starts_with(line, "match\t") || starts_with(line, "---") ||
         (!line.empty() && (line[0] == ' ' || line[0] == '\t'));
}

// Tags that hold an E-value: "ZE", as lumo writes it (-d 6), and "ev".
bool is_evalue_tag(std::string_view tag) {
  // Looks at the name alone, so that a tag with a malformed value is still recognised and
  // parse_paf_line can report it instead of passing over it.
  return tag.size() >= 3 && (tag.substr(0, 3) == "ZE:" || tag.substr(0, 3) == "ev:");
}

// The value of an E-value tag given as a float, a string or an integer.
bool paf_evalue(std::string_view tag, double& value) {
  // In "ZE:f:1e-5" the type letter is at index 3, the second colon at 4 and the value starts at 5;
  // six characters leave room for a value of one.
  if (tag.size() < 6 || !is_evalue_tag(tag) || tag[4] != ':') return false;
  if (tag[3] != 'f' && tag[3] != 'Z' && tag[3] != 'i') return false;
  return to_double(tag.substr(5), value) && value >= 0.0;
}

}  // namespace

const char* kind_name(report_kind kind) {
  switch (kind) {
    case report_kind::light: return "light";
    case report_kind::tabular: return "tabular";
    case report_kind::psl: return "psl";
    case report_kind::paf: return "paf";
    default: return "unknown";
  }
}

// Leaves kind untouched when the header is not known, which lets read_report ignore the result.
bool detect_kind(const std::string& header, report_kind& kind) {
  if (starts_with(header, "# Fields: Query id, Subject id,")) {
    kind = report_kind::tabular;
    return true;
  }
  if (starts_with(header, "# q. start,\tq. end,\ts. start,\ts. end,")) {
    kind = report_kind::light;
    return true;
  }
  return false;
}

// The order matters. A PAF line with nine tags also has 21 fields, but its ninth is a number and
// not a strand; a PAF line without tags has 12 fields like a tabular one, so the strand in the
// fifth field is tested before the bare count.
report_kind detect_line_kind(const std::string& line) {
  const auto f = split_tabs(line);
  if (f.size() == 21 && is_psl_strand(trim(f[8]))) return report_kind::psl;
  if (f.size() >= 12 && is_strand(trim(f[4]))) return report_kind::paf;
  if (f.size() == 12) return report_kind::tabular;
  if (f.size() == 9 && (trim(f[6]) == "f" || trim(f[6]) == "r")) return report_kind::light;
  return report_kind::unknown;
}

// qstart qend sstart send qlen slen f|r bits evalue
std::string parse_light_line(const std::string& line, hit& h) {
  const auto f = split_tabs(line);
  if (f.size() != 9) return "expected 9 tab-separated fields, found " + std::to_string(f.size());
  int64_t qlen = 0, slen = 0;
  if (!to_integer(f[0], h.qstart) || !to_integer(f[1], h.qend) || !to_integer(f[2], h.sstart) ||
      !to_integer(f[3], h.send) || !to_integer(f[4], qlen) || !to_integer(f[5], slen))
    return "a position or length is not an integer";
  const std::string_view strand = trim(f[6]);
  if (strand != "f" && strand != "r") return "strand is neither f nor r";
  h.reverse = strand == "r";
  // The bit score is parsed only to validate the field; the hit does not keep it.
  double bits = 0.0;
  if (!to_double(f[7], bits) || !to_double(f[8], h.evalue)) return "bit score or e-value is not a number";
  if (h.qstart < 1 || h.sstart < 1 || h.qend < h.qstart || h.send < h.sstart)
    return "positions are not 1-based intervals from low to high";
  // Both ends belong to the interval, so 11 to 20 has length 10.
  if (qlen != h.qend - h.qstart + 1 || slen != h.send - h.sstart + 1)
    return "lengths do not match the positions";
  // This format carries neither names nor identity.
  h.query_name.clear();
  h.subject_name.clear();
  h.identity = -1.0;
  return {};
}

// qname sname identity length mismatches gaps qstart qend sstart send evalue bits;
// a reverse alignment prints its subject pair from high to low.
std::string parse_tabular_line(const std::string& line, hit& h) {
  const auto f = split_tabs(line);
  if (f.size() != 12) return "expected 12 tab-separated fields, found " + std::to_string(f.size());
  if (f[0].empty() || f[1].empty()) return "empty record name";
  int64_t s1 = 0, s2 = 0;
  if (!to_integer(f[6], h.qstart) || !to_integer(f[7], h.qend) || !to_integer(f[8], s1) ||
      !to_integer(f[9], s2))
    return "a position is not an integer";
  double bits = 0.0;
  if (!to_double(f[2], h.identity) || h.identity < 0.0 || h.identity > 100.0)
    return "identity is not a percentage";
  if (!to_double(f[10], h.evalue) || !to_double(f[11], bits)) return "e-value or bit score is not a number";
  // The order of the subject pair carries the strand: 200, 101 becomes a reverse hit with sstart
  // 101 and send 200. After the swap the pair is ordered, so only the query order needs a check
  // below.
  h.reverse = s1 > s2;
  h.sstart = h.reverse ? s2 : s1;
  h.send = h.reverse ? s1 : s2;
  if (h.qstart < 1 || h.sstart < 1 || h.qend < h.qstart)
    return "positions are not 1-based intervals";
  h.query_name.assign(f[0]);
  h.subject_name.assign(f[1]);
  return {};
}

// matches misMatches repMatches nCount qNumInsert qBaseInsert tNumInsert
// tBaseInsert strand qName qSize qStart qEnd tName tSize tStart tEnd
// blockCount blockSizes qStarts tStarts; positions 0-based, half open, on the
// forward strands.
std::string parse_psl_line(const std::string& line, hit& h) {
  const auto f = split_tabs(line);
  if (f.size() != 21) return "expected 21 tab-separated fields, found " + std::to_string(f.size());
  int64_t counts[4] = {};  // matches, mismatches, repeat matches, N
  for (int i = 0; i < 4; ++i)
    if (!to_integer(f[i], counts[i]) || counts[i] < 0) return "a base count is not an integer";
  const std::string_view strand = trim(f[8]);
  if (!is_psl_strand(strand)) return "strand is neither + nor -";
  // With two characters only their difference counts: "+-" is reverse, "--" is forward.
  h.reverse = strand.size() == 2 ? strand[0] != strand[1] : strand == "-";
  if (f[9].empty() || f[13].empty()) return "empty record name";
  int64_t q0 = 0, q1 = 0, s0 = 0, s1 = 0, qsize = 0, ssize = 0;
  if (!to_integer(f[10], qsize) || !to_integer(f[11], q0) || !to_integer(f[12], q1) ||
      !to_integer(f[14], ssize) || !to_integer(f[15], s0) || !to_integer(f[16], s1))
    return "a position or size is not an integer";
  if (q0 < 0 || s0 < 0 || q1 <= q0 || s1 <= s0) return "positions are not 0-based intervals";
  // From 0-based half open to 1-based closed only the start moves: 0, 10 becomes 1, 10.
  h.qstart = q0 + 1;
  h.qend = q1;
  h.sstart = s0 + 1;
  h.send = s1;
  // Programs that count repeat matches and N apart from the matches make the
  // four counts add up to the aligned bases of the blocks; lumo counts them
  // among the matches and mismatches already.
  int64_t aligned = 0;
  std::string_view sizes = trim(f[18]);
  // Takes both "10,20," and "10,20" as a sum of 30; after a closing comma the remainder is empty
  // and ends the loop.
  while (!sizes.empty()) {
    const std::size_t comma = sizes.find(',');
    int64_t size = 0;
    if (!to_integer(sizes.substr(0, comma), size)) return "a block size is not an integer";
    aligned += size;
    sizes = comma == std::string_view::npos ? std::string_view() : sizes.substr(comma + 1);
  }
  // Counts 80, 10, 5, 5 with 100 aligned bases add up, so the repeats join the matches: 85 of 95
  // compared, about 89.5 percent. With 90 aligned bases they do not, and 80 of 90 gives about
  // 88.9.
  const int64_t matches =
      counts[0] + (counts[0] + counts[1] + counts[2] + counts[3] == aligned ? counts[2] : 0);
  const int64_t compared = matches + counts[1];
  h.identity = compared > 0 ? 100.0 * static_cast<double>(matches) / static_cast<double>(compared) : -1.0;
  h.evalue = -1.0;
  h.query_name.assign(f[9]);
  h.subject_name.assign(f[13]);
  return {};
}

// qname qlen qstart qend strand tname tlen tstart tend matches blocklen mapq
// [tags]; positions 0-based, half open, on the forward strands. The E-value
// comes from the tag "ZE" (lumo's) or "ev" when there is one.
std::string parse_paf_line(const std::string& line, hit& h) {
  const auto f = split_tabs(line);
  if (f.size() < 12) return "expected at least 12 tab-separated fields, found " + std::to_string(f.size());
  if (f[0].empty() || f[5].empty()) return "empty record name";
  const std::string_view strand = trim(f[4]);
  if (!is_strand(strand)) return "strand is neither + nor -";
  h.reverse = strand == "-";
  int64_t q0 = 0, q1 = 0, s0 = 0, s1 = 0, qlen = 0, slen = 0, matches = 0, block = 0;
  if (!to_integer(f[1], qlen) || !to_integer(f[2], q0) || !to_integer(f[3], q1) || !to_integer(f[6], slen) ||
      !to_integer(f[7], s0) || !to_integer(f[8], s1))
    return "a position or length is not an integer";
  // Matches within the block length keep the identity below at 100 percent or less.
  if (!to_integer(f[9], matches) || !to_integer(f[10], block) || matches < 0 || block < matches)
    return "matches and block length are not counts with matches <= block length";
  if (q0 < 0 || s0 < 0 || q1 <= q0 || s1 <= s0) return "positions are not 0-based intervals";
  h.qstart = q0 + 1;
  h.qend = q1;
  h.sstart = s0 + 1;
  h.send = s1;
  // The denominator is the PAF block length, not matches plus mismatches as for PSL: 90 of 100
  // gives 90 percent.
  h.identity = block > 0 ? 100.0 * static_cast<double>(matches) / static_cast<double>(block) : -1.0;
  h.evalue = -1.0;
  // Optional tags start after the 12 fixed fields. Other tags are passed over, and the last
  // E-value tag wins if there are several.
  for (std::size_t i = 12; i < f.size(); ++i) {
    const std::string_view tag = trim(f[i]);
    if (is_evalue_tag(tag) && !paf_evalue(tag, h.evalue))
      return "tag \"" + std::string(tag) + "\" is not an E-value";
  }
  h.query_name.assign(f[0]);
  h.subject_name.assign(f[5]);
  return {};
}

// Passing report_kind::unknown as forced asks for detection. The first bad line ends the reading,
// and the hits read before it stay in out.
std::string read_report(std::istream& in, report& out, report_kind forced) {
  out.hits.clear();
  out.kind = forced;
  std::string line;
  int64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a Windows line ending; without it a blank line is seen
    // as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (out.kind == report_kind::unknown && out.hits.empty()) detect_kind(line, out.kind);
      continue;
    }
    // The PSL header test is off once another kind is settled, so a tabular record whose name
    // starts with "---" is still read as data.
    const bool psl_or_unknown = out.kind == report_kind::psl || out.kind == report_kind::unknown;
    if (starts_with(line, "track ") || starts_with(line, "browser ") || (psl_or_unknown && is_psl_header(line)))
      continue;
    // The first data line settles the kind for the rest of the input; later lines of another
    // format fail in the parser.
    if (out.kind == report_kind::unknown) {
      out.kind = detect_line_kind(line);
      if (out.kind == report_kind::unknown)
        return "line " + std::to_string(number) +
               ": not a line of a lumo report (-d 2, 3 or 5), a PAF file or a BLAST+ tabular report";
    }
    hit h;
    std::string error;
    switch (out.kind) {
      case report_kind::light: error = parse_light_line(line, h); break;
      case report_kind::tabular: error = parse_tabular_line(line, h); break;
      case report_kind::psl: error = parse_psl_line(line, h); break;
      // Only PAF is left here, since an unknown kind has been settled or rejected above.
      default: error = parse_paf_line(line, h); break;
    }
    if (!error.empty()) return "line " + std::to_string(number) + ": " + error;
    out.hits.push_back(std::move(h));
  }
  return {};
}

}  // namespace lumo::dotplot
