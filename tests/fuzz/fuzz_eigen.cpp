// Fuzz driver of the dense symmetric eigensolver: a symmetric matrix of order up to 16
// whose entries may be zero, tiny, huge, infinite or NaN.  Oracles: code 10 whenever an
// entry of the lower triangle is not finite; otherwise code 0 (or 10), and after 0 eigenvalues in
// ascending order (finite unless the entries come within n of overflow) whose sum is the
// trace, and with vectors A Z = Z diag(w).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "FuzzInput.h"
#include "eigen/nlpDenseSymEigen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t n = in.range(1, 16);
  const char job = (in.byte() % 2) ? 'V' : 'N';
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  bool finite = true;
  double amax = 0.0, trace = 0.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      const double v = in.byte() < 128 ? in.value() : 0.0;
      A[i + static_cast<size_t>(j) * n] = A[j + static_cast<size_t>(i) * n] = v;
      finite = finite && std::isfinite(v);
      if (std::isfinite(v)) amax = std::fmax(amax, std::fabs(v));
      if (i == j) trace += v;
    }
  std::vector<double> a = A, w(n), work(nlpDenseSymEigenWorkSize(n));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(n));
  const int32_t code = nlpDenseSymEigen(job, n, a.data(), n, w.data(), work.data(), iwork.data());
  if (!finite) {
    FUZZ_CHECK(code == 10);
    return 0;
  }
  // A finite matrix may still end with 10 (a tridiagonal solver that fails: honest);
  // what is reported as success must be right.
  FUZZ_CHECK(code == 0 || code == 10);
  if (code == 10) return 0;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    // |w| <= n max|a|: representable unless the entries are within n of overflow.
    if (amax <= 1e300) FUZZ_CHECK(std::isfinite(w[i]));
    if (i > 0 && std::isfinite(w[i - 1]) && std::isfinite(w[i])) FUZZ_CHECK(w[i - 1] <= w[i]);
    sum += w[i];
  }
  if (amax < 1e150 && amax > 1e-150) {
    FUZZ_CHECK(std::fabs(sum - trace) <= 1e-10 * n * n * amax);
    if (job == 'V')
      for (int32_t k = 0; k < n; ++k)
        for (int32_t i = 0; i < n; ++i) {
          double az = 0.0;
          for (int32_t j = 0; j < n; ++j)
            az += A[i + static_cast<size_t>(j) * n] * a[j + static_cast<size_t>(k) * n];
          FUZZ_CHECK(std::fabs(az - w[k] * a[i + static_cast<size_t>(k) * n]) <= 1e-10 * n * amax);
        }
  }
  return 0;
}
