// Two whole searches at once on two threads of one process, each with its
// own context and workspaces, on different inputs and settings: each finds
// exactly what it finds alone. Run under ThreadSanitizer by `make test`.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver_test_util.h"
#include "run_lumo.h"
#include "search_util.h"

namespace {

using driver_test::prepare;
using driver_test::random_dna;
using driver_test::search;

// Two records sharing mutated copies of a third file's pieces on both strands.
std::string complement_reversed(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

std::string mutated(std::string s, std::size_t every) {
  for (std::size_t k = 3; k < s.size(); k += every) s[k] = s[k] == 'A' ? 'G' : 'A';
  return s;
}

TEST(ConcurrentSearch, TwoSearchesOnTwoThreadsFindWhatEachFindsAlone) {
  lumo_test::TempDir dir;
  const std::string genome = random_dna(20000, 11);
  const std::string other = random_dna(6000, 12);
  const std::string subject = dir.write("s.fa", ">s1\n" + genome + "\n>s2\n" + other + "\n");
  const std::string query =
      dir.write("q.fa", ">q1\n" + mutated(genome.substr(2000, 3000), 17) + random_dna(500, 13) + "\n>q2\n" +
                            complement_reversed(mutated(genome.substr(9000, 2500), 11)) +
                            mutated(other.substr(1000, 1500), 9) + "\n");
  // A self comparison with repeats inside its one record, other seeds and hit
  // criterion, and another order.
  const std::string repeat = random_dna(800, 14);
  const std::string self = dir.write(
      "self.fa", ">r\n" + random_dna(3000, 15) + repeat + random_dna(2000, 16) + mutated(repeat, 13) +
                     complement_reversed(mutated(repeat, 7)) + random_dna(1000, 17) + "\n");

  lumo::PreparedSearch a, b;
  prepare({query, subject, "-d", "1"}, a);
  prepare({self, "-c", "1", "-p", "##-#-###-##", "-s", "21", "-E", "1", "-d", "5"}, b);
  const std::vector<std::string> alone_a = search(a.context);
  const std::vector<std::string> alone_b = search(b.context);
  ASSERT_GE(alone_a.size(), 5u);  // three alignments, the counters and the report at least
  ASSERT_GE(alone_b.size(), 4u);
  ASSERT_NE(alone_a.back().find("Ev:"), std::string::npos) << "a full report (-d 1)";
  // The report is whole on the search's own stream: every PSL line of -d 5
  // has its 21 columns, block lists included.
  std::istringstream psl(alone_b.back());
  for (std::string line; std::getline(psl, line);) {
    if (line.rfind("track", 0) == 0) continue;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 20) << line;
    EXPECT_EQ(line.back(), ',') << "the target starts end the line: " << line;
  }
  ASSERT_NE(alone_a, alone_b);

  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> together_a, together_b;
    std::thread ta([&] { together_a = search(a.context); });
    std::thread tb([&] { together_b = search(b.context); });
    ta.join();
    tb.join();
    EXPECT_EQ(together_a, alone_a) << "round " << round;
    EXPECT_EQ(together_b, alone_b) << "round " << round;
  }
}

}  // namespace
