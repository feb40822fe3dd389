// The records on the two axes: their names, order and offsets; the hits
// found on their records, filtered and placed.
#include <algorithm>
#include <fstream>
#include <limits>
#include <unordered_map>

#include "dotplot/dotplot.h"

namespace lumo::dotplot {

namespace {

// Every name a report may use for a record: lumo's name and the first word of
// the header. The first record of a name wins.
std::unordered_map<std::string, std::size_t> name_index(const axis& a) {
  // Values are indexes into names, lengths and offsets alike, so resolve_hits can use a found
  // index on the axis directly.
  std::unordered_map<std::string, std::size_t> index;
  // emplace leaves an existing key alone, which is what makes the first of two equal names win.
  for (std::size_t i = 0; i < a.names.size(); ++i) index.emplace(a.names[i], i);
  // The aliases go in after all the names: if the first word of record 0 equals the name of record
  // 3, a hit with that text goes to record 3.
  for (std::size_t i = 0; i < a.aliases.size(); ++i)
    if (!a.aliases[i].empty()) index.emplace(a.aliases[i], i);
  return index;
}

// A phrase that apply_filters puts in the middle of its messages; tabular and unknown reports
// share the general wording.
std::string kind_label(report_kind kind) {
  switch (kind) {
    case report_kind::light: return "the light report (-d 3)";
    case report_kind::psl: return "a PSL report";
    case report_kind::paf: return "this PAF report";
    default: return "this report";
  }
}

}  // namespace

axis make_axis(const std::string& file, const std::vector<std::string>& names,
               const std::vector<int64_t>& lengths, const std::vector<std::string>& aliases) {
  axis a;
  a.file = file;
  a.names = names;
  a.lengths = lengths;
  // Aliases are matched to names by index, so a list of another size is dropped whole and
  // display_name falls back to the names.
  if (aliases.size() == names.size()) a.aliases = aliases;
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Fills offsets and total as well as order; the axis cannot be used for placing or drawing
  // before this.
  set_order(a, order);
  return a;
}

axis make_axis(const std::string& file, const SequenceStore& store, const std::vector<std::string>& aliases) {
  return make_axis(file, store.chunkname, store.chunksize, aliases);
}

// Offsets are stored by record index, not by place in the order. With lengths 100, 50, 30 and
// order 2, 0, 1 the offsets become 30, 130, 0 and the total 180. Segments already placed on the
// axis do not follow a new order.
void set_order(axis& a, const std::vector<std::size_t>& order) {
  a.order = order;
  a.offsets.assign(a.lengths.size(), 0);
  a.total = 0;
  for (const std::size_t record : order) {
    a.offsets[record] = a.total;
    a.total += a.lengths[record];
  }
}

// A file that cannot be opened gives an empty list, not an error. A header without a first word
// still adds an empty string, which keeps the later words at their record's index.
std::vector<std::string> read_header_words(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '>') continue;
    // For ">chr1 human" the blank is at 5, so four characters from position 1 are taken. The '\r'
    // in the set drops the end of a CRLF line.
    const std::size_t end = line.find_first_of(" \t\r", 1);
    words.push_back(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  }
  return words;
}

const std::string& display_name(const axis& a, std::size_t record) {
  if (record < a.aliases.size() && !a.aliases[record].empty()) return a.aliases[record];
  return a.names[record];
}

