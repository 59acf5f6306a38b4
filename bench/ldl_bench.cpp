// ldl_bench - analysis, factorization and solve of symmetric indefinite
// systems by the sparse LDL^T engine and by MUMPS (sequential, symmetric
// mode, one thread).  With --threads the engine runs on each of the listed
// thread counts and a second table gives, per matrix and thread count, the
// warm factorization and the solve times, the speed-up over the first count
// and over MUMPS, and the factor's storage beside MUMPS's factor entries
// (and the workspace the engine keeps with its factor).  Matrices: KKT systems [H A'; A -D] over 2-D and
// 3-D grids and random sparse patterns, and 3-D Laplacians, from 10^3 to
// 2*10^5 unknowns and beyond.  Per matrix: n, nnz, nnz(L) of both, the three
// times of both, the negative pivot counts of both and the relative residual
// max|b - A x| / (max|A| max|x| + max|b|) of both.
//
// Usage: ldl_bench [max_n [name_part [engine]]] [--threads 1,2,4,8]
//        [--repeat R] [--queued] [--solve-threads] [--chain] [--summed-pairs]
//        [--sched] [--sim] [--tile NB] [--storage]
// (default 250000, every matrix; "engine" skips MUMPS, for profiling;
// --repeat: best of R warm factorizations and solves; --queued: the queued
// tile scheme instead of the ordered one; "cpu" is the process CPU time of
// the warm factorization, which shows how much the threads wait;
// --solve-threads: where the tuning leaves the solve on one thread, it runs
// on every factor thread, to measure the threaded solve itself; --chain:
// the top chain of the tile layout's supernodal tree and the bound its
// critical path sets on the speed-up; --summed-pairs: the ordered scheme
// with every supernode's pair blocks summed over its panels, none per panel;
// --sched: per engine run, what the best warm factorization spent besides
// its kernels (page faults, sleeps and preemptions of its threads), how the
// tile layout cuts the work into steps, and the same tiles factored on one
// thread; --sim: the ordered scheme's schedule simulated on 2 to 8 workers
// with every kernel costed by its flops, so the speed-up the layout and
// the order allow, apart from the machine's load; --tile NB: the tile path
// laid out with tile edge NB instead of the tuned one; --storage: per matrix
// and thread count (1 and 7 unless --threads) where the bytes of the factor
// and of what the engine keeps with it go, beside MUMPS's factor entries, the
// interior point's KKT systems of the library's large problems included)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <mutex>
#include <queue>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>
#include <sys/resource.h>

#include "dmumps_c.h"
#include "host/HostOptions.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/ldl/NlpLDLFactor.h"
#include "linalg/ldl/NlpLDLTiles.h"
#include "problems/TestProblem.h"
#include "tests/support/ldl_residual.h"
#include "tests/support/ldl_saddle_pairs.h"

extern "C" void openblas_set_num_threads(int);

namespace {

struct Csc {
  std::string name;
  int32_t n = 0;
  int32_t method = -1;  // ordering request of the engine (parameter 7), -1 automatic
  std::vector<int32_t> colPtr, rowInd;
  std::vector<double> values;
  int32_t expectNeg = -1;  // known number of negative eigenvalues, -1 unknown
};

struct Triplets {
  std::vector<int32_t> i, j;
  std::vector<double> v;
  void add(int32_t r, int32_t c, double x) {  // one triangle; mirrored on build
    i.push_back(r);
    j.push_back(c);
    v.push_back(x);
  }
};

// Both triangles, duplicates summed, rows sorted in every column.
Csc build(const std::string& name, int32_t n, const Triplets& t) {
  std::vector<std::vector<std::pair<int32_t, double>>> cols(n);
  for (size_t k = 0; k < t.i.size(); ++k) {
    cols[t.j[k]].push_back({t.i[k], t.v[k]});
    if (t.i[k] != t.j[k]) cols[t.i[k]].push_back({t.j[k], t.v[k]});
  }
  Csc a;
  a.name = name;
  a.n = n;
  a.colPtr.push_back(0);
  for (auto& c : cols) {
    std::sort(c.begin(), c.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (size_t k = 0; k < c.size(); ++k) {
      if (!a.rowInd.empty() && k > 0 && c[k].first == c[k - 1].first) {
        a.values.back() += c[k].second;
        continue;
      }
      a.rowInd.push_back(c[k].first);
      a.values.push_back(c[k].second);
    }
    a.colPtr.push_back(static_cast<int32_t>(a.rowInd.size()));
  }
  return a;
}

// Grid Laplacian (dim 2 or 3, g points per side) with diagonal 2*dim + shift.
void laplacian(Triplets& t, int g, int dim, double shift) {
  auto id = [&](int x, int y, int z) { return x + g * (y + g * z); };
  for (int z = 0; z < (dim == 3 ? g : 1); ++z)
    for (int y = 0; y < g; ++y)
      for (int x = 0; x < g; ++x) {
        const int i = id(x, y, z);
        t.add(i, i, 2.0 * dim + shift);
        if (x + 1 < g) t.add(id(x + 1, y, z), i, -1.0);
        if (y + 1 < g) t.add(id(x, y + 1, z), i, -1.0);
        if (dim == 3 && z + 1 < g) t.add(id(x, y, z + 1), i, -1.0);
      }
}

// Constraint rows nH.. of a KKT matrix: m rows; row r couples the variable
// at r*nH/m with `extra` neighbours at the given offsets (local constraints, as
// a discretised state equation gives), values random; -delta on the diagonal.
void constraints(Triplets& t, int nH, int m, const std::vector<int>& offsets, double delta,
                 uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(0.5, 1.5);
  for (int r = 0; r < m; ++r) {
    const int row = nH + r;
    const int c0 = static_cast<int>((static_cast<int64_t>(r) * nH) / m);
    t.add(row, c0, 2.0);
    for (int off : offsets) t.add(row, (c0 + off) % nH, val(rng));
    if (delta != 0.0) t.add(row, row, -delta);
  }
}

Csc kktGrid(int g, int dim, double mRatio, double delta) {
  Triplets t;
  laplacian(t, g, dim, 0.1);
  const int nH = dim == 2 ? g * g : g * g * g;
  const int m = static_cast<int>(nH * mRatio);
  constraints(t, nH, m, {1, g, dim == 3 ? g * g : 2 * g}, delta, 11);
  Csc a = build("kkt" + std::to_string(dim) + "d g=" + std::to_string(g), nH + m, t);
  a.expectNeg = m;
  return a;
}

// 3-D Laplacian; method 2 forces nested dissection (name "lap3d-nd").
Csc lap3d(int g, int32_t method = -1) {
  Triplets t;
  laplacian(t, g, 3, 0.0);
  Csc a = build(std::string(method == 2 ? "lap3d-nd" : "lap3d") + " g=" + std::to_string(g),
                g * g * g, t);
  a.expectNeg = 0;
  a.method = method;
  return a;
}

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Counters of the whole process (ended threads included): minor page faults
// (first touch of a mapped page), voluntary context switches (a thread went
// to sleep: a worker waiting for a tile, a join) and involuntary ones (a
// runnable thread was preempted: other load on the machine).
struct ProcCounters {
  double faults = 0, sleeps = 0, preempted = 0;
  static ProcCounters now() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    ProcCounters c;
    c.faults = static_cast<double>(ru.ru_minflt);
    c.sleeps = static_cast<double>(ru.ru_nvcsw);
    c.preempted = static_cast<double>(ru.ru_nivcsw);
    return c;
  }
  ProcCounters operator-(const ProcCounters& o) const {
    ProcCounters c;
    c.faults = faults - o.faults;
    c.sleeps = sleeps - o.sleeps;
    c.preempted = preempted - o.preempted;
    return c;
  }
};

// How the tile layout cuts the work (superWork terms) into steps: the
// subtree tasks (one step each) and the tile steps of the other supernodes.
void printSteps(const NlpLDLFactor* f) {
  if (!f->parallel) return;
  double taskWork = 0, topWork = 0, topTiles = 0;
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    double w = 0;
    for (int32_t j = 0; j < d.ncols; ++j) w += (d.nrows - j) * (d.nrows - j - 1.0);
    if (f->superUnit != nullptr && f->superUnit[s] >= 0) {
      taskWork += w;
    } else {
      topWork += w;
      topTiles += double(d.npan) * d.nrb - double(d.npan) * (d.npan - 1) / 2;
    }
  }
  const double total = taskWork + topWork > 0 ? taskWork + topWork : 1;
  std::printf("  steps: %d subtree tasks (%.1f%% of the work, %.3g per task), %.0f top tiles "
              "(%.1f%%, %.3g per tile)\n",
              f->nUnits, 100 * taskWork / total, f->nUnits > 0 ? taskWork / f->nUnits : 0.0,
              topTiles, 100 * topWork / total, topTiles > 0 ? topWork / topTiles : 0.0);
  if (f->orderedScheme && f->tileListStart != nullptr) {
    // Every list entry is one update handed on by turn: the target tile
    // (up to nb x nb doubles) may move to another thread's cache each time.
    const double turns = static_cast<double>(f->tileListStart[f->nTiles]) - f->nTiles;
    // The updates of one panel share a turn: a target waits only where the
    // turn passes to another panel (or to the internal updates).
    double handoffs = 0;
    for (int32_t s = 0; s < f->nSuper; ++s)
      for (int32_t t = f->tileBase[s]; t < f->tileBase[s + 1]; ++t)
        for (int64_t e = f->tileListStart[t] + 1; e < f->tileListStart[t + 1]; ++e)
          handoffs += nlpLDLTurnOfEntry(f, s, f->tileUpdateList[e]) !=
                      nlpLDLTurnOfEntry(f, s, f->tileUpdateList[e - 1]);
    std::printf("  turns: %.0f updates handed on (%.1f per top tile) in %.0f hand-offs between "
                "panels, up to %.0f MB of tiles moved between caches\n",
                turns, topTiles > 0 ? turns / topTiles : 0.0, handoffs,
                turns * 8.0 * f->tileSize * f->tileSize / 1e6);
  }
}

