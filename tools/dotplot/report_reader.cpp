// Reading of lumo's light ("-d" 3) and tabular ("-d" 2) reports.
#include <cerrno>
#include <cstdlib>
#include <istream>
#include <string_view>

#include "dotplot/dotplot.h"

namespace lumo::dotplot {

namespace {

std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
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
  const std::string text(trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

bool to_double(std::string_view field, double& value) {
  const std::string text(trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0') return false;
  value = v;
  return true;
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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
  if (!to_double(f[7], h.bits) || !to_double(f[8], h.evalue)) return "bit score or e-value is not a number";
  if (h.qstart < 1 || h.sstart < 1 || h.qend < h.qstart || h.send < h.sstart)
    return "positions are not 1-based intervals from low to high";
  if (qlen != h.qend - h.qstart + 1 || slen != h.send - h.sstart + 1)
    return "lengths do not match the positions";
  h.query_name.clear();
  h.subject_name.clear();
  return {};
}

// qname sname identity length mismatches gaps qstart qend sstart send evalue bits;
// a reverse alignment prints its subject pair from high to low.
std::string parse_tabular_line(const std::string& line, hit& h) {
  const auto f = split_tabs(line);
  if (f.size() != 12) return "expected 12 tab-separated fields, found " + std::to_string(f.size());
  if (f[0].empty() || f[1].empty()) return "empty chunk name";
  int64_t s1 = 0, s2 = 0;
  if (!to_integer(f[6], h.qstart) || !to_integer(f[7], h.qend) || !to_integer(f[8], s1) ||
      !to_integer(f[9], s2))
    return "a position is not an integer";
  if (!to_double(f[10], h.evalue) || !to_double(f[11], h.bits)) return "e-value or bit score is not a number";
  h.reverse = s1 > s2;
  h.sstart = h.reverse ? s2 : s1;
  h.send = h.reverse ? s1 : s2;
  if (h.qstart < 1 || h.sstart < 1 || h.qend < h.qstart)
    return "positions are not 1-based intervals";
  h.query_name.assign(f[0]);
  h.subject_name.assign(f[1]);
  return {};
}

std::string read_report(std::istream& in, report& out) {
  out.hits.clear();
  std::string line;
  int64_t number = 0;
  bool have_header = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!have_header) {
      if (line.empty()) continue;
      if (!detect_kind(line, out.kind))
        return "line " + std::to_string(number) +
               ": not the header of a light (-d 3) or tabular (-d 2) lumo report";
      have_header = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    hit h;
    const std::string error =
        out.kind == report_kind::light ? parse_light_line(line, h) : parse_tabular_line(line, h);
    if (!error.empty()) return "line " + std::to_string(number) + ": " + error;
    out.hits.push_back(std::move(h));
  }
  if (!have_header) return "empty report";
  return {};
}

}  // namespace lumo::dotplot
