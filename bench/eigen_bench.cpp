// eigen_bench.cpp - the dense symmetric eigensolver against LAPACK dsyevd
// (eigenvalues and vectors) and dsyev (eigenvalues only) on the same BLAS, one
// thread.  For n = 200, 500, 1000, 2000, 3000 and two matrix kinds (random
// symmetric; clustered spectrum Q diag(lambda) Q'), prints the time ratios and
// the accuracy: max eigenvalue error relative to ||A|| (against dsyevd),
// residual ||A Z - Z L|| / ||A|| and orthogonality ||Z'Z - I|| (1-norms),
// errors in units of n*eps.  Times are thread CPU seconds, the best of
// alternating runs.
//
// Usage: eigen_bench [n ...]   (default: the five orders above)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "eigen/nlpDenseSymEigen.h"
#include "core/nlp_blas.h"
#include "tests/support/lapack.h"

// Looked up weakly, so that the benchmark also links with a reference BLAS
// (which is single-threaded anyway).
extern "C" void openblas_set_num_threads(int n) __attribute__((weak));

namespace {

using Vec = std::vector<double>;
constexpr double kEps = 2.220446049250313e-16;

// CPU time of the calling thread: with one BLAS thread all the work runs
// here, and the reading does not count time spent waiting for a processor on
// a busy machine.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

Vec randomSymmetric(int32_t n, std::mt19937_64& gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec a(static_cast<size_t>(n) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) a[i + static_cast<size_t>(j) * n] = a[j + static_cast<size_t>(i) * n] = u(gen);
  return a;
}

// Q diag(lambda) Q' with lambda in ten tight clusters (spread 1e-10) and Q a
// random orthogonal matrix.
Vec clustered(int32_t n, std::mt19937_64& gen) {
  std::normal_distribution<double> g(0.0, 1.0);
  Vec q(static_cast<size_t>(n) * n);
  for (double& x : q) x = g(gen);
  Vec tau(n);
  int32_t lwork = -1, info = 0;
  double wq = 0;
  dgeqrf_(&n, &n, q.data(), &n, tau.data(), &wq, &lwork, &info);
  lwork = static_cast<int32_t>(wq);
  Vec work(lwork);
  dgeqrf_(&n, &n, q.data(), &n, tau.data(), work.data(), &lwork, &info);
  dorgqr_(&n, &n, &n, q.data(), &n, tau.data(), work.data(), &lwork, &info);
  Vec lam(n);
  for (int32_t i = 0; i < n; ++i) lam[i] = static_cast<double>(i % 10) + 1e-10 * (i / 10);
  Vec ql(q);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i) ql[i + static_cast<size_t>(j) * n] *= lam[j];
  Vec a(static_cast<size_t>(n) * n);
  nlpBlasDgemm('N', 'T', n, n, n, 1.0, ql.data(), n, q.data(), n, 0.0, a.data(), n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) a[j + static_cast<size_t>(i) * n] = a[i + static_cast<size_t>(j) * n];
  return a;
}

double norm1(int32_t m, int32_t n, const double* a, int32_t lda) {
  double r = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0.0;
    for (int32_t i = 0; i < m; ++i) s += std::fabs(a[i + static_cast<size_t>(j) * lda]);
    r = std::fmax(r, s);
  }
  return r;
}

struct Run {
  double seconds;
  Vec w, z;
};

Run ours(char job, int32_t n, const Vec& A) {
  Vec a(A), work(nlpDenseSymEigenWorkSize(n));
  std::vector<int32_t> iwork(nlpDenseSymEigenIWorkSize(n));
  Run r;
  r.w.resize(n);
  const double t0 = now();
  const int32_t rc = nlpDenseSymEigen(job, n, a.data(), n, r.w.data(), work.data(), iwork.data());
  r.seconds = now() - t0;
  if (rc != 0) std::printf("  solver failed: %d\n", rc);
  if (job == 'V') r.z.swap(a);
  return r;
}