// Simulated schedule of the ordered tile scheme (--sim): the steps of the
// global order dealt to T virtual workers exactly as the workers take them
// (each the next position not yet taken), every wait of the real steps
// kept (a tile's updates in the order of its list, the tiles of one panel
// sharing their turn; a solve after its diagonal tile; a pair block after
// both of its tiles; the assembly's first pass taking the targets whose turn
// has come, the second waiting in order), and every kernel costed by its
// flop count (an extend-add entry as kSimAddCost flops).  Nothing is timed:
// the result depends on the layout and the order alone, not on the load of
// the machine.  "span" is the simulated time in flops; the speed-up is the
// one-worker span over it; the idle shares split the workers' idle time by
// what they waited for.  A wake-up latency (in flops) may be added to every
// wait that had to park the worker.
constexpr double kSimAddCost = 4.0;

struct SimResult {
  double span = 0, busy = 0;
  double idleDone = 0, idleTurn = 0, idleEnd = 0;  // waits for a solved tile, a turn; the end
  int64_t parks = 0;
};

class OrderedSim {
 public:
  explicit OrderedSim(const NlpLDLFactor* f) : f_(f) { build(); }

  SimResult run(int32_t T, double latency) const;
  int64_t steps() const { return static_cast<int64_t>(steps_.size()); }
  // Every kernel's cost multiplied by the factor of its kind (costs then in
  // the unit of the factors, e.g. nanoseconds per flop measured).
  void rescale(const std::array<double, 6>& by) {
    for (auto& ops : steps_)
      for (Op& op : ops)
        if (op.kind == kWork) op.c *= by[op.b];
    for (Target& t : asm_) t.cost *= by[5];
  }
  // Flops of the kernels by the kinds of NlpTileTrace (the kernel of a
  // work operation is its b; assembly is kind 5).
  std::array<double, 6> kernelFlops() const {
    std::array<double, 6> k{};
    for (const auto& ops : steps_)
      for (const Op& op : ops)
        if (op.kind == kWork) k[op.b] += op.c;
    for (const Target& t : asm_) k[5] += t.cost;
    return k;
  }

 private:
  // One operation of a step.  kWaitDone: tile a factored or solved;
  // kWaitApplied: tile a has received b updates; kWork: cost c; kDone:
  // tile a factored or solved; kApply: one update of tile a; kAssemble:
  // targets [a, b) of asm_ (two passes).
  enum Kind { kWaitDone, kWaitApplied, kWork, kDone, kApply, kAssemble };
  struct Op {
    Kind kind;
    int64_t a, b;
    double c;
  };
  struct Target {
    int32_t tile, groupStart;
    double cost;
  };
  const NlpLDLFactor* f_;
  std::vector<std::vector<Op>> steps_;
  std::vector<Target> asm_;
  std::vector<int32_t> len_;  // list length of every tile (without the -1)
  std::unordered_map<uint64_t, int32_t> group_;  // (tile, turn) -> start of its run
  std::vector<int32_t> rel_;

  int32_t groupOf(int32_t tile, int32_t turn) const {
    auto it = group_.find((uint64_t(uint32_t(tile)) << 32) | uint32_t(turn));
    return it == group_.end() ? 0 : it->second;
  }
  // Appends the assembly of block [cs, ce) x [rs, re) of s with the turn me.
  void assemble(std::vector<Op>& ops, int32_t s, int32_t cs, int32_t ce, int32_t rs, int32_t re,
                bool sym, int32_t me) {
    const int64_t first = static_cast<int64_t>(asm_.size());
    nlpLDLForEachTarget(f_, s, cs, ce, rs, re, sym, rel_.data(),
                        [&](int32_t t, int32_t q, int32_t rb, const NlpTileDims& dt, int32_t a,
                            int32_t b, int32_t k, int32_t k2, const int32_t*) {
                          const int32_t g = f_->tileBase[t] + q * dt.nrb + rb;
                          asm_.push_back({g, groupOf(g, me), kSimAddCost * (b - a) * (k2 - k)});
                        });
    if (static_cast<int64_t>(asm_.size()) > first)
      ops.push_back({kAssemble, first, static_cast<int64_t>(asm_.size()), 0});
  }
  void build();
};

void OrderedSim::build() {
  const NlpLDLFactor* f = f_;
  const int32_t ns = f->nSuper;
  len_.assign(f->nTiles, 0);
  rel_.assign(2 * (static_cast<size_t>(f->n) + f->tileSize + f->maxUpdateRows) + 64, 0);
  for (int32_t s = 0; s < ns; ++s)
    for (int32_t t = f->tileBase[s]; t < f->tileBase[s + 1]; ++t) {
      const int64_t b = f->tileListStart[t], e = f->tileListStart[t + 1];
      int32_t n = 0, prev = INT32_MIN;
      for (int64_t k = b; k < e && f->tileUpdateList[k] >= 0; ++k, ++n) {
        const int32_t turn = nlpLDLTurnOfEntry(f, s, f->tileUpdateList[k]);
        if (turn != prev) group_.emplace((uint64_t(uint32_t(t)) << 32) | uint32_t(turn), n);
        prev = turn;
      }
      len_[t] = n;
    }
  auto work = [](double w) { return w; };
  // Subtree tasks: in-line work of their supernodes, then the root's block.
  for (int32_t u = 0; u < f->nUnits; ++u) {
    std::vector<Op> ops;
    double w = 0;
    for (int32_t s = f->unitFirst[u]; s <= f->unitRoot[u]; ++s) {
      const NlpTileDims d = nlpLDLTileDims(f, s);
      for (int32_t j = 0; j < d.ncols; ++j) w += (d.nrows - j) * (d.nrows - j - 1.0);
    }
    ops.push_back({kWork, 0, 0, work(w)});  // kernel 0: subtree task
    const int32_t R = f->unitRoot[u];
    const NlpTileDims d = nlpLDLTileDims(f, R);
    if (d.nrows > d.ncols)
      assemble(ops, R, d.ncols, d.nrows, d.ncols, d.nrows, true,
               nlpLDLPanelTurn(f, R, f->tileBase[R]));
    steps_.push_back(std::move(ops));
  }
  auto pairStep = [&](std::vector<Op>& ops, int32_t s, const NlpTileDims& d, int32_t c, int32_t i,
                      int32_t j) {
    const int32_t nb = d.nb;
    const int32_t cs = std::max(j * nb, d.ncols), ce = std::min((j + 1) * nb, d.nrows);
    const int32_t rs = std::max(i * nb, d.ncols), re = std::min((i + 1) * nb, d.nrows);
    const double K = nlpLDLPairsPerPanel(f, s) ? d.width(c) : d.ncols;
    const double m = ce - cs, t = re - rs;
    ops.push_back({kWork, 0, 4, work((i == j ? m * m : 2 * m * t) * K + m * K)});
    assemble(ops, s, cs, ce, rs, re, i == j,
             nlpLDLPanelTurn(f, s, f->tileBase[s] + c * d.nrb + i));
  };
  for (int32_t o = f->nUnitSupers; o < ns; ++o) {
    const int32_t s = f->superOrder[o];
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t base = f->tileBase[s], nb = d.nb, last = d.npan - 1;
    for (int32_t c = 0; c < d.npan; ++c) {
      const double w = d.width(c);
      const int32_t diag = base + c * d.nrb + c;
      {  // the square
        std::vector<Op> ops;
        ops.push_back({kWaitApplied, diag, len_[diag], 0});
        ops.push_back({kWork, 0, 1, work(w * w * w / 3 + w * w / 2)});
        ops.push_back({kDone, diag, 0, 0});
        const int32_t below = d.nrows - d.ncols, room = nb - d.width(c);
        if (below > 0 && room > 0) {
          const int32_t extra = std::min(below, room);
          ops.push_back({kWork, 0, 2, work(w * w * extra)});
          pairStep(ops, s, d, c, c, c);
        }
        steps_.push_back(std::move(ops));
      }
      for (int32_t i = c + 1; i < d.nrb; ++i) {
        std::vector<Op> ops;
        const int32_t g = base + c * d.nrb + i;
        const double rows = d.blockRows(i);
        ops.push_back({kWaitDone, diag, 0, 0});
        ops.push_back({kWaitApplied, g, len_[g] - 1, 0});
        ops.push_back({kWork, 0, 2, work(w * w * rows)});
        ops.push_back({kDone, g, 0, 0});
        for (int32_t j = c + 1; j <= std::min(i, last); ++j) {
          const int32_t target = base + j * d.nrb + i;
          ops.push_back({kWaitDone, base + c * d.nrb + j, 0, 0});
          ops.push_back({kWaitApplied, target, groupOf(target, g), 0});
          const double wj = d.width(j);
          const double cost = (i == j) ? wj * wj * nb + 2 * wj * (rows - wj) * nb
                                       : 2 * wj * rows * nb;
          ops.push_back({kWork, 0, 3, work(cost)});
          ops.push_back({kApply, target, 0, 0});
        }
        steps_.push_back(std::move(ops));
      }
      const int32_t i0 = (d.nrows <= d.ncols || (c != last && !nlpLDLPairsPerPanel(f, s)))
                             ? d.nrb
                             : (d.firstOff > c ? d.firstOff : c + 1);
      for (int32_t i = i0; i < d.nrb; ++i)
        for (int32_t j = d.firstOff; j <= i; ++j) {
          std::vector<Op> ops;
          ops.push_back({kWaitDone, base + c * d.nrb + i, 0, 0});
          ops.push_back({kWaitDone, base + c * d.nrb + j, 0, 0});
          pairStep(ops, s, d, c, i, j);
          steps_.push_back(std::move(ops));
        }
    }
  }
}

