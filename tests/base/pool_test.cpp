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

// Takings into an empty pool and into one holding free records, the giving
// pool reused in between: every record comes back once, none is lost from
// the end of either free list.
TEST(Pool, TakesBackIntoEmptyAndNonEmptyFreeLists) {
  lumo::Pool<Record, 4> own, other;
  std::set<Record*> all;
  Record* r[6];
  for (Record*& p : r) all.insert(p = own.get());
  other.put(r[0]);
  other.put(r[1]);
  own.take_released(other);  // into an empty free list
  other.put(r[2]);
  EXPECT_EQ(other.get(), r[2]);  // the giving pool emptied by a get
  other.put(r[3]);
  other.put(r[4]);
  own.put(r[5]);
  own.take_released(other);  // in front of r[5], r[1], r[0]
  std::set<Record*> taken;
  for (int k = 0; k < 5; ++k) taken.insert(own.get());
  EXPECT_EQ(taken, (std::set<Record*>{r[0], r[1], r[3], r[4], r[5]}));
  Record* fresh = own.get();  // a new record: the free list ended where it should
  EXPECT_EQ(all.count(fresh), 0u);
}

}  // namespace
