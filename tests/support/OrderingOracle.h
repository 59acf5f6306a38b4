// OrderingOracle.h - pattern generators and an independent symbolic count of
// the Cholesky factor for ordering tests and the ordering benchmark.
//
// Graphs are adjacency lists of symmetric patterns (no diagonal, both
// directions).  factorCounts() computes nnz(L) (strictly lower) and the
// operation count sum c_j^2 (c_j = column count with diagonal) of a
// permuted pattern from its elimination tree by row-subtree traversal.
#pragma once

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

struct OrdGraph {
  int32_t n = 0;
  std::vector<int32_t> xadj{0};
  std::vector<int32_t> adj;
};

inline OrdGraph ordFromEdges(int32_t n, const std::vector<std::pair<int32_t, int32_t>>& edges) {
  std::vector<std::vector<int32_t>> lists(n);
  for (auto [a, b] : edges) {
    lists[a].push_back(b);
    lists[b].push_back(a);
  }
  OrdGraph g;
  g.n = n;
  g.xadj.assign(n + 1, 0);
  for (int32_t v = 0; v < n; ++v) {
    std::sort(lists[v].begin(), lists[v].end());
    g.xadj[v + 1] = g.xadj[v] + static_cast<int32_t>(lists[v].size());
    g.adj.insert(g.adj.end(), lists[v].begin(), lists[v].end());
  }
  return g;
}

// nx x ny x nz grid, 5-point (nz = 1) or 7-point stencil.
inline OrdGraph ordGrid(int32_t nx, int32_t ny, int32_t nz = 1) {
  OrdGraph g;
  g.n = nx * ny * nz;
  g.xadj.assign(g.n + 1, 0);
  g.adj.reserve(static_cast<size_t>(g.n) * (nz > 1 ? 6 : 4));
  for (int32_t z = 0; z < nz; ++z)
    for (int32_t y = 0; y < ny; ++y)
      for (int32_t x = 0; x < nx; ++x) {
        int32_t v = (z * ny + y) * nx + x;
        if (z > 0) g.adj.push_back(v - nx * ny);
        if (y > 0) g.adj.push_back(v - nx);
        if (x > 0) g.adj.push_back(v - 1);
        if (x + 1 < nx) g.adj.push_back(v + 1);
        if (y + 1 < ny) g.adj.push_back(v + nx);
        if (z + 1 < nz) g.adj.push_back(v + nx * ny);
        g.xadj[v + 1] = static_cast<int32_t>(g.adj.size());
      }
  return g;
}

// KKT pattern [H A; A' 0]: H a 2-D grid of nh = k*k variables, A' m rows of
// `perRow` random variables each.
inline OrdGraph ordKkt(int32_t k, int32_t m, int32_t perRow, uint32_t seed) {
  OrdGraph h = ordGrid(k, k);
  std::vector<std::pair<int32_t, int32_t>> edges;
  for (int32_t v = 0; v < h.n; ++v)
    for (int32_t p = h.xadj[v]; p < h.xadj[v + 1]; ++p)
      if (h.adj[p] > v) edges.push_back({v, h.adj[p]});
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, h.n - 1);
  for (int32_t r = 0; r < m; ++r) {
    std::vector<int32_t> used;
    int32_t base = pick(rng);
    for (int32_t j = 0; j < perRow; ++j) {
      // mostly local couplings, as in discretised constraints
      int32_t v = (base + j * 7 + (j % 2 ? k : 0)) % h.n;
      bool dup = false;
      for (int32_t u : used) dup |= u == v;
      if (dup) continue;
      used.push_back(v);
      edges.push_back({v, h.n + r});
    }
  }
  return ordFromEdges(h.n + m, edges);
}

inline OrdGraph ordRandom(int32_t n, int32_t edges, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, n - 1);
  std::vector<std::pair<int32_t, int32_t>> e;
  std::vector<uint64_t> keys;
  for (int32_t i = 0; i < edges; ++i) {
    int32_t a = pick(rng), b = pick(rng);
    if (a == b) continue;
    uint64_t key = a < b ? (uint64_t(a) << 32 | uint32_t(b)) : (uint64_t(b) << 32 | uint32_t(a));
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (uint64_t k : keys) e.push_back({int32_t(k >> 32), int32_t(k & 0xffffffffu)});
  return ordFromEdges(n, e);
}

struct OrdCounts {
  double nnzL = 0;  // strictly lower entries
  double ops = 0;   // sum of squared column counts (diagonal included)
};

// perm[k] = vertex at position k.
inline OrdCounts ordFactorCounts(const OrdGraph& g, const std::vector<int32_t>& perm) {
  const int32_t n = g.n;
  std::vector<int32_t> iperm(n), parent(n, -1), anc(n, -1), mark(n, -1);
  std::vector<double> col(n, 1.0);
  for (int32_t k = 0; k < n; ++k) iperm[perm[k]] = k;
  // elimination tree (Liu, path compression)
  for (int32_t k = 0; k < n; ++k) {
    int32_t v = perm[k];
    for (int32_t p = g.xadj[v]; p < g.xadj[v + 1]; ++p) {
      int32_t i = iperm[g.adj[p]];
      while (i != -1 && i < k) {
        int32_t next = anc[i];
        anc[i] = k;
        if (next == -1) {
          parent[i] = k;
          break;
        }
        i = next;
      }
    }
  }
  OrdCounts c;
  for (int32_t k = 0; k < n; ++k) {
    mark[k] = k;
    int32_t v = perm[k];
    for (int32_t p = g.xadj[v]; p < g.xadj[v + 1]; ++p) {
      int32_t i = iperm[g.adj[p]];
      if (i > k) continue;
      while (mark[i] != k) {
        mark[i] = k;
        c.nnzL += 1;
        col[i] += 1;
        i = parent[i];
      }
    }
  }
  for (int32_t j = 0; j < n; ++j) c.ops += col[j] * col[j];
  return c;
}

inline std::vector<int32_t> ordNatural(int32_t n) {
  std::vector<int32_t> p(n);
  for (int32_t i = 0; i < n; ++i) p[i] = i;
  return p;
}