SimResult OrderedSim::run(int32_t T, double latency) const {
  const int32_t nt = f_->nTiles;
  std::vector<double> doneAt(nt, -1);               // time a tile was factored or solved
  std::vector<std::vector<double>> appliedAt(nt);   // time of every update of a tile
  struct Worker {
    double clock = 0;
    int64_t step = -1;
    size_t op = 0;
    int32_t pass = 0;
    std::vector<int32_t> pending;
    size_t next = 0;  // index into the targets or pending of the assembly in hand
    bool parked = false;
    int kind = 0;     // 0 done, 1 turn
    double since = 0;
    int32_t applyTile = -1;  // an assembly's update lands when the worker resumes
  };
  std::vector<Worker> w(T);
  // Parked workers per tile (waiting for its solve or for an update count).
  std::vector<std::vector<int32_t>> parkDone(nt);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> parkApplied(nt);  // worker, count needed
  using Ev = std::pair<double, int32_t>;
  std::priority_queue<Ev, std::vector<Ev>, std::greater<Ev>> q;
  for (int32_t k = 0; k < T; ++k) q.push({0.0, k});
  int64_t deal = 0;
  SimResult res;
  auto wake = [&](std::vector<int32_t>& list, double at) {
    for (int32_t k : list) {
      Worker& x = w[k];
      const double t = std::max(x.clock, at + latency);
      (x.kind == 0 ? res.idleDone : res.idleTurn) += t - x.since;
      x.clock = t;
      x.parked = false;
      q.push({x.clock, k});
    }
    list.clear();
  };
  auto wakeApplied = [&](int32_t tile, double at) {
    auto& list = parkApplied[tile];
    const int32_t have = static_cast<int32_t>(appliedAt[tile].size());
    std::vector<int32_t> ready;
    size_t keep = 0;
    for (auto& e : list) {
      if (e.second <= have) ready.push_back(e.first);
      else list[keep++] = e;
    }
    list.resize(keep);
    wake(ready, at);
  };
  auto applied = [&](int32_t tile, int32_t need, double clock, double* when) {
    if (need <= 0) { *when = 0; return true; }
    const auto& v = appliedAt[tile];
    if (static_cast<int32_t>(v.size()) < need) return false;
    *when = v[need - 1];
    (void)clock;
    return true;
  };
  while (!q.empty()) {
    const auto [t0, k] = q.top();
    q.pop();
    Worker& x = w[k];
    if (x.parked) continue;
    x.clock = t0;
    if (x.applyTile >= 0) {
      appliedAt[x.applyTile].push_back(x.clock);
      wakeApplied(x.applyTile, x.clock);
      x.applyTile = -1;
    }
    // Advance the worker until it works (re-queued at its new clock) or parks.
    for (;;) {
      if (x.step < 0 || x.op >= steps_[x.step].size()) {
        if (deal >= static_cast<int64_t>(steps_.size())) {
          res.span = std::max(res.span, x.clock);
          x.step = -2;
          break;
        }
        x.step = deal++;
        x.op = 0;
        x.pass = 0;
        x.next = 0;
        x.pending.clear();
      }
      const Op& op = steps_[x.step][x.op];
      bool yield = false;
      switch (op.kind) {
        case kWaitDone: {
          const double d = doneAt[op.a];
          if (d < 0) {
            x.parked = true, x.kind = 0, x.since = x.clock, ++res.parks;
            parkDone[op.a].push_back(k);
          } else {
            if (d > x.clock) res.idleDone += d - x.clock, x.clock = d;
            ++x.op;
          }
          break;
        }
        case kWaitApplied: {
          double when = 0;
          if (!applied(static_cast<int32_t>(op.a), static_cast<int32_t>(op.b), x.clock, &when)) {
            x.parked = true, x.kind = 1, x.since = x.clock, ++res.parks;
            parkApplied[op.a].push_back({k, static_cast<int32_t>(op.b)});
          } else {
            if (when > x.clock) res.idleTurn += when - x.clock, x.clock = when;
            ++x.op;
          }
          break;
        }
        case kWork:
          x.clock += op.c;
          res.busy += op.c;
          ++x.op;
          yield = true;
          break;
        case kDone:
          doneAt[op.a] = x.clock;
          wake(parkDone[op.a], x.clock);
          ++x.op;
          break;
        case kApply:
          appliedAt[op.a].push_back(x.clock);
          wakeApplied(static_cast<int32_t>(op.a), x.clock);
          ++x.op;
          break;
        case kAssemble: {
          const int64_t n = op.b - op.a;
          auto apply = [&](const Target& tg) {
            x.clock += tg.cost;
            res.busy += tg.cost;
            x.applyTile = tg.tile;
          };
          if (x.pass == 0) {
            if (static_cast<int64_t>(x.next) < n) {
              const Target& tg = asm_[op.a + x.next];
              double when = 0;
              if (applied(tg.tile, tg.groupStart, x.clock, &when) && when <= x.clock) {
                apply(tg);
                yield = true;
              } else {
                x.pending.push_back(static_cast<int32_t>(x.next));
              }
              ++x.next;
            } else {
              x.pass = 1;
              x.next = 0;
            }
          } else if (x.next < x.pending.size()) {
            const Target& tg = asm_[op.a + x.pending[x.next]];
            double when = 0;
            if (!applied(tg.tile, tg.groupStart, x.clock, &when)) {
              x.parked = true, x.kind = 1, x.since = x.clock, ++res.parks;
              parkApplied[tg.tile].push_back({k, tg.groupStart});
            } else {
              if (when > x.clock) res.idleTurn += when - x.clock, x.clock = when;
              apply(tg);
              ++x.next;
              yield = true;
            }
          } else {
            ++x.op;
          }
          break;
        }
      }
      if (x.parked) break;
      if (yield) {
        q.push({x.clock, k});
        break;
      }
    }
  }
  for (const Worker& x : w) res.idleEnd += res.span - (x.step == -2 ? x.clock : res.span);
  return res;
}

// Random sparse H (diagonally dominant, SPD) with deg off-diagonals per column.
Csc kktRandom(int nH, int deg, double mRatio, double delta) {
  Triplets t;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> col(0, nH - 1);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> diag(nH, 1.0);
  for (int j = 0; j < nH; ++j)
    for (int k = 0; k < deg; ++k) {
      const int i = col(rng);
      if (i == j) continue;
      const double v = val(rng);
      t.add(std::max(i, j), std::min(i, j), v);
      diag[i] += std::fabs(v);
      diag[j] += std::fabs(v);
    }
  for (int j = 0; j < nH; ++j) t.add(j, j, diag[j]);
  const int m = static_cast<int>(nH * mRatio);
  // Random couplings: the constraint rows reach random variables too.
  std::uniform_int_distribution<int> far(1, nH - 1);
  constraints(t, nH, m, {1, far(rng), far(rng)}, delta, 13);
  Csc a = build("kktrand n=" + std::to_string(nH), nH + m, t);
  a.expectNeg = m;
  return a;
}

