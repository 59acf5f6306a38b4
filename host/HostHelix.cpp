// HostHelix.cpp - the zvhelix vector provider on host threads; see HostHelix.h.
#include "host/HostHelix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An operation with fewer than twice this many elements therefore stays on the calling thread.
constexpr int32_t kMinPart = 16384;  // elements below which a part is not worth a thread
constexpr int64_t kMaxThreads = 64;

std::atomic<int64_t> liveCount{0};

// iface must stay the first member, because self() casts the handle straight back to the Helix. mu
// guards generation, parts, pending, quit and job, which run() and the workers share; threads is
// only a setting that helixStart reads.
struct Helix {
  NlpHelixInstance iface;
  int32_t threads = 1;
  std::vector<std::thread> workers;
  std::mutex mu;
  std::condition_variable work, done;
  uint64_t generation = 0;
  int32_t parts = 1;
  int32_t pending = 0;
  bool quit = false;
  std::function<void(int32_t)> job;
};

Helix* self(NlpHelixInstance* inst) { return reinterpret_cast<Helix*>(inst); }

// Each worker owns the fixed part number index, from 1 up. It compares generation with the last
// value it saw, so a spurious wakeup or a repeated notify does not run a job twice.
void workerLoop(Helix* h, int32_t index) {
  uint64_t seen = 0;
  for (;;) {
    std::function<void(int32_t)> job;
    bool mine = false;
    {
      std::unique_lock<std::mutex> g(h->mu);
      h->work.wait(g, [&] { return h->quit || h->generation != seen; });
      if (h->quit) return;
      seen = h->generation;
      mine = index < h->parts;
      // The job is copied under the lock and run outside it, so the parts can overlap in time.
      if (mine) job = h->job;
    }
    // Workers beyond the part count go back to waiting without touching pending, which counts only
    // the parts handed out.
    if (!mine) continue;
    job(index);
    std::lock_guard<std::mutex> g(h->mu);
    // The last part to finish wakes run(), which is the only waiter on done.
    if (--h->pending == 0) h->done.notify_one();
  }
}

// Runs part(p) for p = 0..parts-1: part 0 on the calling thread, the rest on workers.
void run(Helix* h, int32_t parts, const std::function<void(int32_t)>& part) {
  if (parts <= 1 || h->workers.empty()) {
    for (int32_t p = 0; p < std::max(parts, 1); ++p) part(p);
    return;
  }
  {
    std::lock_guard<std::mutex> g(h->mu);
    h->job = part;
    h->parts = parts;
    h->pending = parts - 1;
    // Raised under the same lock as job, parts and pending, so a worker that sees the new
    // generation sees all of them complete.
    ++h->generation;
  }
  h->work.notify_all();
  part(0);
  std::unique_lock<std::mutex> g(h->mu);
  // The callers' lambdas capture locals by reference, so run() must not return while a worker may
  // still use them.
  h->done.wait(g, [&] { return h->pending == 0; });
}

// Counts the workers really running, not the threads setting, so every part has a thread to take
// it. With 4 threads, 40000 elements give 2 parts, and 10000 give 0, raised to 1.
int32_t partsFor(const Helix* h, int32_t n) {
  const int32_t active = static_cast<int32_t>(h->workers.size()) + 1;
  return std::max(1, std::min(active, n / kMinPart));
}

// Start of part p; part p ends where p + 1 begins, so no element is missed or done twice. For
// 100000 in 3 parts the bounds are 0, 33333, 66666 and 100000. The product needs 64 bits.
int32_t lo(int32_t n, int32_t p, int32_t parts) {
  return static_cast<int32_t>(static_cast<int64_t>(n) * p / parts);
}

void helixStopWorkers(Helix* h) {
  {
    std::lock_guard<std::mutex> g(h->mu);
    h->quit = true;
  }
  h->work.notify_all();
  // Every thread must be joined before clear(), since destroying a joinable std::thread ends the
  // program. With no workers this does nothing, so release works on an instance that was never
  // started.
  for (auto& t : h->workers) t.join();
  h->workers.clear();
  h->quit = false;
}

