// tr_ops.h - small dense operators for the trust-region toolkit tests: a column-major
// matrix applied through the NlpOperation shape, with a call counter and an optional
// failure code.
#pragma once

#include <cstdint>
#include <vector>

struct NlpContext;

struct TestOp {
  int32_t n = 0;
  std::vector<double> A;  // n x n column-major
  int32_t calls = 0;
  int32_t failCode = 0;   // returned (after counting) when nonzero
  static int32_t apply(NlpContext*, void* data, const double* x, double* y) {
    auto* op = static_cast<TestOp*>(data);
    ++op->calls;
    if (op->failCode != 0) return op->failCode;
    for (int32_t i = 0; i < op->n; ++i) {
      double s = 0.0;
      for (int32_t j = 0; j < op->n; ++j) s += op->A[i + j * op->n] * x[j];
      y[i] = s;
    }
    return 0;
  }
  static TestOp identity(int32_t n) { return diag(std::vector<double>(n, 1.0)); }
  static TestOp diag(const std::vector<double>& d) {
    TestOp op;
    op.n = static_cast<int32_t>(d.size());
    op.A.assign(d.size() * d.size(), 0.0);
    for (int32_t i = 0; i < op.n; ++i) op.A[i + i * op.n] = d[i];
    return op;
  }
  static TestOp dense(int32_t n, const std::vector<double>& A) {
    TestOp op;
    op.n = n;
    op.A = A;
    return op;
  }
};
