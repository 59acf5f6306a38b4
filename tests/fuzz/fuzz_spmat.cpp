// Fuzz driver of the sparse-matrix operations: a matrix of up to 12 x 12 with any
// capacity (zero included) and a random pattern, against the dense product; the identity
// and the diagonal floor on whatever was created.  Oracles: A x and A' x equal the dense
// products; the identity and floor either refuse (20) or write a valid diagonal.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "host/HostPool.h"
#include "core/NlpContext.h"
#include "linalg/NlpSpMat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t rows = in.range(0, 12), cols = in.range(0, 12), cap = in.range(0, 40);
  NlpContext ctx{};
  ctx.pool = hostPoolCreate("fuzz spmat");
  int32_t err = 0;
  NlpSpMat A{};
  const int32_t rc = nlpSpMatCreate(&ctx, rows, cols, cap, &A, &err);
  FUZZ_CHECK(rc == 0);
  // Fill column by column, rows ascending, as many entries as the capacity holds.
  std::vector<double> D(static_cast<size_t>(rows) * cols, 0.0);
  int32_t k = 0;
  for (int32_t j = 0; j < cols; ++j) {
    A.colPtr[j] = k;
    for (int32_t i = 0; i < rows && k < A.nzMax; ++i)
      if (in.byte() < 64) {
        const double v = in.range(-64, 64) / 8.0;
        A.rowInd[k] = i;
        A.values[k++] = v;
        D[i + static_cast<size_t>(j) * rows] = v;
      }
  }
  A.colPtr[cols] = k;
  std::vector<double> x(cols), y(rows, -7.0), xt(rows), yt(cols, -7.0);
  for (double& v : x) v = in.range(-64, 64) / 8.0;
  for (double& v : xt) v = in.range(-64, 64) / 8.0;
  FUZZ_CHECK(nlpSpMatMultiply(&ctx, &A, x.data(), y.data()) == 0);
  FUZZ_CHECK(nlpSpMatMultiplyTransposed(&ctx, &A, xt.data(), yt.data()) == 0);
  for (int32_t i = 0; i < rows; ++i) {
    double s = 0.0;
    for (int32_t j = 0; j < cols; ++j) s += D[i + static_cast<size_t>(j) * rows] * x[j];
    FUZZ_CHECK(y[i] == s);  // exact: eighths times eighths, few terms
  }
  for (int32_t j = 0; j < cols; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < rows; ++i) s += D[i + static_cast<size_t>(j) * rows] * xt[i];
    FUZZ_CHECK(yt[j] == s);
  }
  NlpSpMat B{};
  FUZZ_CHECK(nlpSpMatCreate(&ctx, rows, cols, cap, &B, &err) == 0);
  const int32_t id = nlpSpMatSetIdentity(&ctx, &B);
  FUZZ_CHECK(id == 0 || id == 20);
  if (id == 0)
    for (int32_t j = 0; j < cols; ++j) FUZZ_CHECK(B.colPtr[j] == j && B.rowInd[j] == j);
  if (rows == cols) {
    const int32_t fl = nlpSpMatDiagFloor(&ctx, &A, &B, 0.5);
    FUZZ_CHECK(fl == 0 || fl == 20);
    if (fl == 0)
      for (int32_t j = 0; j < cols; ++j) FUZZ_CHECK(B.values[j] >= 0.5);
  }
  nlpSpMatFree(&ctx, &A);
  nlpSpMatFree(&ctx, &B);
  FUZZ_CHECK(err == 0);
  FUZZ_CHECK(hostPoolBlockCount(ctx.pool) == 0);
  ctx.pool->destroy(ctx.pool);
  return 0;
}
