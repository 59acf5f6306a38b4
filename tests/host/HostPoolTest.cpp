#include <gtest/gtest.h>

#include "host/HostPool.h"

TEST(HostPool, ZeroFillResizeAndDestroyFreesAll) {
  NlpHostPool* p = hostPoolCreate("test pool");
  ASSERT_NE(p, nullptr);
  auto* a = static_cast<unsigned char*>(p->allocate(p, 64, NLP_POOL_ZERO));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a[i], 0);
  a[0] = 7;
  auto* b = static_cast<unsigned char*>(p->resize(p, a, 4096, 0));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 7);
  p->allocate(p, 10, 0);
  EXPECT_EQ(hostPoolBlockCount(p), 2);
  p->free(p, b);
  p->free(p, nullptr);
  EXPECT_EQ(hostPoolBlockCount(p), 1);
  p->destroy(p);  // frees the remaining block (ASan would report a leak)
}

TEST(HostPool, FailureInjectionHitsTheKthAllocation) {
  NlpHostPool* p = hostPoolCreate("test pool");
  hostPoolFailAfter(2);
  EXPECT_NE(p->allocate(p, 8, 0), nullptr);
  EXPECT_EQ(p->allocate(p, 8, 0), nullptr);
  EXPECT_NE(p->allocate(p, 8, 0), nullptr);
  hostPoolFailAfter(0);
  p->destroy(p);
}