// The KKT matrix of the interior-point solver on a library problem built
// with about `size` variables: [H + I  J'; J  -1e-2 I], H the Hessian of the
// Lagrangian at the start point (multipliers 1), J the constraint Jacobian
// there.  Its pattern is the one every interior-point iteration factors (H's
// pattern with the diagonal, J, a diagonal on the constraint block); the
// values only steer the pivoting.  Order 0 when the problem is unknown.
Csc ipmKkt(const std::string& name, int64_t size) {
  for (const TestProblem& p0 : testProblems()) {
    if (name != p0.name) continue;
    const TestProblem p = p0.sized ? p0.sized(size) : p0;
    const int32_t n = p.n, m = p.m;
    Triplets t;
    std::vector<double> hv(static_cast<size_t>(p.hessColStart[n]) + 1);
    std::vector<double> mult(static_cast<size_t>(m) + 1, 1.0);
    p.hessian(p.x0.data(), 1.0, m > 0 ? mult.data() : nullptr, hv.data());
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t k = p.hessColStart[j]; k < p.hessColStart[j + 1]; ++k)
        t.add(p.hessRow[k], j, std::isfinite(hv[k]) ? hv[k] : 0.0);
      t.add(j, j, 1.0);
    }
    if (m > 0) {
      std::vector<double> c(m), jac(static_cast<size_t>(p.jacRowStart[m]) + 1);
      p.constraints(p.x0.data(), c.data(), jac.data());
      for (int32_t r = 0; r < m; ++r) {
        for (int32_t k = p.jacRowStart[r]; k < p.jacRowStart[r + 1]; ++k)
          t.add(n + r, p.jacCol[k], std::isfinite(jac[k]) ? jac[k] : 0.0);
        t.add(n + r, n + r, -1e-2);
      }
    }
    return build("ipm " + name, n + m, t);
  }
  return Csc{};
}

int gRepeats = 1;
int gForceSolveThreads = 0;  // --solve-threads: the solve on every factor thread
int gSummedPairs = 0;  // --summed-pairs: every supernode's pair blocks summed over its panels
int gChain = 0;  // --chain: the top chain of the supernodal tree and its critical path
int gSched = 0;  // --sched: page faults, sleeps and preemptions of the warm factorization
int gSim = 0;    // --sim: the ordered scheme's schedule simulated on 1 .. 8 workers
int gTile = 0;   // --tile NB: the tile path laid out again with tile edge NB
int gStorage = 0;  // --storage: where the bytes of the factor and its workspace go
int gOrdered = -1;  // --queued: parameter 23 = 0 (queued tile scheme)  // --repeat R: best of R warm factorizations and solves

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double relResidual(const Csc& a, const std::vector<double>& x, const std::vector<double>& b) {
  return ldlRelResidual(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), b.data());
}

struct Result {
  double tA = 0, tF = 0, tF2 = 0, tS = 0, res = 0, nnzL = 0;
  double tTri = 0;   // one triangular solve alone (no refinement), best of gRepeats
  double cpuF2 = 0;  // process CPU time of the warm factorization (all threads)
  double bytes = 0;  // factor storage (engine: the blocks of L; MUMPS: its factor entries)
  double workBytes = 0;  // engine: workspace kept with the factor (threads' areas, slots, in-line work)
  // Engine storage split, in entries: L with D (the exact column counts), and
  // what the stored blocks hold beyond it: explicit zeros of the relaxed
  // supernodes, zeros added by the regrouping of small leaf subtrees, and the
  // padding of the layout (the upper part of the diagonal squares or blocks).
  double entriesL = 0, zerosRelaxed = 0, zerosRegroup = 0, padding = 0;
  double unitBytes = 0;  // the subtree tasks' areas, held during a factorization only
  int neg = -1;
  int code = 0;
  int solveCode = -1;   // the engine's own solve code (6 and 7 not folded into 0)
  double berr = 0;      // the engine's backward error after a refinement
  int threads = 1, tile = 0, solveThreads = 1;  // engine: factor threads and tile edge chosen (0 in line)
};

// Entries of the lower trapezoids of the supernodes (columns' own triangle
// with the diagonal, then the rows below).
double trapezoids(const NlpLDLFactor* f) {
  double t = 0;
  for (int32_t s = 0; s < f->nSuper; ++s) {
    const double c = f->superStart[s + 1] - f->superStart[s];
    const double r = static_cast<double>(f->rowStart[s + 1] - f->rowStart[s]);
    t += c * (c + 1) / 2 + c * (r - c);
  }
  return t;
}

// Trapezoid entries of the supernodes of a one-thread analysis (relaxed
// supernodes, no regrouping), and its work measure in *work; -1 when it
// fails.
double relaxedTrapezoids(const Csc& a, double* work) {
  NlpHostPool* pool = hostPoolCreate("ldl bench pool");
  int32_t st = 0;
  NlpLDLControl* c = nlpLDLCreate(pool, nullptr, &st);
  nlpLDLSetParam(c, 1, 2);
  nlpLDLSetParam(c, 5, a.n);
  nlpLDLSetParam(c, 0, 1);
  nlpLDLSetParam(c, 9, 1);
  nlpLDLSetParam(c, 8, 1);
  if (a.method >= 0) nlpLDLSetParam(c, 7, a.method);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  double t = -1;
  *work = 0;
  if (nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, &f, &p) == 0) {
    t = trapezoids(f);
    *work = f->superWork;
  }
  nlpLDLReleaseFactor(c, &f, &p);
  nlpLDLFree(&c);
  pool->destroy(pool);
  return t;
}

// The top chain of the supernodal tree in the tile layout: from the root
// with the most work down the child with the most subtree work, per
// supernode its columns, rows, panels, row blocks and tiles, its own share
// of the work and whether it forms its pair blocks per panel; then the
// critical path of the ordered scheme (nlpLDLCriticalPath) with every pair
// block summed over the panels and as the analysis chose.  "bound" is the
// work over the path: the speed-up no thread count can pass.
void printChain(const NlpLDLFactor* f) {
  if (!f->parallel) return;
  const int32_t ns = f->nSuper;
  std::vector<double> own(ns, 0.0), sub(ns, 0.0), scratch(ns);
  std::vector<int32_t> heavy(ns, -1);
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const double r = d.nrows;
    for (int32_t j = 0; j < d.ncols; ++j) own[s] += (r - j) * (r - j - 1.0);
    sub[s] += own[s];
    const int32_t p = f->superParent[s];
    if (p >= 0) {
      sub[p] += sub[s];
      if (heavy[p] < 0 || sub[s] > sub[heavy[p]]) heavy[p] = s;
    }
  }
  double total = 0;
  const double summed = nlpLDLCriticalPath(f, nullptr, &total, scratch.data());
  const double chosen = nlpLDLCriticalPath(f, f->superPanelPairs, &total, scratch.data());
  int32_t root = -1;
  for (int32_t s = 0; s < ns; ++s)
    if (f->superParent[s] < 0 && (root < 0 || sub[s] > sub[root])) root = s;
  if (root < 0 || total <= 0) return;
  double chainWork = 0;
  std::printf("  top chain (nb %d, %d supernodes, work %.3g):\n  %6s %6s %6s %4s %4s %6s %7s %4s\n",
              f->tileSize, ns, total, "super", "ncols", "nrows", "npan", "nrb", "tiles", "work %",
              "pp");
  for (int32_t s = root, k = 0; s >= 0 && k < 24; s = heavy[s], ++k) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    const int32_t tiles = d.npan * d.nrb - d.npan * (d.npan - 1) / 2;
    chainWork += own[s];
    std::printf("  %6d %6d %6d %4d %4d %6d %7.2f %4d\n", s, d.ncols, d.nrows, d.npan, d.nrb, tiles,
                100.0 * own[s] / total, nlpLDLPairsPerPanel(f, s) ? 1 : 0);
    if (heavy[s] >= 0 && sub[heavy[s]] < 0.02 * total) break;
  }
  std::printf("  chain work %.1f%% of the total; critical path, pairs summed: %.2f%% of the work, "
              "bound %.1fx; as chosen: %.2f%%, bound %.1fx\n",
              100.0 * chainWork / total, 100.0 * summed / total, summed > 0 ? total / summed : 0.0,
              100.0 * chosen / total, chosen > 0 ? total / chosen : 0.0);
}

// The ordered scheme's schedule on 1, 2, 4, 7 and 8 simulated workers
// (OrderedSim): the span in flops, the speed-up over one worker, the idle
// time split by what the workers waited for, and the same with a wake-up
// latency of 1e5 and 1e6 flops (about 5 and 50 microseconds at the
// kernels' rate) at every wait that parked.
void printSim(const NlpLDLFactor* f, const std::string& name) {
  if (!f->parallel || !f->orderedScheme || f->tileListStart == nullptr) return;
  const OrderedSim sim(f);
  const SimResult one = sim.run(1, 0.0);
  std::printf("  %s simulated (nb %d, %lld steps, work %.3g flops):\n", name.c_str(), f->tileSize,
              static_cast<long long>(sim.steps()), one.busy);
  for (double lat : {0.0, 1e5, 1e6}) {
    for (int32_t T : {2, 4, 7, 8}) {
      const SimResult r = sim.run(T, lat);
      const double idle = T * r.span - r.busy;
      std::printf("    T %d latency %.0e: speed-up %.2f, idle %.0f%% (solved tile %.0f%%, turn "
                  "%.0f%%, end %.0f%%), parks %lld\n",
                  T, lat, one.span / r.span, 100 * idle / (T * r.span),
                  idle > 0 ? 100 * r.idleDone / idle : 0.0, idle > 0 ? 100 * r.idleTurn / idle : 0.0,
                  idle > 0 ? 100 * r.idleEnd / idle : 0.0, static_cast<long long>(r.parks));
    }
  }
}

