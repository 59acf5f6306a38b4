// ordering_bench.cpp - fill, operation count and time of the library's
// orderings against SuiteSparse AMD and METIS nested dissection.
//
// Patterns: 2-D 5-point and 3-D 7-point grid Laplacians and KKT-shaped
// patterns [H A; A' 0].  Rows: one per matrix and method (the choice
// nlpOrdChoose makes for matrix type 2, each method of its table forced, AMD,
// METIS).  nnz(L) and the operation count come from an elimination-tree
// count of the permuted pattern; the last column is a hash of the permutation
// (FNV-1a over its entries), so that two builds can be compared for identical
// orderings.  Usage: ordering_bench [max unknowns] (default 1100000).
#include <amd.h>
#include <metis.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostPool.h"
#include "ordering/nlpOrdChoose.h"
#include "tests/support/OrderingOracle.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Row {
  std::string method;
  OrdCounts counts;
  double seconds;
  uint32_t permHash;
};

// FNV-1a over the entries of a permutation (low 32 bits).
uint32_t permHash(const std::vector<int32_t>& perm) {
  uint64_t h = 1469598103934665603ull;
  for (int32_t v : perm) {
    h ^= static_cast<uint32_t>(v);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

Row runOurs(const NlpOrdControl* control, const OrdGraph& g, int32_t method, const char* name) {
  std::vector<int32_t> xadj = g.xadj, adj = g.adj;
  adj.resize(adj.size() + g.n + 2 * static_cast<size_t>(g.n));
  std::vector<int32_t> perm(g.n), iperm(g.n), work(nlpOrdChooseWorkSize(g.n));
  int32_t m = method, dense = 0;
  double t0 = now();
  int32_t code = nlpOrdChoose(control, g.n, xadj.data(), adj.data(), static_cast<int32_t>(adj.size()),
                              nullptr, 1, perm.data(), iperm.data(), &dense, &m, 0.0, 1, -1.0,
                              nullptr, work.data());
  double t = now() - t0;
  if (code != 0) {
    std::fprintf(stderr, "nlpOrdChoose failed with %d\n", code);
    std::exit(1);
  }
  static const char* names[] = {"AMD", "AMF", "ND", "identity"};
  std::string label = std::string(name) + "(" + names[m < 0 || m > 3 ? 2 : m] + ")";
  return {label, ordFactorCounts(g, perm), t, permHash(perm)};
}

Row runAmd(const OrdGraph& g) {
  std::vector<int32_t> perm(g.n);
  double control[AMD_CONTROL], info[AMD_INFO];
  amd_defaults(control);
  double t0 = now();
  int status = amd_order(g.n, g.xadj.data(), g.adj.data(), perm.data(), control, info);
  double t = now() - t0;
  if (status < 0) {
    std::fprintf(stderr, "amd_order failed\n");
    std::exit(1);
  }
  return {"SuiteSparse AMD", ordFactorCounts(g, perm), t, permHash(perm)};
}

Row runMetis(const OrdGraph& g) {
  idx_t n = g.n;
  std::vector<idx_t> xadj(g.xadj.begin(), g.xadj.end()), adj(g.adj.begin(), g.adj.end());
  std::vector<idx_t> perm(g.n), iperm(g.n);
  idx_t options[METIS_NOPTIONS];
  METIS_SetDefaultOptions(options);
  options[METIS_OPTION_NUMBERING] = 0;
  double t0 = now();
  int status = METIS_NodeND(&n, xadj.data(), adj.data(), nullptr, options, perm.data(), iperm.data());
  double t = now() - t0;
  if (status != METIS_OK) {
    std::fprintf(stderr, "METIS_NodeND failed\n");
    std::exit(1);
  }
  std::vector<int32_t> p(perm.begin(), perm.end());
  return {"METIS NodeND", ordFactorCounts(g, p), t, permHash(p)};
}

}  // namespace

int main(int argc, char** argv) {
  int64_t maxN = argc > 1 ? std::atoll(argv[1]) : 1100000;
  NlpHostPool* pool = hostPoolCreate("ordering bench");
  NlpOrdControl ordControl{pool, nullptr, 2, 0};
  const NlpOrdControl* control = &ordControl;
  struct Matrix { std::string name; int32_t a, b, c; bool kkt; };
  std::vector<Matrix> mats = {
      {"grid2d 32x32", 32, 32, 1, false},     {"grid2d 100x100", 100, 100, 1, false},
      {"grid2d 316x316", 316, 316, 1, false}, {"grid2d 1000x1000", 1000, 1000, 1, false},
      {"grid3d 10^3", 10, 10, 10, false},     {"grid3d 22^3", 22, 22, 22, false},
      {"grid3d 46^3", 46, 46, 46, false},     {"grid3d 100^3", 100, 100, 100, false},
      {"kkt 100^2+3000", 100, 3000, 4, true}, {"kkt 300^2+30000", 300, 30000, 4, true},
      {"kkt 700^2+150000", 700, 150000, 4, true},
  };
  std::printf("%-20s %-22s %9s %10s %12s %12s %9s %7s %7s %8s\n", "matrix", "method", "n",
              "nnz(A)", "nnz(L)", "ops", "time[s]", "L/best", "ops/bst", "perm");
  for (const Matrix& m : mats) {
    OrdGraph g = m.kkt ? ordKkt(m.a, m.b, m.c, 11) : ordGrid(m.a, m.b, m.c);
    if (g.n > maxN) continue;
    std::vector<Row> rows;
    rows.push_back(runOurs(control, g, -1, "choice"));
    for (int32_t method : {0, 1, 2}) rows.push_back(runOurs(control, g, method, "forced"));
    rows.push_back(runAmd(g));
    rows.push_back(runMetis(g));
    double bestL = rows[4].counts.nnzL < rows[5].counts.nnzL ? rows[4].counts.nnzL : rows[5].counts.nnzL;
    double bestOps = rows[4].counts.ops < rows[5].counts.ops ? rows[4].counts.ops : rows[5].counts.ops;
    for (const Row& r : rows)
      std::printf("%-20s %-22s %9d %10zu %12.4g %12.4g %9.3f %7.3f %7.3f %08x\n", m.name.c_str(),
                  r.method.c_str(), g.n, g.adj.size() + g.n, r.counts.nnzL, r.counts.ops,
                  r.seconds, r.counts.nnzL / bestL, r.counts.ops / bestOps, r.permHash);
    std::fflush(stdout);
  }
  pool->destroy(pool);
  return 0;
}
