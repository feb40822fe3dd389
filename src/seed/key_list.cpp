// Key-list index of one seed over a query chunk: counting with chained lists
// indexed by position, trimming of over-frequent keys, then compression.
#include "seed/key_list.h"

#include <bit>
#include <cmath>

#include <unistd.h>

#include "driver/messages.h"
#include "driver/run_settings.h"
#include "seed/rolling_key.h"
#include "seed/seed_set.h"

namespace lumo {

namespace {

constexpr int64_t excluded_key = -2;
constexpr int64_t no_position = -1;

// Frequency class of a count: class 0 holds 0 and 1, class i >= 1 holds 2^i .. 2^(i+1)-1.
inline int frequency_class(int64_t c) {
  return c <= 1 ? 0 : static_cast<int>(std::bit_width(static_cast<uint64_t>(c))) - 1;
}

// Marks as excluded every key of a word that has value k or j at each
// non-joker position (k == j: the one-letter word). The 2^n words are
// enumerated in Gray-code order, one position flipped per step.
void exclude_words(const std::string& pattern, uint64_t k, uint64_t j, std::vector<int64_t>& first) {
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

void CreateKeyList(const uint8_t* data, int64_t size, int64_t seed, KeyList& out, feature& pass) {
  const int64_t weight = gv_seed_weight[seed];
  const int64_t span = gv_seed_span[seed];
  const std::string& pattern = gv_seed_pattern[seed];
  // 2^w keys of 8 bytes: beyond 61 bits the count itself does not fit, and
  // working arrays larger than the machine's memory would only be touched
  // into an out-of-memory kill, so both end with the allocation message.
  if (weight >= 62) allocation_error("first", "CreateKeyList()");
  const int64_t nkeys = int64_t{1} << weight;
  const std::size_t n = static_cast<std::size_t>(nkeys);
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) {
    const double need = (3.0 * static_cast<double>(nkeys) + static_cast<double>(size) + 2.0) * 8.0;
    if (need > static_cast<double>(pages) * static_cast<double>(page_size)) allocation_error("first", "CreateKeyList()");
  }

  std::vector<int64_t>& first = out.first;
  first.clear();
  first.shrink_to_fit();
  out.listcompress.clear();
  out.listcompress.shrink_to_fit();
  checked_assign(first, n + 1, no_position, "first", "CreateKeyList()");
  std::vector<int64_t> bucklet, count, list;
  checked_assign(bucklet, n, int64_t{0}, "bucklet", "CreateKeyList()");
  checked_assign(count, n, int64_t{0}, "count", "CreateKeyList()");
  const int64_t list_size = size < 0 ? 1 : size + 1;
  checked_assign(list, static_cast<std::size_t>(list_size), no_position, "list", "CreateKeyList()");

  // Words made of one letter, then of two letters, carry little information.
  if (weight > 11) {
    for (uint64_t v = 0; v < 4; ++v) exclude_words(pattern, v, v, first);
  }
  if (weight > 15) {
    for (uint64_t k = 0; k < 4; ++k) {
      for (uint64_t j = k + 1; j < 4; ++j) exclude_words(pattern, k, j, first);
    }
  }

  // Counting pass: chain the window ends of each key, in increasing order.
  int64_t kept = 0;
  auto add_window = [&](int64_t p, int64_t key) {
    if (first[key] == excluded_key) return;
    const int64_t e = p + span;
    if (first[key] == no_position) {
      first[key] = e;
    } else {
      list[bucklet[key]] = e;
    }
    bucklet[key] = e;
    count[key] += 1;
    kept += 1;
  };
  RollingKeys rolling;
  rolling.setup(&seed, 1);
  if (rolling.usable()) {
    rolling.start(data, size);
    for (int64_t p = 0; p + span <= size; ++p) {
      rolling.advance();
      int64_t key;
      if (rolling.key(0, &key)) add_window(p, key);
    }
  } else {
    for (int64_t p = 0; p + span <= size; ++p) {
      int64_t key;
      if (SeedKey(seed, data + p, &key)) add_window(p, key);
    }
  }
  std::vector<int64_t>().swap(bucklet);

  // Frequency classes over all keys, and the cut class of the trim ratio.
  int64_t hist[64] = {};
  for (std::size_t key = 0; key < n; ++key) hist[frequency_class(count[key])] += 1;
  const double total = static_cast<double>(nkeys);
  const double threshold = (1.0 - (settings.trim_ratio + 1e-32) / std::sqrt(total)) * total;
  int cut = -1;
  double accumulated = 0;
  for (int c = 0; c < 64; ++c) {
    accumulated += static_cast<double>(hist[c]);
    if (accumulated > threshold) {
      cut = c;
      break;
    }
  }
  // Keys above the cut class are trimmed; excluded keys become plain empty keys.
  const uint64_t cut_mask = cut < 0 || cut >= 63 ? ~uint64_t{0} : (uint64_t{1} << (cut + 1)) - 1;
  for (std::size_t key = 0; key < n; ++key) {
    if (first[key] < 0) {
      first[key] = no_position;
    } else if (static_cast<uint64_t>(count[key]) > cut_mask) {
      first[key] = no_position;
      kept -= count[key];
      pass.keys_removed += 1;
    }
  }
  std::vector<int64_t>().swap(count);

  // Compression: the chains, key after key, into one contiguous array.
  std::vector<int64_t>& listcompress = out.listcompress;
  checked_assign(listcompress, static_cast<std::size_t>(kept + 1), int64_t{0}, "listcompress",
                 "CreateKeyList()");
  int64_t offset = 0;
  for (std::size_t key = 0; key < n; ++key) {
    int64_t h = first[key];
    first[key] = offset;
    while (h >= 0) {
      listcompress[offset++] = h;
      h = list[h];
    }
  }
  first[n] = offset;
}

}  // namespace lumo
