// The statistics errors and -L seen through the lumo binary.
#include <gtest/gtest.h>

#include <string>

#include "run_lumo.h"

namespace {

using lumo_test::run_lumo;

const char* const kSequence = ">s1\nACGTACGTTAGCTAGCTAGGATCGATCGATGCATGCAAAACCCGGGTTTACGATCGA\n";

// Each \\n is a backslash and an n printed literally; only the final \n is a real line break. The
// tests compare this text as the tail of stderr, so that last newline counts.
const std::string kLambdaError =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence "
    "bias ...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C "
    "parameter\\n\" \" Example : -C 5,-4\\n\" \n";

// The size test must come first: with s shorter than tail, the unsigned subtraction would wrap and
// compare would throw.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(StatisticsRun, UnreachableSeedStopsBeforeLoading) {
  lumo_test::TempDir dir;
  const std::string fa = dir.write("a.fa", kSequence);
  const auto r = run_lumo({"-m", "99", fa});
  EXPECT_EQ(r.status, 1);
  // Equality on the whole of stderr, not just its tail, so any message printed before the error
  // fails the test.
  EXPECT_EQ(r.err,
            "* Error : \"rho value cannot be computed\\n\" \" a seed match is too unlikely with this "
            "mutation rate and seed weight (rho above 4194304)\\n\" \" Please lower the mutation rate "
            "with the -m option, or use lighter seeds with the -p option\\n\" \n");
  EXPECT_EQ(r.out, "");
}

TEST(StatisticsRun, LambdaErrorUnlessGivenWithL) {
  lumo_test::TempDir dir;
  const std::string fa = dir.write("a.fa", kSequence);
  auto r = run_lumo({"-C", "0", fa});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, kLambdaError)) << r.err;

  // A positive expected score: refused when computed, accepted with -L.
  const std::string all_five = "5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5";
  // With all sixteen scores at 5, the sum that lambda must bring to 1 is e^(5 lambda), above 1 for
  // every positive lambda.
  r = run_lumo({"-C", all_five, fa});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, kLambdaError)) << r.err;
  r = run_lumo({"-C", all_five, "-L", "0.2,0.1", fa});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Lambda value cannot be computed"), std::string::npos);
  // The first -L value is reported as lambda, the second as K.
  EXPECT_NE(r.err.find("  lambda = 0.2\n  K      = 0.1\n"), std::string::npos) << r.err;
}

}  // namespace
