// nlpLDLSolvePlan.cpp - subtrees of the threaded triangular solve.
//
// The threaded solve runs the lower part of the supernodal tree as whole
// subtrees, one task each, solved in line without any synchronisation
// inside; only the top of the tree (the ancestors of the subtree roots)
// goes panel by panel under turn words.  The tree is postordered, so the
// supernodes of a subtree are consecutive, first .. root, and so are its
// columns: a row at or beyond the root's last column lies above it.  Every
// such row of a supernode of the subtree is a row of the root's list, so the
// forward sweep collects a subtree's products for the rows above it in the
// subtree's own buffer, indexed by their positions in the root's list; the
// buffers are subtracted in subtree order once every subtree is done.  The
// result depends on the split alone, not on which thread ran which subtree.
//
// The split: starting from the roots, the costliest subtree is replaced by
// its children (its root joins the top) until a longest-processing-time deal
// of the subtrees over P = max(8, solveThreads) threads comes within 10% of
// an even share, or the costliest subtree is a single supernode.  P does not
// depend on thread counts up to 8, so all of them give the same bits.  Cost
// of a supernode: its stored values and its rows (the solve streams the
// factor once per sweep).
//
// The solve runs in line (solveInline) when the factor is small (starting
// and joining the threads would cost more than the sweeps) or when the
// subtrees and the top together promise less than a fifth off the in-line
// time.
#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

#include "linalg/ldl/NlpLDLTiles.h"

namespace {

// Below this many stored values (about 2 MB) the solve runs in line.
constexpr int64_t kInlineValues = 1 << 18;

// Largest load of a longest-processing-time deal of the costs over P bins.
double lptMakespan(std::vector<double> costs, int32_t P) {
  std::sort(costs.begin(), costs.end(), std::greater<double>());
  std::priority_queue<double, std::vector<double>, std::greater<double>> bins;
  for (int32_t k = 0; k < P; ++k) bins.push(0.0);
  double most = 0.0;
  for (double c : costs) {
    const double b = bins.top() + c;
    bins.pop();
    bins.push(b);
    most = std::max(most, b);
  }
  return most;
}

}  // namespace

