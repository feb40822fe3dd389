// Key-list index of one seed over a query chunk: a counting pass, trimming of
// over-frequent keys, then a filling pass at per-key cursors (a counting
// sort, so the fill writes are independent rather than a chain walk).
#include "seed/key_list.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/messages.h"
#include "base/run_settings.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"

namespace lumo {

namespace {

constexpr KeyPosition excluded_key = -2;
constexpr KeyPosition no_position = -1;

// Frequency class of a count: class 0 holds 0 and 1, class i >= 1 holds 2^i .. 2^(i+1)-1.
inline int frequency_class(int64_t c) {
  return c <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<uint64_t>(c))) - 1;
}

// Marks as excluded every key of a word that has value k or j at each
// non-joker position (k == j: the one-letter word). The 2^n words are
// enumerated in Gray-code order, one position flipped per step.
void exclude_words(const std::string& pattern, uint64_t k, uint64_t j, KeyVector& first) {
  // Key bits of each non-joker position under value k and under value j.
  std::vector<uint64_t> with_k, with_j;
  uint64_t out = 0;
  for (auto it = pattern.rbegin(); it != pattern.rend(); ++it) {
    if (*it == '#') {
      with_k.push_back(k << out);
      with_j.push_back(j << out);
      out += 2;
    } else if (*it == '@') {
      with_k.push_back((k & 1) << out);
      with_j.push_back((j & 1) << out);
      out += 1;
    }
  }
  uint64_t key = 0;
  for (uint64_t b : with_k) key |= b;
  first[key] = excluded_key;
  if (k == j) return;
  const std::size_t n = with_k.size();
  const uint64_t words = n >= 64 ? 0 : (uint64_t{1} << n);
  for (uint64_t g = 1; g < words; ++g) {
    const int i = std::countr_zero(g);  // Gray code step g flips position i
    key ^= with_k[i] ^ with_j[i];
    first[key] = excluded_key;
  }
}

}  // namespace

namespace {

// Starts the index of one seed over `size` positions, after the checks that
// it fits in memory: `first` with the excluded words marked, the positions
// emptied. Returns the number of keys.
std::size_t start_index(const SeedSet& seeds, int64_t size, int64_t seed, KeyList& out) {
  const int64_t weight = seeds.weight[seed];
  const std::string& pattern = seeds.pattern[seed];
  // Beyond 61 bits the key count itself does not fit, and working arrays
  // larger than the machine's memory would only be touched into an
  // out-of-memory kill, so both end with the allocation message; so does a
  // chunk whose positions do not fit the 32-bit entries.
  if (weight >= 62) allocation_error("first", "CreateKeyList()");
  if (size > max_indexed_chunk) allocation_error("listcompress", "CreateKeyList()");
  const int64_t nkeys = int64_t{1} << weight;
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    // first, count and listcompress, 4 bytes an entry.
    const double need = (2.0 * static_cast<double>(nkeys) + static_cast<double>(size) + 2.0) * 4.0;
    if (need > static_cast<double>(pages) * static_cast<double>(page_size)) allocation_error("first", "CreateKeyList()");
  }
  KeyVector& first = out.first;
  out.listcompress.clear();
  out.listcompress.shrink_to_fit();
  first.clear();
  first.shrink_to_fit();
  checked_assign(first, static_cast<std::size_t>(nkeys) + 1, no_position, "first", "CreateKeyList()");
  // Words made of one letter, then of two letters, carry little information.
  if (weight > 11) {
    for (uint64_t v = 0; v < 4; ++v) exclude_words(pattern, v, v, first);
  }
  if (weight > 15) {
    for (uint64_t k = 0; k < 4; ++k) {
      for (uint64_t j = k + 1; j < 4; ++j) exclude_words(pattern, k, j, first);
    }
  }
  return static_cast<std::size_t>(nkeys);
}

