// nlpLDLWait.cpp - sleeping and waking on the 64-bit words that the tile
// factorization and the threaded solve hand on (tile sync words, panel turn
// words).  A waiter spins a little, then sleeps on the word's low half (every
// value a word takes, a tile or panel number or a small negative state,
// differs from the others in its low 32 bits) for at most a millisecond, so
// that it still sees a stop word or a cancelled task in time.  Publishers
// wake the word's sleepers after every change, with a system call only when
// some thread sleeps on a word of the same bucket (words are spread over 256
// buckets by address, so a publisher seldom pays for a sleeper elsewhere).
//
// Ordering: the sleeper raises its bucket's count before the kernel compares
// the word; the publisher changes the word (a sequentially consistent
// compare-and-swap or addition) before it reads the count (a sequentially
// consistent read-modify-write), so either the publisher sees the sleeper or the
// kernel sees the new value: no wake-up is lost, and a late one only costs
// the time-out.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include <x86intrin.h>

#include "linalg/ldl/NlpLDLTiles.h"

namespace {

// Sleeper counts by word address (a word and its sleepers always meet in
// the same bucket); each count on its own cache line.
struct alignas(64) SleeperCount {
  std::atomic<int32_t> n{0};
};
SleeperCount gSleepers[256];

thread_local int64_t tSleeps = 0;

std::atomic<int32_t>& sleepers(const int64_t* word) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(word) >> 3;
  return gSleepers[(a ^ (a >> 8) ^ (a >> 16)) & 255].n;
}

long futex(const int64_t* word, int op, int32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<const int32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

void nlpLDLSleepOn(const int64_t* word, int64_t seen) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low half is the first word");
  const timespec oneMs{0, 1000000};
  std::atomic<int32_t>& count = sleepers(word);
  count.fetch_add(1, std::memory_order_seq_cst);
  ++tSleeps;
  futex(word, FUTEX_WAIT_PRIVATE, static_cast<int32_t>(seen), &oneMs);
  count.fetch_sub(1, std::memory_order_seq_cst);
}

void nlpLDLWake(const int64_t* word) {
  // The word was changed by a sequentially consistent read-modify-write; a
  // read-modify-write of the count reads its latest value.
  if (sleepers(word).fetch_add(0, std::memory_order_seq_cst) > 0)
    futex(word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

NlpTileTrace* nlpLDLTileTrace = nullptr;

int64_t nlpLDLTicks() { return static_cast<int64_t>(__rdtsc()); }

int64_t nlpLDLSleepCount() { return tSleeps; }

int64_t nlpLDLThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}