// One more warm factorization with the ordered scheme's time line on:
// the two phases, then per worker when it started and ended (after the
// second phase began, before it was joined), its time in subtree tasks and
// in steps, the part of that spent working (neither waiting nor sleeping),
// its waits by kind (own updates, diagonal tile, source solved, internal
// turn, assembly turn: ms and count) and how often it slept; last the sum
// of the work over the workers, the figure to set beside the same tiles on
// one thread.
void printTrace(const Csc& a, NlpLDLControl* c, NlpLDLFactor* f, NlpLDLPattern* p) {
  static NlpTileTrace trace;
  trace = NlpTileTrace{};
  nlpLDLTileTrace = &trace;
  const double w0 = now();
  const int64_t k0 = nlpLDLTicks();
  const int32_t code =
      nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
  const double wall = now() - w0;
  const double perMs = static_cast<double>(nlpLDLTicks() - k0) / (1e3 * wall);
  nlpLDLTileTrace = nullptr;
  if (code != 0) return;
  auto ms = [&](int64_t t) { return static_cast<double>(t) / perMs; };
  // The factor's bits (FNV-1a over the stored values): equal hashes, equal
  // factors, whatever changed in how the work is laid out in time.
  uint64_t hash = 1469598103934665603ull;
  for (int64_t k = 0; k < f->nStored; ++k) {
    uint64_t v;
    std::memcpy(&v, f->values + k, 8);
    hash = (hash ^ v) * 1099511628211ull;
  }
  std::printf("  factor bits %016llx\n", static_cast<unsigned long long>(hash));
  std::printf("  time line (ms): factorization %.2f, init phase %.2f (calling thread's processor "
              "time %.2f), gap %.2f, work phase %.2f\n",
              wall * 1e3, ms(trace.initEnd - trace.initStart),
              1e-6 * static_cast<double>(trace.initCpu), ms(trace.workStart - trace.initEnd),
              ms(trace.workEnd - trace.workStart));
  {
    // What each init task fills: stored entries (zeroed) and input
    // columns, by the driver's cut.
    const int32_t nInit = f->factorThreads > 1 ? f->factorThreads - 1 : 1;
    const int64_t q = f->n / nInit;
    std::printf("  init tasks (stored M, columns):");
    for (int32_t k = 0; k < nInit; ++k) {
      const int64_t lo = k * (q + 1), hi = (k + 1) * (q + 1);
      const int32_t s0 = lo >= f->n ? f->nSuper : f->colSuper[lo];
      const int32_t s1 = (nInit == 1 || hi >= f->n) ? f->nSuper : f->colSuper[hi];
      std::printf(" (%.2f, %d)", 1e-6 * static_cast<double>(f->valueStart[s1] - f->valueStart[s0]),
                  f->superStart[s1] - f->superStart[s0]);
    }
    int64_t inUnits = 0;
    for (int32_t u = 0; u < f->nUnits; ++u)
      inUnits += f->valueStart[f->unitRoot[u] + 1] - f->valueStart[f->unitFirst[u]];
    std::printf("; in subtree tasks %.2f M of %.2f M\n", 1e-6 * static_cast<double>(inUnits),
                1e-6 * static_cast<double>(f->nStored));
  }
  std::printf("  %3s %7s %7s %8s %5s %8s %5s %8s | %13s %13s %13s %13s %13s | %6s\n", "wk",
              "start", "end", "units", "n", "steps", "n", "work", "wait own", "wait diag",
              "wait solved", "wait turn", "wait assem", "sleeps");
  double sumWork = 0, sumCpu = 0, sumWaitCpu = 0;
  for (int32_t k = 0; k < f->factorThreads && k < NlpTileTrace::kWorkers; ++k) {
    const NlpTileTrace::Worker& w = trace.worker[k];
    int64_t waited = 0;
    for (int64_t t : w.waitTicks) waited += t;
    const double work = ms(w.unitTicks + w.stepTicks - waited);
    sumWork += work;
    sumCpu += 1e-6 * static_cast<double>(w.unitCpu + w.stepCpu - w.waitCpu);
    sumWaitCpu += 1e-6 * static_cast<double>(w.waitCpu);
    std::printf("  %3d %7.2f %7.2f %8.2f %5lld %8.2f %5lld %8.2f |", k, ms(w.start - trace.workStart),
                ms(trace.workEnd - w.end), ms(w.unitTicks), static_cast<long long>(w.units),
                ms(w.stepTicks), static_cast<long long>(w.steps), work);
    for (int32_t q = 0; q < NlpTileTrace::kWaitKinds; ++q)
      std::printf(" %7.2f %5lld", ms(w.waitTicks[q]), static_cast<long long>(w.waits[q]));
    std::printf(" | %6lld\n", static_cast<long long>(w.sleeps));
  }
  if (f->tileListStart != nullptr) {
    // The kernels' rates against the flops the simulation costs them by,
    // in processor time summed over the workers (waits inside a kernel
    // included): set beside the one-thread run, what the threads cost
    // each other per kernel.
    const std::array<double, 6> flops = OrderedSim(f).kernelFlops();
    const char* names[6] = {"subtree tasks", "squares", "tile solves", "internal updates",
                            "pair blocks formed", "pair blocks assembled"};
    for (int32_t q = 0; q < 6; ++q) {
      int64_t n = 0, cpu = 0;
      for (int32_t k = 0; k < f->factorThreads && k < NlpTileTrace::kWorkers; ++k) {
        n += trace.worker[k].kernels[q];
        cpu += trace.worker[k].kernelCpu[q];
      }
      std::printf("  %-22s %6lld  %8.2f ms  %9.3g flops  %6.2f Gflop/s\n", names[q],
                  static_cast<long long>(n), 1e-6 * static_cast<double>(cpu), flops[q],
                  cpu > 0 ? flops[q] / static_cast<double>(cpu) : 0.0);
    }
  }
  if (f->factorThreads == 1 && f->tileListStart != nullptr) {
    // The simulated schedule with every kernel costed by the time its kind
    // took here per flop (ms), with wake-ups of 0, 20 and 100 us.
    OrderedSim sim(f);
    const std::array<double, 6> flops = sim.kernelFlops();
    std::array<double, 6> nsPerFlop{};
    for (int32_t q = 0; q < 6; ++q)
      nsPerFlop[q] = flops[q] > 0 ? 1e-6 * static_cast<double>(trace.worker[0].kernelCpu[q]) / flops[q] : 0.0;
    sim.rescale(nsPerFlop);
    const SimResult one = sim.run(1, 0.0);
    for (double lat : {0.0, 0.02, 0.1})
      for (int32_t T : {2, 4, 7, 8}) {
        const SimResult r = sim.run(T, lat);
        const double idle = T * r.span - r.busy;
        std::printf("  timed simulation T %d wake-up %.0f us: %.2f ms, speed-up %.2f, idle %.0f%% "
                    "(solved tile %.0f%%, turn %.0f%%, end %.0f%%)\n",
                    T, lat * 1e3, r.span, one.span / r.span, 100 * idle / (T * r.span),
                    idle > 0 ? 100 * r.idleDone / idle : 0.0,
                    idle > 0 ? 100 * r.idleTurn / idle : 0.0, idle > 0 ? 100 * r.idleEnd / idle : 0.0);
      }
  }
  std::printf("  work summed over the workers %.2f ms (processor time %.2f ms; waits' processor "
              "time %.2f ms)\n",
              sumWork, sumCpu, sumWaitCpu);
}

// The engine's control as every run of this program sets it: the matrix's ordering
// method, the thread count and, when given, the scheme (1 ordered, 0 queued).
NlpLDLControl* benchControl(NlpHostPool* pool, const Csc& a, int threads, int ordered,
                            int32_t* st) {
  NlpLDLControl* c = nlpLDLCreate(pool, nullptr, st);
  nlpLDLSetParam(c, 1, 2);
  nlpLDLSetParam(c, 5, a.n);
  nlpLDLSetParam(c, 0, threads);
  nlpLDLSetParam(c, 9, 1);
  nlpLDLSetParam(c, 8, 1);
  if (a.method >= 0) nlpLDLSetParam(c, 7, a.method);
  if (ordered >= 0) nlpLDLSetParam(c, 23, ordered);
  return c;
}