// On an error `out` may already hold the hits before the failing one, so use it only when the
// returned message is empty.
std::string resolve_hits(const report& rep, const axis& x, const axis& y, std::vector<placed_hit>& out) {
  out.clear();
  if (x.names.empty() || y.names.empty()) return "a file has no record";
  if (rep.kind == report_kind::light && (x.names.size() != 1 || y.names.size() != 1))
    return "the light report (-d 3) does not name its records; with several records in a file, "
           "use a report made with -d 2 or -d 5";
  const auto x_index = name_index(x);
  const auto y_index = name_index(y);
  out.reserve(rep.hits.size());
  for (std::size_t i = 0; i < rep.hits.size(); ++i) {
    const hit& h = rep.hits[i];
    // Record 0 on both axes is the right one for a light report, since the checks above leave
    // exactly one record in each file.
    placed_hit p{h, 0, 0};
    if (rep.kind != report_kind::light) {
      const auto q = x_index.find(h.query_name);
      if (q == x_index.end()) return "record \"" + h.query_name + "\" is not in " + x.file;
      const auto s = y_index.find(h.subject_name);
      if (s == y_index.end()) return "record \"" + h.subject_name + "\" is not in " + y.file;
      p.qrecord = q->second;
      p.srecord = s->second;
    }
    // Ends are inclusive, so an end equal to the record length is still inside.
    if (h.qend > x.lengths[p.qrecord] || h.send > y.lengths[p.srecord])
      return "alignment " + std::to_string(i + 1) + " ends beyond its record (" + x.names[p.qrecord] + ": " +
             std::to_string(x.lengths[p.qrecord]) + " bp, " + y.names[p.srecord] + ": " +
             std::to_string(y.lengths[p.srecord]) + " bp); were the right files given?";
    out.push_back(std::move(p));
  }
  return {};
}

// Every hit is checked before the first is removed, so a returned message means that `hits` is
// unchanged. Zero is a real threshold; only negative ones switch a filter off.
std::string apply_filters(std::vector<placed_hit>& hits, const filters& f, report_kind kind) {
  const bool by_identity = f.min_identity >= 0.0;
  const bool by_evalue = f.max_evalue >= 0.0;
  for (const placed_hit& p : hits) {
    if (by_identity && !p.h.has_identity())
      return "--min-identity cannot apply: " + kind_label(kind) + " gives no identity";
    if (by_evalue && !p.h.has_evalue())
      return "--max-evalue cannot apply: " + kind_label(kind) + " gives no E-value" +
             (kind == report_kind::paf ? " (no ZE or ev tag)" : "");
  }
  // Values equal to a threshold are kept.
  std::erase_if(hits, [&](const placed_hit& p) {
    return p.h.length() < f.min_length || (by_identity && p.h.identity < f.min_identity) ||
           (by_evalue && p.h.evalue > f.max_evalue);
  });
  return {};
}

// Needs the offsets of y, so y must have its final order first. The order of x itself is not read.
std::vector<std::size_t> order_along(const std::vector<placed_hit>& hits, const axis& x, const axis& y) {
  constexpr int64_t none = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> longest(x.names.size(), 0);
  std::vector<int64_t> position(x.names.size(), none);
  for (const placed_hit& p : hits) {
    const int64_t length = p.h.length();
    // Strictly longer, so the first of several equally long alignments sets the position.
    if (length > longest[p.qrecord]) {
      longest[p.qrecord] = length;
      position[p.qrecord] = y.offsets[p.srecord] + p.h.sstart - 1;
    }
  }
  std::vector<std::size_t> order(x.names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Records without alignments still have the largest int64 value and sort last; the stable sort
  // keeps them, and other ties, in file order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return position[a] < position[b]; });
  return order;
}

std::vector<segment> place_hits(const std::vector<placed_hit>& hits, const axis& x, const axis& y) {
  std::vector<segment> out;
  out.reserve(hits.size());
  for (const placed_hit& p : hits) {
    const hit& h = p.h;
    // Only the start is lowered by one: bases 1 to 10 of a record at offset 100 run from 100 to
    // 110, and a single base is still 1 wide.
    const double q0 = static_cast<double>(x.offsets[p.qrecord] + h.qstart - 1);
    const double q1 = static_cast<double>(x.offsets[p.qrecord] + h.qend);
    const double s0 = static_cast<double>(y.offsets[p.srecord] + h.sstart - 1);
    const double s1 = static_cast<double>(y.offsets[p.srecord] + h.send);
    if (h.reverse)
      out.push_back(segment{q1, s0, q0, s1, true, h.identity});
    else
      out.push_back(segment{q0, s0, q1, s1, false, h.identity});
  }
  return out;
}

}  // namespace lumo::dotplot
