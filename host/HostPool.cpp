// HostPool.cpp - thread-safe memory pools.
//
// A pool keeps every block it hands out; destroy frees them all.  Allocate
// honours the zero-fill flag; resize moves a block; free returns one block
// (null is accepted).  A process-wide switch makes the k-th allocation fail.
//
// The blocks a pool holds are kept in 16 shards, each a set under a lock of its own, chosen
// by the block's address: the solve contexts of a multistart all allocate from the one
// solver pool, and with a single lock their threads queued behind each other there.
//
// Freed memory stays with the process, as it does in a host's pooled allocator: the
// first pool sets the C library's trim and mapping thresholds high, so that freeing a
// block never hands pages back to the system.  Handing them back (trimming a thread's
// heap, unmapping a large block) flushes the page tables of every core that runs a thread
// of the process, which stops all of them: solvers on several threads that allocate and
// free their work blocks every iteration then run one at a time.
#include "host/HostPool.h"

#include "host/HostFailure.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// One shard of a pool's blocks, on a cache line of its own.
struct alignas(64) PoolShard {
  std::mutex lock;
  std::unordered_set<void*> blocks;
};

constexpr size_t kShards = 16;

struct HostPool {
  NlpHostPool iface;
  PoolShard shards[kShards];
  std::string name;
};

// The shard of a block: its address without the bits malloc's alignment fixes, mixed.
PoolShard& shardOf(HostPool* hp, const void* block) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(block) >> 4;
  return hp->shards[(a ^ (a >> 4) ^ (a >> 8)) % kShards];
}

std::atomic<int64_t> failCountdown{0};
std::atomic<int64_t> liveCount{0};

bool injectFailure() { return hostFailureHit(failCountdown); }

HostPool* self(NlpHostPool* p) { return reinterpret_cast<HostPool*>(p); }

void poolDestroy(NlpHostPool* p) {
  if (!p) return;
  HostPool* hp = self(p);
  for (PoolShard& sh : hp->shards)
    for (void* b : sh.blocks) std::free(b);
  delete hp;
  liveCount.fetch_sub(1);
}

void* poolAllocate(NlpHostPool* p, uint64_t size, uint32_t flags) {
  if (injectFailure()) return nullptr;
  if (size == 0) size = 1;
  void* b = (flags & NLP_POOL_ZERO) ? std::calloc(1, size) : std::malloc(size);
  if (!b) return nullptr;
  PoolShard& sh = shardOf(self(p), b);
  std::lock_guard<std::mutex> g(sh.lock);
  sh.blocks.insert(b);
  return b;
}

void poolFree(NlpHostPool* p, void* block) {
  if (!block) return;
  PoolShard& sh = shardOf(self(p), block);
  {
    std::lock_guard<std::mutex> g(sh.lock);
    if (sh.blocks.erase(block) == 0) return;  // not ours: ignore
  }
  std::free(block);
}

void* poolResize(NlpHostPool* p, void* block, uint64_t size, int64_t) {
  if (injectFailure()) return nullptr;
  HostPool* hp = self(p);
  void* nb = nullptr;
  if (block) {
    // The block leaves its shard only once realloc has succeeded (a failed resize keeps it).
    PoolShard& from = shardOf(hp, block);
    std::lock_guard<std::mutex> g(from.lock);
    if (from.blocks.count(block) == 0) return nullptr;
    nb = std::realloc(block, size ? size : 1);
    if (!nb) return nullptr;
    from.blocks.erase(block);
  } else {
    nb = std::malloc(size ? size : 1);
    if (!nb) return nullptr;
  }
  PoolShard& to = shardOf(hp, nb);
  std::lock_guard<std::mutex> g(to.lock);
  to.blocks.insert(nb);
  return nb;
}

}  // namespace

NlpHostPool* hostPoolCreate(const char* name) {
  static std::once_flag keepFreedMemory;
  std::call_once(keepFreedMemory, [] {
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
  if (injectFailure()) return nullptr;
  HostPool* hp = new HostPool();
  std::memset(&hp->iface, 0, sizeof hp->iface);
  hp->iface.destroy = poolDestroy;
  hp->iface.allocate = poolAllocate;
  hp->iface.free = poolFree;
  hp->iface.resize = poolResize;
  hp->name = name ? name : "";
  liveCount.fetch_add(1);
  return &hp->iface;
}

void hostPoolFailAfter(int64_t k) { failCountdown.store(k > 0 ? k : 0); }

int64_t hostPoolBlockCount(NlpHostPool* p) {
  HostPool* hp = self(p);
  int64_t count = 0;
  for (PoolShard& sh : hp->shards) {
    std::lock_guard<std::mutex> g(sh.lock);
    count += static_cast<int64_t>(sh.blocks.size());
  }
  return count;
}

int64_t hostPoolLiveCount() { return liveCount.load(); }
