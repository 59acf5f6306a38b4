// Tests of the engine control record: defaults, setter rules, thread cap,
// getters and the reset of the ordering method before an analysis.
#include <gtest/gtest.h>

#include "host/HostPool.h"
#include "support/FakeHost.h"
#include "linalg/NlpLDLControl.h"

namespace {

// Checks the engine control record through its create, set, get, reset and free calls, with memory
// from a host pool that each test gets anew. Integer parameters are addressed by id, and a refused
// set must leave the stored value alone. The thread count is the exception to plain storing, since
// it is clamped by a core count read from the host, which the tests supply through a scoped fake
// host. Tests free the record before the fixture destroys its pool.
struct PoolFixture : ::testing::Test {
  NlpHostPool* pool = hostPoolCreate("ldl control test");
  ~PoolFixture() override { pool->destroy(pool); }
};

using LDLControl = PoolFixture;

TEST_F(LDLControl, CreateFillsDefaultsAndFreeNullsPointer) {
  int32_t st = -1;
  // The address of st serves twice, as the user data pointer to be stored and as the place for the
  // status.
  NlpLDLControl* c = nlpLDLCreate(pool, &st, &st);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(c->userData, &st);
  // id -> default
  const int32_t expect[][2] = {{0, 1},  {1, 1},   {2, 0},   {3, 0},   {4, 0},  {5, 0},
                               {6, 1},  {7, -1},  {8, 0},   {9, 0},   {10, 0}, {11, 0},
                               {12, 0}, {13, 0},  {14, 0},  {15, 1},  {16, 64}, {17, 4},
                               {18, 16}, {19, 0}, {20, 0},  {21, 0},  {22, 0}, {23, 1},
                               {24, -1}, {25, 0}, {26, 1},  {27, 464}, {28, 64}, {29, 0}};
  for (const auto& e : expect) {
    int32_t v = -999;
    EXPECT_EQ(nlpLDLGetParam(c, e[0], &v), 0) << e[0];
    EXPECT_EQ(v, e[1]) << "id " << e[0];
  }
  // The real getter shares the ids but gives its own readings: id 13 is 0 as an integer and about
  // 1.05e-08 as a real, while id 7 is -1 and 0.0.
  double r = 0;
  EXPECT_EQ(nlpLDLGetRealParam(c, 13, &r), 0);
  EXPECT_EQ(r, 1.0536712127723509e-08);
  EXPECT_EQ(nlpLDLGetRealParam(c, 20, &r), 0);
  EXPECT_EQ(r, 1e-16);
  EXPECT_EQ(nlpLDLGetRealParam(c, 7, &r), 0);
  EXPECT_EQ(r, 0.0);
  // The whole record is one pool block, so a single failed allocation is enough to test creation.
  EXPECT_EQ(hostPoolBlockCount(pool), 1);
  nlpLDLFree(&c);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
  nlpLDLFree(&c);  // tolerated
}

// A missing pool and a failed allocation both return null and differ only in the status, 9 against
// 1.
TEST_F(LDLControl, CreateFailures) {
  int32_t st = -1;
  EXPECT_EQ(nlpLDLCreate(nullptr, nullptr, &st), nullptr);
  EXPECT_EQ(st, 9);
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpLDLCreate(pool, nullptr, &st), nullptr);
  hostPoolFailAfter(0);
  EXPECT_EQ(st, 1);
}

