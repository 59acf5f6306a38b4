#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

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

// A block another pool handed out is not taken by free or resize; one resized many times
// (its address moving) is still one block of its pool and goes with a free.
TEST(HostPool, ForeignBlocksIgnoredAndMovedBlocksTracked) {
  NlpHostPool* p = hostPoolCreate("test pool");
  NlpHostPool* q = hostPoolCreate("other pool");
  void* foreign = q->allocate(q, 32, 0);
  ASSERT_NE(foreign, nullptr);
  p->free(p, foreign);
  EXPECT_EQ(p->resize(p, foreign, 64, 0), nullptr);
  EXPECT_EQ(hostPoolBlockCount(q), 1);
  void* b = p->allocate(p, 16, NLP_POOL_ZERO);
  for (uint64_t size = 32; size <= (uint64_t(1) << 20); size *= 2) {
    b = p->resize(p, b, size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hostPoolBlockCount(p), 1) << size;
  }
  p->free(p, b);
  EXPECT_EQ(hostPoolBlockCount(p), 0);
  q->free(q, foreign);
  EXPECT_EQ(hostPoolBlockCount(q), 0);
  p->destroy(p);
  q->destroy(q);
}

// Threads allocating, resizing and freeing in one pool at once: every block is accounted
// for (the count is what the threads kept), and destroy frees the rest.
TEST(HostPool, ConcurrentThreadsKeepTheCountExact) {
  NlpHostPool* p = hostPoolCreate("test pool");
  constexpr int kThreads = 8, kRounds = 2000, kKeepEvery = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([p] {
      for (int i = 0; i < kRounds; ++i) {
        void* a = p->allocate(p, 24 + 8 * uint64_t(i % 7), NLP_POOL_ZERO);
        void* b = p->allocate(p, 100, 0);
        b = p->resize(p, b, 300 + uint64_t(i % 5) * 1000, 0);
        p->free(p, a);
        if (i % kKeepEvery != 0) p->free(p, b);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(hostPoolBlockCount(p), int64_t(kThreads) * (kRounds / kKeepEvery));
  p->destroy(p);
}