Result runEngine(const Csc& a, const std::vector<double>& b, int threads = 1, int ordered = -1) {
  Result out;
  NlpHostPool* pool = hostPoolCreate("ldl bench pool");
  int32_t st = 0;
  NlpLDLControl* c = benchControl(pool, a, threads, ordered, &st);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  double t0 = now();
  out.code = nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, &f, &p);
  out.tA = now() - t0;
  if (out.code == 0) {
    out.nnzL = f->nnzL;
    out.bytes = 8.0 * static_cast<double>(f->nStored);
    out.entriesL = f->nnzL + f->n;
    const double trap = trapezoids(f);
    double work1 = f->superWork;
    const double relaxed =
        (f->parallel && f->factorThreads > 1) ? relaxedTrapezoids(a, &work1) : trap;
    if (gChain && work1 > 0)
      std::printf("  work measure %.4g, %.2f times the one-thread analysis's\n", f->superWork,
                  f->superWork / work1);
    out.zerosRelaxed = relaxed - out.entriesL;
    out.zerosRegroup = trap - relaxed;
    out.padding = static_cast<double>(f->nStored) - trap;
    out.unitBytes = f->parallel ? 8.0 * static_cast<double>(f->unitWork) * f->factorThreads : 0.0;
    if (gForceSolveThreads && f->parallel && f->solveThreads < f->factorThreads &&
        f->solveThreads == 1) {
      // The tuning left the solve on one thread; measure it on all of them.
      f->solveThreads = f->factorThreads;
      if (nlpLDLTileSolveLists(c, f) != 0) f->solveThreads = 1;
    }
    out.workBytes = f->parallel ? static_cast<double>(f->threadWorkBytes) * f->factorThreads +
                                      8.0 * f->nSlots * f->tileSize * f->tileSize
                                : 8.0 * static_cast<double>(f->updateWork + f->panelWork);
    if (gSummedPairs && f->parallel && f->orderedScheme && f->superPanelPairs != nullptr) {
      // The same layout, every pair block summed over the panels.
      nlpLDLTileRelease(c, f);
      f->panelPairs = 0;
      out.code = nlpLDLTileLayout(c, f);
      if (out.code != 0) std::printf("  relayout failed: %d\n", out.code);
    }
    if (gTile > 0 && f->parallel && out.code == 0) {
      // The same supernodes in tiles of edge gTile (the storage follows).
      nlpLDLTileRelease(c, f);
      f->tileSize = gTile;
      uint64_t stored = 0;
      for (int32_t s = 0; s < f->nSuper; ++s) {
        f->valueStart[s] = static_cast<int64_t>(stored);
        stored += nlpLDLTileBlockSize(f->superStart[s + 1] - f->superStart[s],
                                      f->rowStart[s + 1] - f->rowStart[s], gTile);
      }
      f->valueStart[f->nSuper] = static_cast<int64_t>(stored);
      f->nStored = static_cast<int64_t>(stored);
      nlpLDLRelease(c, &f->values);
      f->values = static_cast<double*>(nlpLDLAlloc(c, stored, 8));
      out.code = f->values != nullptr ? nlpLDLTileLayout(c, f) : 1;
      if (out.code != 0) std::printf("  relayout with tile %d failed: %d\n", gTile, out.code);
      out.bytes = 8.0 * static_cast<double>(f->nStored);
    }
    if (gChain) printChain(f);
    if (gSim) printSim(f, a.name);
    out.threads = f->parallel ? f->factorThreads : 1;
    out.solveThreads = f->parallel ? f->solveThreads : 1;
    out.tile = f->parallel ? f->tileSize : 0;
    t0 = now();
    out.code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
    out.tF = now() - t0;
    out.neg = c->nNonPositive;
    // The same pattern factored again (what an interior point loop sees),
    // best of gRepeats (the machine may be shared).
    ProcCounters best;
    for (int rep = 0; out.code == 0 && rep < gRepeats; ++rep) {
      t0 = now();
      const double c0 = cpuNow();
      const ProcCounters k0 = ProcCounters::now();
      out.code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
      const double t = now() - t0, cpu = cpuNow() - c0;
      if (rep == 0 || t < out.tF2) {
        out.tF2 = t;
        out.cpuF2 = cpu;
        best = ProcCounters::now() - k0;
      }
    }
    if (gSched && out.code == 0) {
      std::printf("  %s, %d threads: refac %.4f s, cpu %.4f s (%.2f threads busy), page faults "
                  "%.0f, sleeps %.0f, preemptions %.0f\n",
                  a.name.c_str(), out.threads, out.tF2, out.cpuF2,
                  out.tF2 > 0 ? out.cpuF2 / out.tF2 : 0.0, best.faults, best.sleeps,
                  best.preempted);
      printSteps(f);
      if (f->parallel && f->orderedScheme) printTrace(a, c, f, p);
      if (f->parallel && f->factorThreads > 1) {
        // The same tile layout and steps on the calling thread alone: what
        // the layout costs against the in-line path (the T = 1 row), apart
        // from what the threads gain.
        const int32_t T = f->factorThreads;
        f->factorThreads = 1;
        double t1 = 0;
        for (int rep = 0; out.code == 0 && rep < gRepeats; ++rep) {
          t0 = now();
          out.code =
              nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
          const double t = now() - t0;
          if (rep == 0 || t < t1) t1 = t;
        }
        printTrace(a, c, f, p);
        f->factorThreads = T;
        std::printf("  the same tiles on 1 thread: refac %.4f s, %.2fx on %d threads\n", t1,
                    out.tF2 > 0 ? t1 / out.tF2 : 0.0, T);
      }
    }
  }
  if (out.code == 0) {
    std::vector<double> x(b);
    for (int rep = 0; rep < gRepeats; ++rep) {
      x = b;
      t0 = now();
      out.code =
          nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), c, f, p);
      const double t = now() - t0;
      if (rep == 0 || t < out.tS) out.tS = t;
      if (out.code != 0 && out.code != 6 && out.code != 7) break;
    }
    out.solveCode = out.code;
    out.berr = c->backwardError;
    // The triangular solve alone: the refinement's products with A and its
    // vector operations run on the calling thread whatever the thread count.
    const NlpLDLTriSolve tri = !f->parallel            ? nlpLDLSolveSupernodal
                               : (f->solveThreads > 1) ? nlpLDLSolveThreaded
                                                       : nlpLDLSolveTiles;
    std::vector<double> y(b);
    for (int rep = 0; rep < gRepeats; ++rep) {
      y = b;
      t0 = now();
      const int32_t code = tri(0, y.data(), c, f, p->solveVector);
      const double t = now() - t0;
      if (rep == 0 || t < out.tTri) out.tTri = t;
      if (code != 0) break;
    }
    if (out.code == 6 || out.code == 7) out.code = 0;
    out.res = relResidual(a, x, b);
  }
  nlpLDLReleaseFactor(c, &f, &p);
  nlpLDLFree(&c);
  pool->destroy(pool);
  return out;
}

// A pool around the host's that counts the bytes it holds and the most it
// held: what the engine keeps with its factor between calls, and what a
// factorization takes on top for a while.
struct CountingPool {
  NlpHostPool iface{};
  NlpHostPool* inner = nullptr;
  std::mutex mu;
  std::unordered_map<void*, uint64_t> sizes;
  uint64_t held = 0, peak = 0;

  static CountingPool* self(NlpHostPool* p) { return static_cast<CountingPool*>(p->reserved0[0]); }
  void add(void* b, uint64_t size) {
    sizes[b] = size;
    held += size;
    peak = std::max(peak, held);
  }
  void drop(void* b) {
    const auto it = sizes.find(b);
    if (it == sizes.end()) return;
    held -= it->second;
    sizes.erase(it);
  }
  static void* allocate(NlpHostPool* p, uint64_t size, uint32_t flags) {
    CountingPool* c = self(p);
    void* b = c->inner->allocate(c->inner, size, flags);
    std::lock_guard<std::mutex> g(c->mu);
    if (b != nullptr) c->add(b, size);
    return b;
  }
  static void release(NlpHostPool* p, void* b) {
    CountingPool* c = self(p);
    if (b == nullptr) return;
    {
      std::lock_guard<std::mutex> g(c->mu);
      c->drop(b);
    }
    c->inner->free(c->inner, b);
  }
  static void* resize(NlpHostPool* p, void* b, uint64_t size, int64_t zero) {
    CountingPool* c = self(p);
    void* nb = c->inner->resize(c->inner, b, size, zero);
    std::lock_guard<std::mutex> g(c->mu);
    if (nb != nullptr) {
      if (b != nullptr) c->drop(b);
      c->add(nb, size);
    }
    return nb;
  }
  static void destroy(NlpHostPool* p) {
    CountingPool* c = self(p);
    c->inner->destroy(c->inner);
    delete c;
  }
  static CountingPool* create() {
    auto* c = new CountingPool();
    c->inner = hostPoolCreate("ldl bench counted pool");
    c->iface.reserved0[0] = c;
    c->iface.allocate = allocate;
    c->iface.free = release;
    c->iface.resize = resize;
    c->iface.destroy = destroy;
    return c;
  }
};

// Where the bytes of one analysed and factored matrix go, all in entries of
// L with D (the exact column counts) unless said: the stored blocks split
// two ways, (lower triangles of the supernodes' diagonal blocks + the
// rectangles below them) and (L + explicit zeros of the relaxed supernodes
// + zeros of the regrouped leaf subtrees + the stored upper triangles of the
// diagonal squares + padding); then what the engine holds besides the blocks
// after a factorization and a solve: the factorization workspace (in-line
// update block and panel workspace; the tile path's thread areas and update
// slots), the refinement scratch, and the rest (row lists, tile and solve
// lists, the pattern's block, the solve vector).
struct Storage {
  int code = 0, threads = 1, solveThreads = 1, tile = 0;
  double L = 0, stored = 0, lowerDiag = 0, below = 0, relaxed = 0, regroup = 0, upper = 0,
         pad = 0, work = 0, refine = 0, other = 0, kept = 0, peak = 0, refac = 0, neg = -1;
};