TEST_F(LDLControl, SetterRangesTable) {
  NlpLDLControl* c = nlpLDLCreate(pool, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  struct Case { int32_t id, value, code; };
  const Case cases[] = {
      {1, 0, 0},   {1, 7, 0},  {1, 8, 9},  {1, -1, 9}, {2, 1, 0},  {2, 2, 9},
      {3, 1, 0},   {4, -1, 9}, {5, 0, 0},  {5, -1, 9}, {6, 0, 9},  {6, 1, 0},
      {7, -2, 9},  {7, 5, 9},  {7, 4, 0},  {7, -1, 0}, {8, 1, 0},  {9, 2, 9},
      {14, 1, 0},  {15, 0, 0}, {16, 0, 0}, {16, -1, 9}, {17, 0, 9}, {18, 1, 0},
      {19, 2, 0},  {19, 3, 9}, {23, 0, 0}, {24, 0, 9}, {24, -5, 0}, {26, 0, 9},
      {30, 0, 9},  {-1, 0, 9},
  };
  // The cases share one record, so the earlier value is read afresh before each set. For ids 30
  // and -1 the getter writes nothing, and both variables keep -12345 and compare equal.
  for (const Case& k : cases) {
    int32_t before = -12345, after = -12345;
    nlpLDLGetParam(c, k.id, &before);
    EXPECT_EQ(nlpLDLSetParam(c, k.id, k.value), k.code) << k.id << "=" << k.value;
    nlpLDLGetParam(c, k.id, &after);
    if (k.code == 0)
      EXPECT_EQ(after, k.value) << k.id;
    else
      EXPECT_EQ(after, before) << k.id;
  }
  // Ids without a setter store nothing and succeed.
  for (int32_t id : {10, 11, 12, 13, 20, 21, 22, 25, 27, 28}) {
    int32_t before = 0, after = 0;
    nlpLDLGetParam(c, id, &before);
    EXPECT_EQ(nlpLDLSetParam(c, id, 77), 0) << id;
    nlpLDLGetParam(c, id, &after);
    EXPECT_EQ(after, before) << id;
  }
  double r = -1;
  // The loop above also tried to set id 13 to 77, and its real value must be unchanged too.
  EXPECT_EQ(nlpLDLGetRealParam(c, 13, &r), 0);
  EXPECT_EQ(r, 1.0536712127723509e-08);
  // Hook switch needs hook data.
  EXPECT_EQ(nlpLDLSetParam(c, 29, 1), 15);
  EXPECT_EQ(c->useHook, 0);
  // Switching the hook off needs no hook data; only switching it on is refused with 15 while
  // hookData is null.
  EXPECT_EQ(nlpLDLSetParam(c, 29, 0), 0);
  int32_t data = 0;
  c->hookData = &data;
  EXPECT_EQ(nlpLDLSetParam(c, 29, 1), 0);
  EXPECT_EQ(c->useHook, 1);
  // Getters reject ids of 30 and more, and negative ids, writing nothing.
  int32_t v = 42;
  EXPECT_EQ(nlpLDLGetParam(c, 30, &v), 9);
  EXPECT_EQ(nlpLDLGetParam(c, -3, &v), 9);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(nlpLDLGetRealParam(c, 30, &r), 9);
  nlpLDLFree(&c);
}

TEST_F(LDLControl, ThreadCapFromHostOption) {
  NlpLDLControl* c = nlpLDLCreate(pool, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  {
    fake::Host host;
    host.coreCount = 2;
    // The request is clamped to between 1 and the core count: with 2 cores, 5 gives 2 and 0 gives
    // 1.
    EXPECT_EQ(nlpLDLSetParam(c, 0, 5), 0);
    EXPECT_EQ(c->threads, 2);
    EXPECT_EQ(nlpLDLSetParam(c, 0, 0), 0);
    EXPECT_EQ(c->threads, 1);
    EXPECT_EQ(nlpLDLSetParam(c, 0, 2), 0);
    EXPECT_EQ(c->threads, 2);
    // Negative requests are an error and are not clamped, so the count of 2 from the previous call
    // stays.
    EXPECT_EQ(nlpLDLSetParam(c, 0, -1), 9);  // rejected after the option was read
    EXPECT_EQ(c->threads, 2);
    // Four sets gave four reads, the rejected one included, so the core count is looked up on each
    // call and not cached.
    EXPECT_EQ(host.nameValueReads, 4);
  }
  {
    fake::Host host;
    host.coreCount = 0;  // value below 1 -> cap 1
    EXPECT_EQ(nlpLDLSetParam(c, 0, 3), 0);
    EXPECT_EQ(c->threads, 1);
  }
  {
    fake::Host host;
    host.coreCount = -1;  // option absent
    EXPECT_EQ(nlpLDLSetParam(c, 0, 8), 0);
    EXPECT_EQ(c->threads, 1);
  }
  // Both fake hosts have gone out of scope here; without a host the cap falls back to 1.
  EXPECT_EQ(nlpLDLSetParam(c, 0, 8), 0);  // no services table at all
  EXPECT_EQ(c->threads, 1);
  nlpLDLFree(&c);
}

TEST_F(LDLControl, ResetOrderingRestoresAutomaticChoice) {
  NlpLDLControl* c = nlpLDLCreate(pool, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  // Written straight to the field, as an analysis does, and read back below through parameter 7.
  c->orderingMethod = 3;  // written back by an analysis of a dense pattern
  nlpLDLResetOrdering(c);
  int32_t v = 0;
  nlpLDLGetParam(c, 7, &v);
  // -1 is also the default that creation gives this parameter.
  EXPECT_EQ(v, -1);
  nlpLDLFree(&c);
}

}  // namespace