void helixRelease(NlpHelixInstance** handle) {
  if (!handle || !*handle) return;
  Helix* h = self(*handle);
  helixStopWorkers(h);
  delete h;
  liveCount.fetch_sub(1);
  *handle = nullptr;
}

NlpHostStatus helixSetParam(NlpHelixInstance* inst, int64_t id, int64_t value) {
  if (id != NLP_HELIX_THREADS) return NLP_HOST_NAME_NOT_FOUND;
  // Takes effect when helixStart next creates workers; those already running stay as they are.
  // Values are clamped before narrowing: 0 becomes 1 and 500 becomes 64.
  self(inst)->threads = static_cast<int32_t>(std::clamp<int64_t>(value, 1, kMaxThreads));
  return 0;
}

NlpHostStatus helixStart(NlpHelixInstance* inst) {
  Helix* h = self(inst);
  // A second start without a stop keeps the current workers.
  if (!h->workers.empty()) return 0;
  for (int32_t i = 1; i < h->threads; ++i) h->workers.emplace_back(workerLoop, h, i);
  return 0;
}

NlpHostStatus helixStop(NlpHelixInstance* inst) {
  helixStopWorkers(self(inst));
  return 0;
}

void helixCopy(NlpHelixInstance* inst, const int32_t* n, const double* x, const int32_t* incx,
               double* y, const int32_t* incy) {
  const int32_t N = *n, ix = *incx, iy = *incy;
  if (N <= 0) return;
  if (ix != 1 || iy != 1) {
    // The 64-bit index makes i * iy a 64-bit product, which could overflow an int32.
    for (int64_t i = 0; i < N; ++i) y[i * iy] = x[i * ix];
    return;
  }
  const int32_t parts = partsFor(self(inst), N);
  run(self(inst), parts, [&](int32_t p) {
    for (int32_t i = lo(N, p, parts); i < lo(N, p + 1, parts); ++i) y[i] = x[i];
  });
}

void helixScale(NlpHelixInstance* inst, const int32_t* n, const double* a, double* x,
                const int32_t* inc) {
  const int32_t N = *n, ix = *inc;
  const double s = *a;
  if (N <= 0) return;
  if (ix != 1) {
    for (int64_t i = 0; i < N; ++i) x[i * ix] *= s;
    return;
  }
  const int32_t parts = partsFor(self(inst), N);
  run(self(inst), parts, [&](int32_t p) {
    for (int32_t i = lo(N, p, parts); i < lo(N, p + 1, parts); ++i) x[i] *= s;
  });
}

void helixAxpy(NlpHelixInstance* inst, const int32_t* n, const double* a, const double* x,
               const int32_t* incx, double* y, const int32_t* incy) {
  const int32_t N = *n, ix = *incx, iy = *incy;
  const double s = *a;
  // A zero factor leaves y untouched, so an infinity or NaN in x does not reach it.
  if (N <= 0 || s == 0.0) return;
  if (ix != 1 || iy != 1) {
    for (int64_t i = 0; i < N; ++i) y[i * iy] += s * x[i * ix];
    return;
  }
  const int32_t parts = partsFor(self(inst), N);
  run(self(inst), parts, [&](int32_t p) {
    for (int32_t i = lo(N, p, parts); i < lo(N, p + 1, parts); ++i) y[i] += s * x[i];
  });
}

// Scaled sum of squares of x[b..e): |x|^2 = scale^2 * ssq, without overflow.
void sumSquares(const double* x, int64_t b, int64_t e, int64_t inc, double& scale,
                double& ssq) {
  for (int64_t i = b; i < e; ++i) {
    const double v = std::fabs(x[i * inc]);
    if (v == 0.0) continue;
    if (scale < v) {
      // A new largest value rescales the sum so far. For 3, 4 starting from zeros: scale 3 and ssq
      // 1, then ssq 1 + 9/16 = 1.5625 and scale 4, giving 4 * 1.25 = 5.
      ssq = 1.0 + ssq * (scale / v) * (scale / v);
      scale = v;
    } else {
      ssq += (v / scale) * (v / scale);
    }
  }
}