Storage runStorage(const Csc& a, const std::vector<double>& b, int threads) {
  Storage out;
  CountingPool* cp = CountingPool::create();
  int32_t st = 0;
  NlpLDLControl* c = benchControl(&cp->iface, a, threads, gOrdered, &st);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  const uint64_t before = cp->held;
  out.code = nlpLDLAnalyze(a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, &f, &p);
  if (out.code == 0) {
    out.code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
    out.neg = c->nNonPositive;
  }
  for (int rep = 0; out.code == 0 && rep < gRepeats; ++rep) {
    const double t0 = now();
    out.code = nlpLDLFactor(0, a.n, a.colPtr.data(), a.rowInd.data(), a.values.data(), c, f, p);
    const double t = now() - t0;
    if (rep == 0 || t < out.refac) out.refac = t;
  }
  if (out.code == 0) {
    std::vector<double> x(b);
    const int32_t code =
        nlpLDLSolve(0, a.colPtr.data(), a.rowInd.data(), a.values.data(), x.data(), c, f, p);
    if (code != 0 && code != 6 && code != 7) out.code = code;
  }
  if (out.code == 0) {
    out.threads = f->parallel ? f->factorThreads : 1;
    out.solveThreads = f->parallel ? f->solveThreads : 1;
    out.tile = f->parallel ? f->tileSize : 0;
    out.L = f->nnzL + f->n;
    out.stored = static_cast<double>(f->nStored);
    const double trap = trapezoids(f);
    double work1 = 0;
    const double relaxed = (f->parallel && f->factorThreads > 1) ? relaxedTrapezoids(a, &work1) : trap;
    out.relaxed = relaxed - out.L;
    out.regroup = trap - relaxed;
    for (int32_t s = 0; s < f->nSuper; ++s) {
      const double cols = f->superStart[s + 1] - f->superStart[s];
      out.lowerDiag += cols * (cols + 1) / 2;
      if (!f->parallel) {
        out.upper += cols * (cols - 1) / 2;
      } else {
        for (double c0 = 0; c0 < cols; c0 += f->tileSize) {
          const double w = std::min<double>(f->tileSize, cols - c0);
          out.upper += w * (w - 1) / 2;
        }
      }
    }
    out.below = trap - out.lowerDiag;
    out.pad = out.stored - trap - out.upper;
    out.work = f->work != nullptr ? 8.0 * static_cast<double>(f->updateWork + f->panelWork) : 0.0;
    if (f->parallel)
      out.work += static_cast<double>(f->threadWorkBytes) * f->factorThreads +
                  8.0 * f->slotPool.firstSlots * f->tileSize * f->tileSize;
    out.refine = 8.0 * static_cast<double>(f->refineWorkSize + f->krylovWorkSize);
    out.kept = static_cast<double>(cp->held - before);
    out.other = out.kept - 8.0 * out.stored - out.work - out.refine;
    out.peak = static_cast<double>(cp->peak - before);
  }
  nlpLDLReleaseFactor(c, &f, &p);
  nlpLDLFree(&c);
  cp->iface.destroy(&cp->iface);
  return out;
}

Result runMumps(const Csc& a, const std::vector<double>& b) {
  Result out;
  DMUMPS_STRUC_C id{};
  id.comm_fortran = -987654;  // USE_COMM_WORLD of the sequential library
  id.par = 1;
  id.sym = 2;  // general symmetric (indefinite)
  id.job = -1;
  dmumps_c(&id);
  id.icntl[0] = -1;
  id.icntl[1] = -1;
  id.icntl[2] = -1;
  id.icntl[3] = 0;
  id.icntl[13] = 60;  // ICNTL(14): workspace relaxation in percent
  std::vector<MUMPS_INT> irn, jcn;
  std::vector<double> val;
  for (int j = 0; j < a.n; ++j)
    for (int p = a.colPtr[j]; p < a.colPtr[j + 1]; ++p)
      if (a.rowInd[p] >= j) {
        irn.push_back(a.rowInd[p] + 1);
        jcn.push_back(j + 1);
        val.push_back(a.values[p]);
      }
  id.n = a.n;
  id.nnz = static_cast<MUMPS_INT8>(irn.size());
  id.irn = irn.data();
  id.jcn = jcn.data();
  id.a = val.data();
  std::vector<double> x(b);
  id.rhs = x.data();
  double t0 = now();
  id.job = 1;
  dmumps_c(&id);
  out.tA = now() - t0;
  out.code = id.infog[0];
  if (out.code >= 0) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      t0 = now();
      id.job = 2;
      dmumps_c(&id);
      out.tF = now() - t0;
      out.code = id.infog[0];
      if (out.code != -8 && out.code != -9 && out.code != -14 && out.code != -15) break;
      id.icntl[13] *= 3;  // workspace too small: more and again
    }
    out.neg = id.infog[11];
    for (int rep = 0; out.code >= 0 && rep < gRepeats; ++rep) {  // warm, best of gRepeats
      t0 = now();
      dmumps_c(&id);
      const double t = now() - t0;
      if (rep == 0 || t < out.tF2) out.tF2 = t;
    }
    // INFOG(29): entries in the factors (estimate of L with D, one triangle).
    out.nnzL = static_cast<double>(id.infog[28]);
    out.bytes = 8.0 * out.nnzL;
  }
  if (out.code >= 0) {
    t0 = now();
    id.job = 3;
    dmumps_c(&id);
    out.tS = now() - t0;
    out.code = id.infog[0];
    out.res = relResidual(a, x, b);
  }
  id.job = -2;
  dmumps_c(&id);
  return out;
}

