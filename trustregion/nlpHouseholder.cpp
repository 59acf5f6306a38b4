// nlpHouseholder.cpp - Householder tridiagonalisation and Householder QR of small dense
// blocks (Golub and Van Loan, algorithms 5.1.1, 8.3.1 and 5.2.1).
//
// A reflector P = I - beta v v' with v_1 = 1 maps x to ||x|| e_1.  For x whose tail is
// negligible (x_2..'x_2.. < 2^-256) it is the identity (beta 0) when x_1 >= 0 and the sign
// flip of the first entry (beta 2) when x_1 < 0.
#include <cmath>

#include "core/nlp_blas.h"
#include "linalg/nlpVec.h"
#include "trustregion/nlpSmallEigen.h"

namespace {

const double kTiny = 8.636168555094445e-78;  // 2^-256

// Reflector of x (m entries): v (m, v_1 = 1) and beta; returns ||x||_2.
double house(int32_t m, const double* x, double* v, double* beta) {
  const double x1 = x[0];
  double sigma = 0.0;
  for (int32_t i = 1; i < m; ++i) sigma += x[i] * x[i];
  v[0] = 1.0;
  if (sigma < kTiny) {
    for (int32_t i = 1; i < m; ++i) v[i] = 0.0;
    *beta = x1 >= 0.0 ? 0.0 : 2.0;
    return std::sqrt(x1 * x1 + sigma);
  }
  const double mu = std::sqrt(x1 * x1 + sigma);
  const double v1 = x1 <= 0.0 ? x1 - mu : -sigma / (x1 + mu);
  *beta = 2.0 * v1 * v1 / (sigma + v1 * v1);
  for (int32_t i = 1; i < m; ++i) v[i] = x[i] / v1;
  return mu;
}

}  // namespace

void nlpHouseholderTridiag(NlpContext* /*ctx*/, int32_t n, double* Q, double* A, double* work) {
  if (n <= 0) return;
  const int64_t ld = n;
  for (int64_t i = 0; i < ld * ld; ++i) Q[i] = 0.0;
  for (int64_t i = 0; i < ld; ++i) Q[i + i * ld] = 1.0;
  double* v = work;      // [n] reflector
  double* p = work + n;  // [n] products
  for (int32_t k = 0; k + 2 < n; ++k) {
    const int32_t m = n - k - 1;  // length of the column below the diagonal
    double* col = A + (k + 1) + k * ld;
    double beta = 0.0;
    const double xnorm = house(m, col, v, &beta);
    // Q(:, k+1:) := Q(:, k+1:) - beta (Q(:, k+1:) v) v'
    double* Qk = Q + (k + 1) * ld;
    if (beta != 0.0) {
      nlpBlasDgemv('N', n, m, 1.0, Qk, n, v, 1, 0.0, p, 1);
      const int32_t one = 1;
      const double mb = -beta;
      dger_(&n, &m, &mb, p, &one, v, &one, Qk, &n);
      // Trailing block: p := beta A22 v; w := p - (beta p'v / 2) v; A22 -= v w' + w v'.
      double* A22 = A + (k + 1) + (k + 1) * ld;
      nlpDenseSymMulVec(m, beta, A22, n, v, 0.0, p);
      const double a = -0.5 * beta * nlpBlasDot(m, p, 1, v, 1);
      nlpBlasAxpy(m, a, v, 1, p, 1);
      nlpBlasDsyr2('L', m, -1.0, v, 1, p, 1, A22, n);
    }
    A[(k + 1) + k * ld] = xnorm;
    A[k + (k + 1) * ld] = xnorm;
  }
}

void nlpHouseholderQR(NlpContext* /*ctx*/, int32_t m, int32_t k, double* A, double* work) {
  const int64_t ld = m;
  double* v = work;
  for (int32_t j = 0; j < k && j < m; ++j) {
    const int32_t len = m - j;
    double* col = A + j + j * ld;
    double beta = 0.0;
    house(len, col, v, &beta);
    // A(j:, j:) := (I - beta v v') A(j:, j:), one column at a time.
    if (beta != 0.0) {
      for (int32_t c = j; c < k; ++c) {
        double* ac = A + j + c * ld;
        const double t = beta * nlpBlasDot(len, v, 1, ac, 1);
        nlpBlasAxpy(len, -t, v, 1, ac, 1);
      }
    }
    for (int32_t i = 1; i < len; ++i) col[i] = v[i];
  }
}