// Sum of squares of x[b..e) (unit stride) with four accumulators, which the compiler can
// keep in vector registers.
double sumSquaresFast(const double* x, int32_t b, int32_t e) {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  int32_t i = b;
  for (; i + 3 < e; i += 4) {
    a0 += x[i] * x[i];
    a1 += x[i + 1] * x[i + 1];
    a2 += x[i + 2] * x[i + 2];
    a3 += x[i + 3] * x[i + 3];
  }
  for (; i < e; ++i) a0 += x[i] * x[i];
  return (a0 + a1) + (a2 + a3);
}

double helixNrm2(NlpHelixInstance* inst, const int32_t* n, const double* x,
                 const int32_t* inc) {
  const int32_t N = *n, ix = *inc;
  if (N <= 0 || ix <= 0) return 0.0;
  if (ix == 1) {
    // The plain sum of squares, unless it overflowed or lost its small entries.
    const int32_t parts = partsFor(self(inst), N);
    std::vector<double> partial(parts, 0.0);
    run(self(inst), parts, [&](int32_t p) {
      // Each part writes only its own slot, so no lock is needed; adding the slots in part order
      // afterwards keeps the rounding repeatable.
      partial[p] = sumSquaresFast(x, lo(N, p, parts), lo(N, p + 1, parts));
    });
    double q = 0.0;
    for (double v : partial) q += v;
    // An infinite or NaN sum fails this test too and, like a tiny or zero sum, goes to the slower
    // scaled pass below, which runs on the calling thread.
    if (q < 1e300 && q > 1e-300) return std::sqrt(q);
  }
  double s = 0.0, q = 0.0;
  sumSquares(x, 0, N, ix, s, q);
  return s * std::sqrt(q);
}

double helixDot(NlpHelixInstance* inst, const int32_t* n, const double* x, const int32_t* incx,
                const double* y, const int32_t* incy) {
  const int32_t N = *n, ix = *incx, iy = *incy;
  if (N <= 0) return 0.0;
  if (ix != 1 || iy != 1) {
    double s = 0.0;
    for (int64_t i = 0; i < N; ++i) s += x[i * ix] * y[i * iy];
    return s;
  }
  const int32_t parts = partsFor(self(inst), N);
  std::vector<double> partial(parts, 0.0);
  run(self(inst), parts, [&](int32_t p) {
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    const int32_t e = lo(N, p + 1, parts);
    int32_t i = lo(N, p, parts);
    // Four separate sums change the order of additions, so the rounding can differ from the
    // strided loop above.
    for (; i + 3 < e; i += 4) {
      a0 += x[i] * y[i];
      a1 += x[i + 1] * y[i + 1];
      a2 += x[i + 2] * y[i + 2];
      a3 += x[i + 3] * y[i + 3];
    }
    for (; i < e; ++i) a0 += x[i] * y[i];
    partial[p] = (a0 + a1) + (a2 + a3);
  });
  double s = 0.0;
  for (double v : partial) s += v;
  return s;
}

}  // namespace

// The caller owns the instance and ends it through its release slot. It starts with no workers, so
// operations run on the calling thread until start is called. status may be null.
NlpHelixInstance* hostHelixCreate(NlpHostExtension*, int64_t code, int64_t,
                                  NlpHostStatus* status) {
  if (code != NLP_HELIX_CODE) {
    if (status) *status = NLP_HOST_NAME_NOT_FOUND;
    return nullptr;
  }
  Helix* h = new Helix();
  h->iface.release = helixRelease;
  h->iface.setParam = helixSetParam;
  h->iface.start = helixStart;
  h->iface.stop = helixStop;
  h->iface.copy = helixCopy;
  h->iface.scale = helixScale;
  h->iface.axpy = helixAxpy;
  h->iface.nrm2 = helixNrm2;
  h->iface.dot = helixDot;
  liveCount.fetch_add(1);
  if (status) *status = 0;
  return &h->iface;
}

int64_t hostHelixLiveCount() { return liveCount.load(); }