// Calls visit(key, window end) for every window of data[0 .. size) with a
// key, in order, the keys gathered by `gather` in blocks.
template <class Visit>
void each_window(const SeedSet& seeds, KeyGather gather, int64_t seed, const uint8_t* data, int64_t size,
                 Visit&& visit) {
  const int64_t span = seeds.span[seed];
  RollingKeys rolling;
  rolling.setup(seeds, gather, &seed, 1);
  if (rolling.usable()) {
    rolling.start(data, size);
    constexpr int64_t block = 64;
    int64_t keys[block];
    for (int64_t p = 0; p + span <= size; p += block) {
      const int64_t n = std::min(block, size - span + 1 - p);
      rolling.code_keys(n, keys, block);
      for (int64_t i = 0; i < n; ++i) {
        if (keys[i] >= 0) visit(keys[i], p + i + span);
      }
    }
  } else {
    for (int64_t p = 0; p + span <= size; ++p) {
      int64_t key;
      if (seed_key(seeds, seed, data + p, &key)) visit(key, p + span);
    }
  }
}

// The largest count a key of one sequence may have and still be kept, from
// the frequency classes of all its keys' counts and the trim ratio.
uint64_t kept_count_limit(const int64_t hist[64], int64_t nkeys, double trim_ratio) {
  const double total = static_cast<double>(nkeys);
  const double threshold = (1.0 - (trim_ratio + 1e-32) / std::sqrt(total)) * total;
  int cut = -1;
  double accumulated = 0;
  for (int c = 0; c < 64; ++c) {
    accumulated += static_cast<double>(hist[c]);
    if (accumulated > threshold) {
      cut = c;
      break;
    }
  }
  return cut < 0 || cut >= 63 ? ~uint64_t{0} : (uint64_t{1} << (cut + 1)) - 1;
}

}  // namespace

void build_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio, const uint8_t* data,
                    int64_t size, int64_t seed, KeyList& out, PassRecord& pass) {
  build_key_list(seeds, gather, trim_ratio, data, size, seed, out, pass.keys_removed);
}

void build_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio, const uint8_t* data,
                    int64_t size, int64_t seed, KeyList& out, int64_t& keys_removed) {
  const std::size_t n = start_index(seeds, size, seed, out);
  KeyVector& first = out.first;
  const auto nkeys = static_cast<int64_t>(n);
  KeyVector count;
  checked_assign(count, n, KeyPosition{0}, "count", "CreateKeyList()");

  // Counting pass over the windows of keys not excluded.
  int64_t kept = 0;
  each_window(seeds, gather, seed, data, size, [&](int64_t key, int64_t) {
    if (first[key] == excluded_key) return;
    count[key] += 1;
    kept += 1;
  });

  // Frequency classes over all keys, and the cut class of the trim ratio.
  int64_t hist[64] = {};
  for (std::size_t key = 0; key < n; ++key) hist[frequency_class(count[key])] += 1;
  // Keys above the cut class are trimmed; excluded keys become plain empty
  // keys. Each kept key gets its offset, and its count becomes the cursor
  // of the filling pass (-1: a key whose windows are dropped).
  const uint64_t cut_mask = kept_count_limit(hist, nkeys, trim_ratio);
  KeyPosition offset = 0;
  for (std::size_t key = 0; key < n; ++key) {
    const KeyPosition c = count[key];
    if (first[key] == excluded_key) {
      count[key] = -1;
    } else if (c > 0 && static_cast<uint64_t>(c) > cut_mask) {
      kept -= c;
      keys_removed += 1;
      count[key] = -1;
    } else {
      count[key] = offset;
    }
    first[key] = offset;
    if (count[key] >= 0) offset += c;
  }
  first[n] = offset;

  // Filling pass: every kept window end at its key's cursor, so each key's
  // positions come out in increasing order, key after key.
  KeyVector& listcompress = out.listcompress;
  checked_assign(listcompress, static_cast<std::size_t>(kept + 1), KeyPosition{0}, "listcompress",
                 "CreateKeyList()");
  each_window(seeds, gather, seed, data, size, [&](int64_t key, int64_t end) {
    const KeyPosition at = count[key];
    if (at < 0) return;
    listcompress[static_cast<std::size_t>(at)] = static_cast<KeyPosition>(end);
    count[key] = at + 1;
  });
}

