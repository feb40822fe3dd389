// Fuzz target for one whole small search: the input chooses the options and
// two short sequences (the second an edited copy of the first, so that most
// inputs give alignments), writes them as files and runs every stage and the
// chosen report format through lumo_main. A run ends normally (0) or with an
// error (1); anything else, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

constexpr char letters[] = "ACGT";

// Reads the input front to back; past its end every byte reads as 0.
struct Reader {
  const uint8_t* d;
  std::size_t n;
  std::size_t at = 0;
  uint8_t next() { return at < n ? d[at++] : 0; }
};

// Wraps lines at 60 symbols; headers go on their own line.
struct FastaWriter {
  std::string text;
  std::size_t column = 0;
  int records = 0;
  void header() {
    if (column) text += '\n';
    column = 0;
    text += ">r" + std::to_string(++records) + " fuzz record\n";
  }
  void symbol(char c) {
    text += c;
    if (++column == 60) {
      text += '\n';
      column = 0;
    }
  }
};

char letter(unsigned v, bool lower) {
  const char c = letters[v & 3];
  return lower ? static_cast<char>(c - 'A' + 'a') : c;
}

// First sequence: each byte is four symbols, except a few codes that start a
// record, add a run of N or switch lowercase.
std::string first_sequence(const uint8_t* d, std::size_t n, std::string& plain) {
  FastaWriter w;
  w.header();
  bool lower = false;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = d[i];
    if (b == 0xF8) {
      w.header();
    } else if (b == 0xF9) {
      for (int k = 0; k < 8; ++k) {
        w.symbol(lower ? 'n' : 'N');
        plain += 'N';
      }
    } else if (b == 0xFA) {
      lower = !lower;
    } else {
      for (int k = 0; k < 4; ++k) {
        const unsigned v = (b >> (2 * k)) & 3u;
        w.symbol(letter(v, lower));
        plain += letters[v];
      }
    }
  }
  if (w.column) w.text += '\n';
  return w.text;
}

// Second sequence: an edit script over the first (copy, substitute, insert,
// delete, new record); the rest of the first is copied after the script.
std::string second_sequence(const uint8_t* d, std::size_t n, const std::string& plain) {
  FastaWriter w;
  w.header();
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = d[i];
    if (b >= 0xF8) {
      w.header();
      continue;
    }
    switch (b >> 6) {
      case 0:
        for (unsigned k = 0; k <= (b & 63u) && at < plain.size(); ++k) w.symbol(plain[at++]);
        break;
      case 1:
        w.symbol(letter(b, false));
        if (at < plain.size()) ++at;
        break;
      case 2:
        w.symbol(letter(b, false));
        break;
      default:
        at += (b & 15u) + 1;
        break;
    }
  }
  for (; at < plain.size(); ++at) w.symbol(plain[at]);
  if (w.column) w.text += '\n';
  return w.text;
}

const char* const seed_choices[] = {nullptr,          "##-#",    "#",     "@",
                                    "###-#@-##@##,###--#-#--#-###,##-#@#",
                                    "################################",
                                    "#@#-#", "#########-#"};
const char* const sort_choices[] = {"70", "0", "4", "15", "28", "38", "43", "56", "66", "88"};
const char* const evalue_choices[] = {"10", "1e-100", "1e10", "0.001"};
const char* const windows_choices[] = {nullptr, "0,0", "0,2147483647", "2147483647,2147483647"};
const char* const coefficient_choices[] = {"16", "0", "1e16", "1"};
// The group budget: the default, every record alone, groups of a few records, no bound.
const char* const budget_choices[] = {nullptr, "0", "1", "2147483647"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumo_fuzz::install_exit_hook();
  lumo_fuzz::scratch_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const lumo_fuzz::InScratch in_scratch;
  Reader r{data, size};
  const uint8_t mode = r.next();
  const uint8_t flags = r.next();
  const uint8_t choice = r.next();
  const uint8_t xdrop = r.next();
  const uint8_t windows = r.next();
  const uint8_t mutation = r.next();
  const uint8_t indel = r.next();
  const uint8_t alpha = r.next();

  std::vector<std::string> args{"lumo"};
  auto add = [&args](const std::string& option, const std::string& value) {
    args.push_back(option);
    args.push_back(value);
  };
  const bool one_file = flags & 16u;
  args.push_back("a.fa");
  if (!one_file) args.push_back("b.fa");
  add("-d", std::to_string(mode % 10));
  if (const char* b = budget_choices[(mode / 10) % 4]) add("-B", b);
  add("-r", std::to_string((flags & 3u) == 3 ? 2 : flags & 3u));
  if (flags & 4u) args.push_back("-l");
  add("-c", flags & 8u ? "1" : "2");
  if (flags & 32u) add("-O", "1");
  if (flags & 64u) add("-T", "0");
  add("-S", flags & 128u ? "0" : "1");
  if (const char* p = seed_choices[choice & 7u]) add("-p", p);
  add("-s", sort_choices[(choice >> 3) % 10]);
  if (choice & 128u) add("-M", std::to_string((choice >> 3) % 5));
  add("-X", std::to_string(xdrop % 101));
  add("-E", evalue_choices[windows & 3u]);
  if (const char* w = windows_choices[(windows >> 2) & 3u]) add("-W", w);
  add("-w", coefficient_choices[(windows >> 4) & 3u]);
  if (windows & 64u) add("-e", "0");
  if (windows & 128u) add("-t", "0");
  // High mutation rates make the sensitivity model take seconds, and minutes
  // under the fuzzing instrumentation (rho near its cap of 4194304 with a
  // light seed and a high indel rate); they are left to the hostile-input
  // tests, so that a short fuzz run never stops at a timeout.
  add("-m", std::to_string(mutation % 51));
  add("-i", std::to_string(indel % 101));
  add("-a", std::to_string(alpha % 99 + 1));
  add("-o", "/dev/null");
  // One to four threads: the pool and the ordered commit are searched too,
  // without a run per input starting a thread per processor.
  add("-P", std::to_string(1 + (mutation >> 6)));

  const uint8_t* rest = data + r.at;
  const std::size_t rest_size = size - r.at;
  const std::size_t half = rest_size / 2;
  std::string plain;
  lumo_fuzz::write_file("a.fa", first_sequence(rest, half, plain));
  lumo_fuzz::write_file("b.fa", second_sequence(rest + half, rest_size - half, plain));

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int status = 0;
  try {
    status = lumo::lumo_main(static_cast<int>(args.size()), argv.data());
  } catch (const lumo_fuzz::process_exit& e) {
    status = e.status;
  }
  lumo_fuzz::require(status == 0 || status == 1, "a search ends with status 0 or 1");
  return 0;
}
