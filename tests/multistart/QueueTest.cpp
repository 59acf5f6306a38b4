// Pooled work queue: the push codes, pops into small buffers, buffer reuse and
// growth, FIFO order with recycled nodes, iteration, destroy; nlpHostCpuCount.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/HostOptions.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "multistart/NlpCNPQueue.h"
#include "multistart/nlpHostCpuCount.h"

namespace {

// Puts the work queue through its storage modes and checks both what a caller sees and what stays
// allocated in the host pool. Popped nodes go to a free list for later pushes, so the tests
// compare node addresses and pool block counts as well as items. Most tests end by destroying the
// queue and expecting zero blocks. Failure injection and host options are global settings, so a
// test that changes them must restore them before it ends. PoolGuard destroys the pool at scope
// exit, also when an ASSERT leaves the test early.
struct PoolGuard {
  NlpHostPool* pool = hostPoolCreate("queue test pool");
  ~PoolGuard() { pool->destroy(pool); }
};

TEST(CNPQueue, EmptyPops) {
  PoolGuard g;
  NlpCNPQueue* q = nlpCNPQueueCreate(g.pool);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(nlpCNPQueueIsEmpty(q));
  EXPECT_EQ(nlpCNPQueuePop(q, nullptr, nullptr), nullptr);
  nlpCNPQueueSetMode(q, 1, 80);
  char buf[80];
  uint64_t size = 80;
  EXPECT_EQ(nlpCNPQueuePop(q, buf, &size), nullptr);
  // The size argument goes in as the capacity 80 and comes back as 0. That tells an empty queue
  // from a buffer that is too small, where the null result comes with a nonzero size.
  EXPECT_EQ(size, 0u);
  NlpCNPQueueIter* it = q->begin(q);
  EXPECT_TRUE(q->atEnd(it));
  EXPECT_EQ(q->current(it), nullptr);
  nlpCNPQueueDestroy(q);
  // The queue was given this pool, so destroy returns its blocks but leaves the pool itself to the
  // guard.
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
  nlpCNPQueueDestroy(nullptr);
}

TEST(CNPQueue, FixedSizeModeCodesAndSmallBuffer) {
  PoolGuard g;
  NlpCNPQueue* q = nlpCNPQueueCreate(g.pool);
  nlpCNPQueueSetMode(q, 1, 80);
  // One byte longer than the mode's item size, so the 81-byte push has a real source. The
  // differing byte values let memcmp notice a shifted copy.
  char item[81];
  for (int i = 0; i < 81; ++i) item[i] = char(i);
  struct Case {
    uint64_t length;
    int32_t code;
  } cases[] = {{81, NLP_CNPQ_TOO_LARGE}, {80, NLP_CNPQ_OK}, {13, NLP_CNPQ_OK}};
  for (const Case& c : cases) EXPECT_EQ(nlpCNPQueuePush(q, item, c.length), c.code) << c.length;
  EXPECT_EQ(q->count, 2);
  // Too small a buffer: null, the size stored, the item stays at the head.
  char small[10], big[80];
  uint64_t size = 10;
  EXPECT_EQ(nlpCNPQueuePop(q, small, &size), nullptr);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(q->count, 2);
  // The size is capacity on entry and item length on return, so it is set again before each pop.
  size = 80;
  EXPECT_NE(nlpCNPQueuePop(q, big, &size), nullptr);
  EXPECT_EQ(size, 80u);
  EXPECT_EQ(std::memcmp(big, item, 80), 0);
  size = 80;
  EXPECT_NE(nlpCNPQueuePop(q, big, &size), nullptr);
  // A short item keeps its own length: 13 comes back, not the mode's 80.
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(std::memcmp(big, item, 13), 0);
  EXPECT_TRUE(nlpCNPQueueIsEmpty(q));
  nlpCNPQueueDestroy(q);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

TEST(CNPQueue, GrowingModeKeepsOrReplacesBuffer) {
  PoolGuard g;
  NlpCNPQueue* q = nlpCNPQueueCreate(g.pool);
  nlpCNPQueueSetMode(q, 2, 0);
  std::vector<char> a(200, 'a');
  ASSERT_EQ(nlpCNPQueuePush(q, a.data(), 100), 0);
  // This pointer stays usable across the pops below, because a popped node is recycled, not freed.
  NlpCNPQueueNode* node = q->head;
  nlpCNPQueuePop(q, nullptr, nullptr);
  ASSERT_EQ(nlpCNPQueuePush(q, a.data(), 40), 0);
  EXPECT_EQ(q->head, node);
  // 40 bytes fit in the 100 already there, so the buffer stays and only the item size changes. The
  // push of 200 below does not fit, and the same node then gets a larger buffer.
  EXPECT_EQ(node->bufSize, 100u);
  EXPECT_EQ(node->size, 40u);
  nlpCNPQueuePop(q, nullptr, nullptr);
  ASSERT_EQ(nlpCNPQueuePush(q, a.data(), 200), 0);
  EXPECT_EQ(node->bufSize, 200u);
  char out[200];
  uint64_t size = 200;
  ASSERT_NE(nlpCNPQueuePop(q, out, &size), nullptr);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(std::memcmp(out, a.data(), 200), 0);
  nlpCNPQueueDestroy(q);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

TEST(CNPQueue, PointerModeFifoWithRecycledNodes) {
  PoolGuard g;
  NlpCNPQueue* q = nlpCNPQueueCreate(g.pool);
  int items[6];
  // Without a SetMode call the queue stores the pointer itself, so the length may be 0.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(nlpCNPQueuePush(q, &items[i], 0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nlpCNPQueuePop(q, nullptr, nullptr), &items[i]);
  const int64_t blocks = hostPoolBlockCount(g.pool);
  // Three further pushes are served by the free list, last popped first.
  NlpCNPQueueNode* lastPopped = q->freeList;
  for (int i = 3; i < 6; ++i) ASSERT_EQ(nlpCNPQueuePush(q, &items[i], 0), 0);
  EXPECT_EQ(hostPoolBlockCount(g.pool), blocks);
  EXPECT_EQ(q->head, lastPopped);
  // Iteration walks head to tail and removes nothing.
  std::vector<void*> walked;
  for (NlpCNPQueueIter* it = q->begin(q); !q->atEnd(it); q->next(it)) walked.push_back(q->current(it));
  EXPECT_EQ(walked, (std::vector<void*>{&items[3], &items[4], &items[5]}));
  EXPECT_EQ(q->count, 3);
  // A null item pops as null, like an empty queue.
  ASSERT_EQ(nlpCNPQueuePush(q, nullptr, 0), 0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(nlpCNPQueuePop(q, nullptr, nullptr), &items[i]);
  // Only the emptiness test, made before the pop, can tell a queued null from an empty queue.
  EXPECT_FALSE(nlpCNPQueueIsEmpty(q));
  EXPECT_EQ(nlpCNPQueuePop(q, nullptr, nullptr), nullptr);
  EXPECT_TRUE(nlpCNPQueueIsEmpty(q));
  // Destroy with items queued leaves them alone.
  items[0] = 77;
  nlpCNPQueuePush(q, &items[0], 0);
  nlpCNPQueueDestroy(q);
  EXPECT_EQ(items[0], 77);
  EXPECT_EQ(hostPoolBlockCount(g.pool), 0);
}

TEST(CNPQueue, OwnPoolAndAllocationFailures) {
  nlpHostServices = hostServices();
  const int64_t live = hostPoolLiveCount();
  NlpCNPQueue* q = nlpCNPQueueCreate(nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->ownsPool, 1);
  EXPECT_EQ(hostPoolLiveCount(), live + 1);
  nlpCNPQueueSetMode(q, 1, 8);
  double v = 1.5;
  EXPECT_EQ(nlpCNPQueuePush(q, &v, 8), 0);
  // An argument of 1 makes the next allocation fail, and 0 switches the injection off again.
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpCNPQueuePush(q, &v, 8), NLP_CNPQ_NO_MEMORY);
  hostPoolFailAfter(0);
  EXPECT_EQ(q->count, 1);
  nlpCNPQueueDestroy(q);
  EXPECT_EQ(hostPoolLiveCount(), live);
  // Failures at creation leave nothing behind: the record, then the iterator.
  for (int k = 1; k <= 3; ++k) {
    hostPoolFailAfter(k);
    NlpCNPQueue* f = nlpCNPQueueCreate(nullptr);
    hostPoolFailAfter(0);
    // A larger k may lie beyond the last allocation, in which case creation succeeds and the queue
    // has to be destroyed here.
    if (f) nlpCNPQueueDestroy(f);
    EXPECT_EQ(hostPoolLiveCount(), live) << k;
  }
  PoolGuard g;
  for (int k = 1; k <= 2; ++k) {
    hostPoolFailAfter(k);
    // With the caller's pool both steps must fail: at k = 2 the block already obtained has to be
    // given back.
    EXPECT_EQ(nlpCNPQueueCreate(g.pool), nullptr);
    hostPoolFailAfter(0);
    EXPECT_EQ(hostPoolBlockCount(g.pool), 0) << k;
  }
}

TEST(CNPQueue, HostCpuCount) {
  nlpHostServices = hostServices();
  struct Case {
    bool present;
    int64_t value;
    int64_t expected;
  } cases[] = {{false, 0, 1}, {true, 0, 1}, {true, -3, 1}, {true, 6, 6}, {true, 300, 300}};
  for (const Case& c : cases) {
    if (c.present) hostOptionSetInt("host.cpucount", c.value);
    else hostOptionRemove("host.cpucount");
    EXPECT_EQ(nlpHostCpuCount(), c.expected) << c.value;
  }
  hostOptionRemove("host.cpucount");
  // The removal above clears the integer 300 left by the last case. A stored double is not
  // converted, so the count falls back to 1, not 4.
  hostOptionSetDouble("host.cpucount", 4.0);  // wrong type
  EXPECT_EQ(nlpHostCpuCount(), 1);
  hostOptionsReset();
}

}  // namespace
