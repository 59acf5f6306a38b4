// HostPool.cpp - thread-safe memory pools.
//
// A pool keeps every block it hands out; destroy frees them all.  Allocate
// honours the zero-fill flag; resize moves a block; free returns one block
// (null is accepted).  A process-wide switch makes the k-th allocation fail.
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
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

struct HostPool {
  NlpHostPool iface;
  std::mutex lock;
  std::unordered_set<void*> blocks;
  std::string name;
};

std::atomic<int64_t> failCountdown{0};
std::atomic<int64_t> liveCount{0};

bool injectFailure() { return hostFailureHit(failCountdown); }

HostPool* self(NlpHostPool* p) { return reinterpret_cast<HostPool*>(p); }

void poolDestroy(NlpHostPool* p) {
  if (!p) return;
  HostPool* hp = self(p);
  for (void* b : hp->blocks) std::free(b);
  delete hp;
  liveCount.fetch_sub(1);
}

void* poolAllocate(NlpHostPool* p, uint64_t size, uint32_t flags) {
  if (injectFailure()) return nullptr;
  if (size == 0) size = 1;
  void* b = (flags & NLP_POOL_ZERO) ? std::calloc(1, size) : std::malloc(size);
  if (!b) return nullptr;
  HostPool* hp = self(p);
  std::lock_guard<std::mutex> g(hp->lock);
  hp->blocks.insert(b);
  return b;
}

void poolFree(NlpHostPool* p, void* block) {
  if (!block) return;
  HostPool* hp = self(p);
  {
    std::lock_guard<std::mutex> g(hp->lock);
    if (hp->blocks.erase(block) == 0) return;  // not ours: ignore
  }
  std::free(block);
}

void* poolResize(NlpHostPool* p, void* block, uint64_t size, int64_t) {
  if (injectFailure()) return nullptr;
  HostPool* hp = self(p);
  std::lock_guard<std::mutex> g(hp->lock);
  if (block && hp->blocks.count(block) == 0) return nullptr;
  void* nb = std::realloc(block, size ? size : 1);
  if (!nb) return nullptr;
  if (block) hp->blocks.erase(block);
  hp->blocks.insert(nb);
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
  std::lock_guard<std::mutex> g(hp->lock);
  return static_cast<int64_t>(hp->blocks.size());
}

int64_t hostPoolLiveCount() { return liveCount.load(); }