int32_t nlpLDLSolvePlan(NlpLDLControl* control, NlpLDLFactor* f) {
  const int32_t ns = f->nSuper, n = f->n, T = f->solveThreads;
  f->nSolveTrees = 0;
  f->solveInline = 1;
  f->superTree = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(ns) + 1, 4));
  if (!f->superTree) return NLP_LDL_NO_MEMORY;
  for (int32_t s = 0; s < ns; ++s) f->superTree[s] = -1;
  if (ns == 0 || T < 2) return NLP_LDL_OK;
  // Subtree costs, first supernodes and sizes; the split needs a postorder
  // (children before parents, every subtree consecutive).
  std::vector<double> cost(ns), sub(ns);
  std::vector<int32_t> firstOf(ns), size(ns, 1);
  double total = 0.0;
  for (int32_t s = 0; s < ns; ++s) firstOf[s] = s;
  for (int32_t s = 0; s < ns; ++s) {
    const NlpTileDims d = nlpLDLTileDims(f, s);
    cost[s] = static_cast<double>(f->valueStart[s + 1] - f->valueStart[s]) + d.nrows + 32.0 * d.npan;
    total += cost[s];
    sub[s] += cost[s];
    const int32_t p = f->superParent[s];
    if (p != -1) {
      if (p <= s) return NLP_LDL_OK;  // not postordered: the solve stays in line
      sub[p] += sub[s];
      firstOf[p] = std::min(firstOf[p], firstOf[s]);
      size[p] += size[s];
    }
  }
  for (int32_t s = 0; s < ns; ++s)
    if (firstOf[s] != s - size[s] + 1) return NLP_LDL_OK;
  // Children lists.
  std::vector<int32_t> childStart(ns + 1, 0), child(ns);
  for (int32_t s = 0; s < ns; ++s)
    if (f->superParent[s] != -1) ++childStart[f->superParent[s] + 1];
  for (int32_t s = 0; s < ns; ++s) childStart[s + 1] += childStart[s];
  {
    std::vector<int32_t> fill(childStart.begin(), childStart.end() - 1);
    for (int32_t s = 0; s < ns; ++s)
      if (f->superParent[s] != -1) child[fill[f->superParent[s]]++] = s;
  }
  // Split the costliest subtree until the deal is even enough.
  const int32_t P = std::max(8, T);
  std::priority_queue<std::pair<double, int32_t>> heap;  // (cost, root)
  for (int32_t s = 0; s < ns; ++s)
    if (f->superParent[s] == -1) heap.push({sub[s], s});
  double treeSum = total;
  for (int32_t guard = 0; guard < ns; ++guard) {
    const auto [c, s] = heap.top();
    if (childStart[s + 1] == childStart[s]) break;  // a single supernode
    if (static_cast<int32_t>(heap.size()) >= P) {
      std::vector<double> costs;
      costs.reserve(heap.size());
      for (auto copy = heap; !copy.empty(); copy.pop()) costs.push_back(copy.top().first);
      if (lptMakespan(costs, P) <= 1.1 * treeSum / P) break;
    }
    heap.pop();
    treeSum -= cost[s];
    for (int32_t k = childStart[s]; k < childStart[s + 1]; ++k) heap.push({sub[child[k]], child[k]});
  }
  // Estimate: the subtrees dealt over T threads, the top at half speed.
  std::vector<double> costs;
  for (auto copy = heap; !copy.empty(); copy.pop()) costs.push_back(copy.top().first);
  const double estimate = lptMakespan(costs, T) + 0.5 * (total - treeSum);
  const bool worth = f->valueStart[ns] >= kInlineValues && costs.size() >= 2 && estimate <= 0.8 * total;
  // The subtrees by decreasing cost, their buffers and the row maps.
  const int32_t nt = static_cast<int32_t>(heap.size());
  f->solveTreeRoot = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(nt), 4));
  f->solveTreeFirst = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(nt), 4));
  f->solveTreeBufStart = static_cast<int64_t*>(nlpLDLAlloc(control, uint64_t(nt) + 1, 8));
  f->solveRowMap = static_cast<int32_t*>(nlpLDLAlloc(control, uint64_t(n), 4ull * uint64_t(T)));
  if (!f->solveTreeRoot || !f->solveTreeFirst || !f->solveTreeBufStart || !f->solveRowMap)
    return NLP_LDL_NO_MEMORY;
  int64_t buf = 0;
  for (int32_t i = 0; i < nt; ++i, heap.pop()) {
    const int32_t r = heap.top().second;
    f->solveTreeRoot[i] = r;
    f->solveTreeFirst[i] = firstOf[r];
    f->solveTreeBufStart[i] = buf;
    buf += f->rowStart[r + 1] - f->rowStart[r] - (f->superStart[r + 1] - f->superStart[r]);
    for (int32_t s = firstOf[r]; s <= r; ++s) f->superTree[s] = i;
  }
  f->solveTreeBufStart[nt] = buf;
  f->solveTreeBuf = static_cast<double*>(nlpLDLAlloc(control, uint64_t(buf) + 1, 8));
  if (!f->solveTreeBuf) return NLP_LDL_NO_MEMORY;
  // Every row of a subtree above its root must be a row of the root;
  // otherwise (not a supernodal elimination tree) the solve stays in line.
  std::vector<int32_t> mark(n, -1);
  for (int32_t i = 0; i < nt; ++i) {
    const int32_t r = f->solveTreeRoot[i], end = f->superStart[r + 1];
    for (int64_t k = f->rowStart[r]; k < f->rowStart[r + 1]; ++k) mark[f->rowIndex[k]] = i;
    for (int32_t s = f->solveTreeFirst[i]; s < r; ++s)
      for (int64_t k = f->rowStart[s]; k < f->rowStart[s + 1]; ++k)
        if (f->rowIndex[k] >= end && mark[f->rowIndex[k]] != i) {
          for (int32_t t = 0; t < ns; ++t) f->superTree[t] = -1;
          return NLP_LDL_OK;
        }
  }
  f->nSolveTrees = nt;
  f->solveInline = worth ? 0 : 1;
  return NLP_LDL_OK;
}
