// Records released into another pool come back to their own pool.
#include "base/pool.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Record {
  long value;
};

// Records of `own` released into `other` (as a helper thread does) are
// taken back: reused before own's earlier free records, and counted live
// again only as they are taken.
TEST(Pool, TakesBackTheRecordsReleasedIntoAnother) {
  lumo::Pool<Record, 8> own, other;
  Record* r[5];
  for (Record*& p : r) p = own.get();
  own.put(r[0]);
  other.put(r[1]);
  other.put(r[2]);
  other.put(r[3]);
  own.take_released(other);
  EXPECT_EQ(own.live(), 1u);  // r[4]
  EXPECT_EQ(other.live(), 0u);
  own.take_released(other);  // nothing left to take
  std::set<Record*> taken;
  for (int k = 0; k < 3; ++k) taken.insert(own.get());
  EXPECT_EQ(taken, (std::set<Record*>{r[1], r[2], r[3]}));
  EXPECT_EQ(own.get(), r[0]);
  EXPECT_EQ(own.live(), 5u);
}

}  // namespace