Run lapack(char job, int32_t n, const Vec& A) {
  Vec a(A);
  Run r;
  r.w.resize(n);
  int32_t info = 0, lwork = -1, liwork = -1, qi = 0;
  double q = 0;
  if (job == 'V') {
    dsyevd_("V", "L", &n, a.data(), &n, r.w.data(), &q, &lwork, &qi, &liwork, &info, 1, 1);
    lwork = static_cast<int32_t>(q);
    liwork = qi;
    Vec work(lwork);
    std::vector<int32_t> iwork(liwork);
    const double t0 = now();
    dsyevd_("V", "L", &n, a.data(), &n, r.w.data(), work.data(), &lwork, iwork.data(), &liwork,
            &info, 1, 1);
    r.seconds = now() - t0;
    r.z.swap(a);
  } else {
    dsyev_("N", "L", &n, a.data(), &n, r.w.data(), &q, &lwork, &info, 1, 1);
    lwork = static_cast<int32_t>(q);
    Vec work(lwork);
    const double t0 = now();
    dsyev_("N", "L", &n, a.data(), &n, r.w.data(), work.data(), &lwork, &info, 1, 1);
    r.seconds = now() - t0;
  }
  return r;
}

// Best times of `reps` alternating runs of two solvers (the results of the
// last runs kept), so that both see the same state of the machine.
template <class F, class G>
void bestPair(int reps, F f, G g, Run& a, Run& b) {
  a = f();
  b = g();
  for (int i = 1; i < reps; ++i) {
    const Run s = f();
    const Run t = g();
    a.seconds = std::fmin(a.seconds, s.seconds);
    b.seconds = std::fmin(b.seconds, t.seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (openblas_set_num_threads != nullptr) openblas_set_num_threads(1);
  std::vector<int32_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {200, 500, 1000, 2000, 3000};
  std::printf("dense symmetric eigensolver vs LAPACK (one thread); errors in units of n*eps\n");
  std::printf("%-9s %5s | %9s %9s %6s | %9s %9s %6s | %8s %8s %8s %8s\n", "matrix", "n",
              "N ours", "dsyev", "ratio", "V ours", "dsyevd", "ratio", "valErrN", "valErrV",
              "resid", "orth");
  std::mt19937_64 gen(20261217);
  for (int32_t n : sizes) {
    for (int kind = 0; kind < 2; ++kind) {
      const Vec A = kind == 0 ? randomSymmetric(n, gen) : clustered(n, gen);
      const int reps = n <= 1000 ? 7 : (n <= 2000 ? 5 : 3);
      Run oN, lN, oV, lV;
      bestPair(reps, [&] { return ours('N', n, A); }, [&] { return lapack('N', n, A); }, oN, lN);
      bestPair(reps, [&] { return ours('V', n, A); }, [&] { return lapack('V', n, A); }, oV, lV);
      const double anorm = norm1(n, n, A.data(), n);
      double errN = 0.0, errV = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        errN = std::fmax(errN, std::fabs(oN.w[i] - lV.w[i]));
        errV = std::fmax(errV, std::fabs(oV.w[i] - lV.w[i]));
      }
      // R = A Z - Z L; O = Z'Z - I.
      Vec R(static_cast<size_t>(n) * n), O(static_cast<size_t>(n) * n);
      nlpBlasDgemm('N', 'N', n, n, n, 1.0, A.data(), n, oV.z.data(), n, 0.0, R.data(), n);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) R[i + static_cast<size_t>(j) * n] -= oV.w[j] * oV.z[i + static_cast<size_t>(j) * n];
      nlpBlasDgemm('T', 'N', n, n, n, 1.0, oV.z.data(), n, oV.z.data(), n, 0.0, O.data(), n);
      for (int32_t i = 0; i < n; ++i) O[i + static_cast<size_t>(i) * n] -= 1.0;
      const double unit = n * kEps;
      std::printf("%-9s %5d | %9.4f %9.4f %6.3f | %9.4f %9.4f %6.3f | %8.3f %8.3f %8.3f %8.3f\n",
                  kind == 0 ? "random" : "clustered", n, oN.seconds, lN.seconds,
                  oN.seconds / lN.seconds, oV.seconds, lV.seconds, oV.seconds / lV.seconds,
                  errN / anorm / unit, errV / anorm / unit, norm1(n, n, R.data(), n) / anorm / unit,
                  norm1(n, n, O.data(), n) / unit);
      std::fflush(stdout);
    }
  }
  return 0;
}