// The saddle-pair family (well conditioned, all 2 x 2 pivots): how often the
// refinement stops (code 7), how often with a backward error the LDL system
// wrapper refuses (above 2^-26), and whether MUMPS solves the same systems.
void saddleFamily(bool engineOnly) {
  const double kLimit = 1.4901161193847656e-08;
  std::mt19937 g(4242);
  int count = 0, stopped = 0, refused = 0, mumpsGood = 0, negWrong = 0;
  double worst = 0;
  for (int t = 0; t < 300; ++t, ++count) {
    const int32_t n = 2 * std::uniform_int_distribution<int32_t>(2, 100)(g);
    Triplets tr;
    ldlSaddlePairs(n, 1, 1e-3, g, [&](int32_t i, int32_t j, double v) { tr.add(i, j, v); });
    const Csc a = build("saddle", n, tr);
    std::vector<double> b(n);
    for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
    const Result e = runEngine(a, b);
    stopped += e.solveCode == 7;
    const bool refuse = e.solveCode == 7 && !(e.berr <= kLimit);
    refused += refuse;
    negWrong += e.neg != n / 2;
    if (refuse) worst = std::max(worst, e.berr);
    if (!engineOnly) {
      const Result m = runMumps(a, b);
      mumpsGood += m.code >= 0 && m.res < 1e-12 && m.neg == n / 2;
    }
  }
  std::printf("\nsaddle pairs [0 b; b 0] + 1e-3 couplings, n 4..200: %d matrices, code 7 %d, "
              "refused by the LDL system (backward error > 2^-26) %d, worst %.2g, wrong "
              "inertia %d",
              count, stopped, refused, worst, negWrong);
  if (!engineOnly) std::printf("; MUMPS residual < 1e-12 with the right inertia %d", mumpsGood);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> threadCounts;
  std::vector<char*> args;
  for (int k = 0; k < argc; ++k) {
    if (std::string(argv[k]) == "--repeat" && k + 1 < argc) {
      gRepeats = std::max(1, std::atoi(argv[++k]));
    } else if (std::string(argv[k]) == "--solve-threads") {
      gForceSolveThreads = 1;
    } else if (std::string(argv[k]) == "--summed-pairs") {
      gSummedPairs = 1;
    } else if (std::string(argv[k]) == "--chain") {
      gChain = 1;
    } else if (std::string(argv[k]) == "--tile" && k + 1 < argc) {
      gTile = std::atoi(argv[++k]);
    } else if (std::string(argv[k]) == "--sim") {
      gSim = 1;
    } else if (std::string(argv[k]) == "--sched") {
      gSched = 1;
    } else if (std::string(argv[k]) == "--storage") {
      gStorage = 1;
    } else if (std::string(argv[k]) == "--queued") {
      gOrdered = 0;
    } else if (std::string(argv[k]) == "--threads" && k + 1 < argc) {
      for (char* t = argv[++k]; *t;) {
        threadCounts.push_back(static_cast<int>(std::strtol(t, &t, 10)));
        if (*t == ',') ++t;
      }
    } else {
      args.push_back(argv[k]);
    }
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  const int64_t maxN = (argc > 1) ? std::atoll(argv[1]) : 250000;
  const std::string only = (argc > 2) ? argv[2] : "";  // substring of the matrix names to run
  const bool engineOnly = (argc > 3) && std::string(argv[3]) == "engine";  // profiling: no MUMPS
  // The host's services (threads, events, locks) and a core count that lets
  // the engine take every thread asked for.
  nlpHostServices = hostServices();
  if (gStorage && threadCounts.empty()) threadCounts = {1, 7};
  int maxThreads = 1;
  for (int t : threadCounts) maxThreads = std::max(maxThreads, t);
  hostOptionSetInt("host.cpucorecount", maxThreads);
  setenv("OMP_NUM_THREADS", "1", 1);
  openblas_set_num_threads(1);
  std::vector<Csc> mats;
  auto add = [&](Csc a) {
    if (a.n <= maxN && a.name.find(only) != std::string::npos) mats.push_back(std::move(a));
  };
  // KKT over 2-D grids, 3-D grids, random patterns; 3-D Laplacians.
  add(kktGrid(30, 2, 0.2, 1e-8));
  add(kktGrid(100, 2, 0.2, 1e-8));
  add(kktGrid(300, 2, 0.2, 1e-8));
  add(kktGrid(420, 2, 0.2, 1e-8));
  add(kktGrid(10, 3, 0.2, 1e-8));
  add(kktGrid(22, 3, 0.2, 1e-8));
  add(kktGrid(45, 3, 0.2, 1e-8));
  add(kktGrid(56, 3, 0.2, 1e-8));
  add(kktGrid(70, 3, 0.2, 1e-8));
  add(kktRandom(1000, 3, 0.3, 1e-8));
  add(kktRandom(20000, 2, 0.3, 1e-8));
  add(kktRandom(40000, 1, 0.25, 1e-8));
  add(lap3d(10));
  add(lap3d(22));
  add(lap3d(47));
  add(lap3d(60));
  add(lap3d(60, 2));
  add(lap3d(74));
  add(lap3d(74, 2));
  // The interior point's KKT systems on the library's large problems.
  for (const char* name : {"bnd_chain", "lp_path_cover", "optcontrol", "obstacle"}) {
    Csc a = ipmKkt(name, 100000);
    if (a.n > 0) add(std::move(a));
  }
  if (!gStorage)
    std::printf("%-20s %8s %9s %11s %11s | %7s %7s %7s %7s | %7s %7s %7s %7s | %6s %6s %4s | %8s %8s | "
                "%6s %6s\n",
                "matrix", "n", "nnz", "nnzL", "nnzLD(mu)", "anl", "fac", "refac", "sol", "anl(mu)",
                "fac(mu)", "refac", "sol(mu)", "neg", "neg(mu)", "ok", "res", "res(mu)", "fac x",
                "refac x");
  if (gStorage) {
    // Per matrix and thread count (1 and 7 unless --threads): the factor's
    // storage beside MUMPS's factor entries ("mu M", INFOG(29)), where its
    // bytes go (Storage; every split column in entries of L with D), what the
    // engine keeps with the factor in all ("kept" over 8 bytes per entry of
    // L), the most it held during the factorization (MB) and the warm
    // refactorization (best of --repeat).
    std::printf("%-20s %8s %2s %3s %4s | %7s %7s | %8s %5s %5s | %5s %5s | %5s %5s %5s %5s | "
                "%5s %5s %5s | %5s %8s | %8s %4s\n",
                "matrix", "n", "T", "thr", "tile", "L M", "mu M", "MB", "x L", "x mu", "lowD",
                "below", "relax", "regrp", "upper", "pad", "work", "refin", "other", "kept",
                "peak MB", "refac", "ok");
    for (const auto& a : mats) {
      std::vector<double> b(a.n);
      std::mt19937 g(1);
      for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
      const Result m = engineOnly ? Result{} : runMumps(a, b);
      for (int T : threadCounts) {
        const Storage e = runStorage(a, b, T);
        const double L = e.L > 0 ? e.L : 1.0, LB = 8.0 * L;
        const bool ok = e.code == 0 && (a.expectNeg < 0 || e.neg == a.expectNeg) &&
                        (engineOnly || e.neg == m.neg);
        std::printf("%-20s %8d %2d %3d %4d | %7.3f %7.3f | %8.1f %5.2f %5.2f | %5.2f %5.2f | "
                    "%5.2f %5.2f %5.2f %5.2f | %5.2f %5.2f %5.2f | %5.2f %8.1f | %8.4f %4s\n",
                    a.name.c_str(), a.n, T, e.threads, e.tile, e.L / 1e6, m.nnzL / 1e6,
                    8.0 * e.stored / 1e6, e.stored / L, m.nnzL > 0 ? e.stored / m.nnzL : 0.0,
                    e.lowerDiag / L, e.below / L, e.relaxed / L, e.regroup / L, e.upper / L,
                    e.pad / L, e.work / LB, e.refine / LB, e.other / LB, e.kept / LB,
                    e.peak / 1e6, e.refac, ok ? "yes" : (e.code ? std::to_string(e.code).c_str() : "NO"));
        std::fflush(stdout);
      }
    }
    return 0;
  }
  if (!threadCounts.empty()) {
    // Per matrix and thread count: threads and tile edge the tuning chose,
    // warm factorization, solve, speed-ups over the first count and over
    // MUMPS (warm against warm), storage of the factor beside MUMPS's.
    // Storage: "L M" the entries of L with D (millions), "x L" the stored
    // entries over them, split into "relax" (explicit zeros of the relaxed
    // supernodes), "regrp" (zeros added by regrouping small leaf subtrees)
    // and "pad" (upper parts of the diagonal squares or blocks), all over L;
    // "work MB" the workspace kept with the factor, "task MB" the subtree
    // tasks' areas, which each factorization allocates and frees (not kept).
    std::printf("%-20s %8s %3s %4s %4s %4s | %8s %8s %8s %8s %7s %7s %7s | %8s %8s %7s | %9s %9s "
                "%5s | %7s %5s %5s %5s %5s %7s %7s | %6s\n",
                "matrix", "n", "T", "thr", "sthr", "tile", "refac", "cpu", "sol", "tri", "fac x1", "sol x1",
                "tri x1",
                "refac mu", "sol mu", "vs mu", "MB", "MB(mu)", "ratio", "L M", "x L", "relax",
                "regrp", "pad", "work MB", "task MB", "neg ok");
    for (const auto& a : mats) {
      std::vector<double> b(a.n);
      std::mt19937 g(1);
      for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
      const Result m = engineOnly ? Result{} : runMumps(a, b);
      Result base;
      for (size_t k = 0; k < threadCounts.size(); ++k) {
        const Result e = runEngine(a, b, threadCounts[k], gOrdered);
        if (k == 0) base = e;
        const bool ok = e.code == 0 && (a.expectNeg < 0 || e.neg == a.expectNeg) &&
                        (engineOnly || e.neg == m.neg) && e.res < 1e-8;
        const double L = e.entriesL > 0 ? e.entriesL : 1.0;
        std::printf("%-20s %8d %3d %4d %4d %4d | %8.3f %8.3f %8.4f %8.4f %7.2f %7.2f %7.2f | "
                    "%8.3f %8.4f %7.2f | %9.1f %9.1f %5.2f | %7.2f %5.2f %5.2f %5.2f %5.2f %7.1f "
                    "%7.1f | %6s\n",
                    a.name.c_str(), a.n, threadCounts[k], e.threads, e.solveThreads, e.tile, e.tF2, e.cpuF2, e.tS,
                    e.tTri, e.tF2 > 0 ? base.tF2 / e.tF2 : 0.0, e.tS > 0 ? base.tS / e.tS : 0.0,
                    e.tTri > 0 ? base.tTri / e.tTri : 0.0, m.tF2,
                    m.tS, e.tF2 > 0 ? m.tF2 / e.tF2 : 0.0, e.bytes / 1e6, m.bytes / 1e6,
                    m.bytes > 0 ? e.bytes / m.bytes : 0.0,
                    e.entriesL / 1e6, e.bytes / (8.0 * L), e.zerosRelaxed / L, e.zerosRegroup / L,
                    e.padding / L, e.workBytes / 1e6, e.unitBytes / 1e6, ok ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
    return 0;
  }
  for (const auto& a : mats) {
    std::vector<double> b(a.n);
    std::mt19937 g(1);
    for (auto& v : b) v = std::uniform_real_distribution<double>(-1, 1)(g);
    const Result e = runEngine(a, b);
    const Result m = engineOnly ? Result{} : runMumps(a, b);
    const bool ok = e.code == 0 && m.code >= 0 && e.neg == m.neg &&
                    (a.expectNeg < 0 || e.neg == a.expectNeg);
    std::printf("%-20s %8d %9d %11.0f %11.0f | %7.3f %7.3f %7.3f %7.3f | %7.3f %7.3f %7.3f %7.3f | "
                "%6d %6d %4s | %8.1e %8.1e | %6.2f %6.2f%s\n",
                a.name.c_str(), a.n, a.colPtr[a.n], e.nnzL, m.nnzL, e.tA, e.tF, e.tF2, e.tS, m.tA,
                m.tF, m.tF2, m.tS, e.neg, m.neg, ok ? "yes" : "NO", e.res, m.res,
                m.tF > 0 ? e.tF / m.tF : 0.0, m.tF2 > 0 ? e.tF2 / m.tF2 : 0.0,
                e.code ? (" code " + std::to_string(e.code)).c_str()
                       : (m.code < 0 ? (" mumps " + std::to_string(m.code)).c_str() : ""));
    std::fflush(stdout);
  }
  if (std::string("saddle").find(only) != std::string::npos) saddleFamily(engineOnly);
  return 0;
}
