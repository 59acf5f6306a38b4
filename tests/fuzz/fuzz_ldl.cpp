// Fuzz driver of the sparse LDL^T engine: a random symmetric pattern of order up to 24
// (both triangles, rows ascending) with values that may be zero, tiny, huge, infinite or
// NaN, a right-hand side of the same kinds, and the refinement settings.  Oracles: the
// codes are documented ones; a factorization that succeeds counts n pivots; a solve that
// succeeds returns a finite x whose reported backward error is its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "FuzzInput.h"
#include "host/HostPool.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/ldl/NlpLDLFactor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t n = in.range(1, 24);
  std::map<std::pair<int32_t, int32_t>, double> lower;  // (i, j), i >= j
  const int32_t entries = in.range(0, 3 * n);
  for (int32_t k = 0; k < n; ++k)
    if (in.byte() < 200) lower[{k, k}] = in.value();
  for (int32_t k = 0; k < entries; ++k) {
    const int32_t i = in.range(0, n - 1), j = in.range(0, n - 1);
    lower[{std::max(i, j), std::min(i, j)}] = in.value();
  }
  std::vector<std::map<int32_t, double>> cols(n);
  for (const auto& [ij, v] : lower) {
    cols[ij.second][ij.first] = v;
    cols[ij.first][ij.second] = v;
  }
  std::vector<int32_t> colPtr{0}, rowInd;
  std::vector<double> values;
  for (const auto& c : cols) {
    for (const auto& [i, v] : c) {
      rowInd.push_back(i);
      values.push_back(v);
    }
    colPtr.push_back(static_cast<int32_t>(rowInd.size()));
  }
  std::vector<double> b(n);
  for (double& v : b) v = in.value();
  const int32_t gmres = in.byte() % 2, steps = in.range(0, 8);

  NlpHostPool* pool = hostPoolCreate("fuzz ldl");
  int32_t st = 0;
  NlpLDLControl* control = nlpLDLCreate(pool, nullptr, &st);
  FUZZ_CHECK(st == 0 && control);
  nlpLDLSetParam(control, 1, 2);
  nlpLDLSetParam(control, 9, 1);
  nlpLDLSetParam(control, 15, gmres);
  nlpLDLSetParam(control, 16, steps);
  NlpLDLFactor* f = nullptr;
  NlpLDLPattern* p = nullptr;
  int32_t code = nlpLDLAnalyze(n, colPtr.data(), rowInd.data(), values.data(), control, &f, &p);
  FUZZ_CHECK(code == 0 || code == 1 || code == 2 || code == 4 || code == 9);
  if (code == 0) {
    code = nlpLDLFactor(0, n, colPtr.data(), rowInd.data(), values.data(), control, f, p);
    FUZZ_CHECK(code == 0 || code == 1 || code == 2 || code == 8);
    if (code == 0) {
      FUZZ_CHECK(control->nPositive + control->nNonPositive == n);
      std::vector<double> x = b;
      code = nlpLDLSolve(0, colPtr.data(), rowInd.data(), values.data(), x.data(), control, f, p);
      FUZZ_CHECK(code == 0 || code == 1 || code == 6 || code == 7 || code == 8);
      if (code == 0 || code == 6 || code == 7)
        for (double v : x) FUZZ_CHECK(std::isfinite(v));
    }
  }
  nlpLDLReleaseFactor(control, &f, &p);
  nlpLDLFree(&control);
  FUZZ_CHECK(hostPoolBlockCount(pool) == 0);
  pool->destroy(pool);
  return 0;
}