void build_group_key_list(const SeedSet& seeds, KeyGather gather, double trim_ratio,
                          const std::vector<GroupMember>& members, int64_t seed, KeyList& out) {
  int64_t length = 0;
  for (const GroupMember& m : members) length = std::max(length, m.base + m.size);
  const std::size_t n = start_index(seeds, length, seed, out);
  KeyVector& first = out.first;
  const auto nkeys = static_cast<int64_t>(n);
  // Per member: its own counts (only the keys it has, so that a small member
  // costs its windows, not the key count), then its trimmed keys; the kept
  // counts add up over the members. Both counts of a key sit side by side,
  // in one cache line: the member's (2 key) and the kept one (2 key + 1),
  // which becomes the key's cursor of the filling pass.
  KeyVector counts;
  checked_assign(counts, 2 * n, KeyPosition{0}, "count", "CreateKeyList()");
  auto own = [&counts](int64_t key) -> KeyPosition& { return counts[2 * static_cast<std::size_t>(key)]; };
  auto kept_of = [&counts](int64_t key) -> KeyPosition& { return counts[2 * static_cast<std::size_t>(key) + 1]; };
  std::vector<int64_t> seen;                         // keys of the member, in first-seen order
  std::vector<std::vector<int64_t>> trimmed(members.size());  // per member
  int64_t kept = 0;
  for (std::size_t r = 0; r < members.size(); ++r) {
    const GroupMember& m = members[r];
    seen.clear();
    each_window(seeds, gather, seed, m.query, m.size, [&](int64_t key, int64_t) {
      if (first[key] == excluded_key) return;
      if (own(key)++ == 0) seen.push_back(key);
    });
    // The classes of the keys it lacks or has once (class 0) are the rest.
    int64_t hist[64] = {};
    int64_t several = 0;
    for (int64_t key : seen) {
      if (own(key) > 1) {
        hist[frequency_class(own(key))] += 1;
        several += 1;
      }
    }
    hist[0] = nkeys - several;
    const uint64_t cut_mask = kept_count_limit(hist, nkeys, trim_ratio);
    for (int64_t key : seen) {
      const KeyPosition c = own(key);
      own(key) = 0;
      if (static_cast<uint64_t>(c) > cut_mask) {
        m.pass->keys_removed += 1;
        trimmed[r].push_back(key);
      } else {
        kept_of(key) += c;
        kept += c;
      }
    }
  }
  // Offsets of the kept keys; each key's kept count becomes its cursor. An
  // excluded key is marked in its own count (-1) for the filling pass: every
  // other key of a member's window has kept positions unless the member
  // trimmed it.
  KeyPosition offset = 0;
  for (std::size_t key = 0; key < n; ++key) {
    const KeyPosition c = kept_of(static_cast<int64_t>(key));
    if (first[key] == excluded_key) own(static_cast<int64_t>(key)) = -1;
    kept_of(static_cast<int64_t>(key)) = offset;
    first[key] = offset;
    offset += c;
  }
  first[n] = offset;
  // Filling pass, member after member: each key's group positions ascend.
  // A member's trimmed keys are marked in their own count while it is filled.
  KeyVector& listcompress = out.listcompress;
  checked_assign(listcompress, static_cast<std::size_t>(kept + 1), KeyPosition{0}, "listcompress",
                 "CreateKeyList()");
  for (std::size_t r = 0; r < members.size(); ++r) {
    const GroupMember& m = members[r];
    for (int64_t key : trimmed[r]) own(key) = -1;
    each_window(seeds, gather, seed, m.query, m.size, [&](int64_t key, int64_t end) {
      if (own(key) < 0) return;
      const KeyPosition at = kept_of(key);
      listcompress[static_cast<std::size_t>(at)] = static_cast<KeyPosition>(m.base + end);
      kept_of(key) = at + 1;
    });
    for (int64_t key : trimmed[r]) own(key) = 0;
  }
}

}  // namespace lumo
