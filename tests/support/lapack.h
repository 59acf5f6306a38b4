// lapack.h - the LAPACK routines the tests and benchmarks use as independent
// oracles, declared once (hidden length arguments after the others, as
// gfortran-built LAPACK expects), and small oracle helpers over them.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
// Every argument goes by pointer, scalars too, because Fortran passes by reference. The solution
// comes back in b, so ldb must cover max(m, n) rows, not just the m rows of the right-hand side.
// No character arguments here, hence no trailing lengths.
void dgelsd_(const int32_t* m, const int32_t* n, const int32_t* nrhs, double* a,
             const int32_t* lda, double* b, const int32_t* ldb, double* s, const double* rcond,
             int32_t* rank, double* work, const int32_t* lwork, int32_t* iwork, int32_t* info);
void dgeqrf_(const int32_t* m, const int32_t* n, double* a, const int32_t* lda, double* tau,
             double* work, const int32_t* lwork, int32_t* info);
// Works by reverse communication: the caller sets kase to 0, then calls repeatedly, applying the
// matrix or its transpose to x as kase asks, until kase returns to 0. isave carries the state
// between calls and must be left alone.
void dlacn2_(const int32_t* n, double* v, double* x, int32_t* isgn, double* est, int32_t* kase,
             int32_t* isave);
// The index i counts from 1, as in Fortran, so the first root is i = 1.
void dlaed4_(const int32_t* n, const int32_t* i, const double* d, const double* z, double* delta,
             const double* rho, double* dlam, int32_t* info);
// orgati is a Fortran LOGICAL, passed here as a 32-bit integer.
void dlaed6_(const int32_t* kniter, const int32_t* orgati, const double* rho, const double* d,
             const double* z, const double* finit, double* tau, int32_t* info);
void dlarf_(const char* side, const int32_t* m, const int32_t* n, const double* v,
            const int32_t* incv, const double* tau, double* c, const int32_t* ldc, double* work,
            size_t l1);
// Four character arguments, so four lengths follow ldwork, in the same order as the characters.
void dlarfb_(const char* side, const char* trans, const char* direct, const char* storev,
             const int32_t* m, const int32_t* n, const int32_t* k, const double* v,
             const int32_t* ldv, const double* t, const int32_t* ldt, double* c,
             const int32_t* ldc, double* work, const int32_t* ldwork, size_t l1, size_t l2,
             size_t l3, size_t l4);
// Overwrites both inputs: alpha becomes the remaining entry of the reflected vector and x the tail
// of the reflector, whose leading 1 is not stored.
void dlarfg_(const int32_t* n, double* alpha, double* x, const int32_t* incx, double* tau);
void dlarft_(const char* direct, const char* storev, const int32_t* n, const int32_t* k,
             const double* v, const int32_t* ldv, const double* tau, double* t,
             const int32_t* ldt, size_t l1, size_t l2);
// Takes a and tau as dgeqrf_ left them and overwrites a with the explicit Q, so R must be copied
// out first.
void dorgqr_(const int32_t* m, const int32_t* n, const int32_t* k, double* a, const int32_t* lda,
             const double* tau, double* work, const int32_t* lwork, int32_t* info);
void dormqr_(const char* side, const char* trans, const int32_t* m, const int32_t* n,
             const int32_t* k, const double* a, const int32_t* lda, const double* tau, double* c,
             const int32_t* ldc, double* work, const int32_t* lwork, int32_t* info, size_t l1,
             size_t l2);
void dpotrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
// Expects the factor from dpotrf_ with the same uplo, not the original matrix.
void dpotri_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* info,
             size_t luplo);
void dstedc_(const char* compz, const int32_t* n, double* d, double* e, double* z,
             const int32_t* ldz, double* work, const int32_t* lwork, int32_t* iwork,
             const int32_t* liwork, int32_t* info, size_t l1);
void dsteqr_(const char* compz, const int32_t* n, double* d, double* e, double* z,
             const int32_t* ldz, double* work, int32_t* info, size_t l1);
void dsterf_(const int32_t* n, double* d, double* e, int32_t* info);
void dstev_(const char* jobz, const int32_t* n, double* d, double* e, double* z,
            const int32_t* ldz, double* work, int32_t* info, size_t l1);
void dsyev_(const char* jobz, const char* uplo, const int32_t* n, double* a, const int32_t* lda,
            double* w, double* work, const int32_t* lwork, int32_t* info, size_t l1, size_t l2);
void dsyevd_(const char* jobz, const char* uplo, const int32_t* n, double* a, const int32_t* lda,
             double* w, double* work, const int32_t* lwork, int32_t* iwork,
             const int32_t* liwork, int32_t* info, size_t l1, size_t l2);
void dsygv_(const int32_t* itype, const char* jobz, const char* uplo, const int32_t* n, double* a,
            const int32_t* lda, double* b, const int32_t* ldb, double* w, double* work,
            const int32_t* lwork, int32_t* info, size_t l1, size_t l2);
void dsysv_(const char* uplo, const int32_t* n, const int32_t* nrhs, double* a,
            const int32_t* lda, int32_t* ipiv, double* b, const int32_t* ldb, double* work,
            const int32_t* lwork, int32_t* info, size_t luplo);
void dsytrd_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, double* d,
             double* e, double* tau, double* work, const int32_t* lwork, int32_t* info,
             size_t l1);
void dsytrf_(const char* uplo, const int32_t* n, double* a, const int32_t* lda, int32_t* ipiv,
             double* work, const int32_t* lwork, int32_t* info, size_t luplo);
// Reads a and ipiv exactly as dsytrf_ wrote them. Pivots remapped by oracleSytrf below no longer
// fit this call.
void dsytrs_(const char* uplo, const int32_t* n, const int32_t* nrhs, const double* a,
             const int32_t* lda, const int32_t* ipiv, double* b, const int32_t* ldb,
             int32_t* info, size_t luplo);
}

#include <vector>

// Eigenvalues of the dense symmetric n x n matrix A (column-major, full).
inline std::vector<double> oracleEigenvalues(std::vector<double> A, int32_t n) {
  std::vector<double> w(n);
  // lwork = -1 makes the first call a size query: it only writes the best workspace length to q,
  // as a double, and leaves A intact for the real call.
  int32_t lwork = -1, info = 0;
  double q = 0;
  dsyev_("N", "L", &n, A.data(), &n, w.data(), &q, &lwork, &info, 1, 1);
  lwork = static_cast<int32_t>(q);
  std::vector<double> work(lwork);
  // "N" asks for eigenvalues only, which arrive in w in ascending order. "L" means only the lower
  // triangle is read. A is destroyed, which is why it is taken by value.
  dsyev_("N", "L", &n, A.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

// The minimum-norm least-squares solution of min ||A w - b|| for the column-major
// rows x cols matrix A (LAPACK dgelsd); empty when LAPACK reports a failure.
inline std::vector<double> oracleLeastSquares(int32_t rows, int32_t cols, std::vector<double> A,
                                              const std::vector<double>& b) {
  // B serves as right-hand side on entry and solution on exit, so it needs the larger dimension.
  // For rows = 2, cols = 5, ldb is 5 and three zeros pad b.
  const int32_t one = 1, ldb = rows > cols ? rows : cols;
  std::vector<double> B(ldb, 0.0), S(rows < cols ? rows : cols);
  for (int32_t i = 0; i < rows; ++i) B[i] = b[i];
  // A negative rcond makes LAPACK use machine precision as the cutoff below which singular values
  // count as zero when finding the rank.
  const double rcond = -1.0;
  int32_t rank = 0, info = 0, lwork = -1, iw = 0;
  double q = 0;
  dgelsd_(&rows, &cols, &one, A.data(), &rows, B.data(), &ldb, S.data(), &rcond, &rank, &q,
          &lwork, &iw, &info);
  lwork = static_cast<int32_t>(q);
  std::vector<double> work(lwork > 1 ? lwork : 1);
  // The query also reports the integer workspace length in iw. A value of 0 or 1 falls back to 64
  // * ldb, for example 320 when ldb is 5.
  std::vector<int32_t> iwork(iw > 1 ? iw : 64 * ldb);
  dgelsd_(&rows, &cols, &one, A.data(), &rows, B.data(), &ldb, S.data(), &rcond, &rank,
          work.data(), &lwork, iwork.data(), &info);
  if (info != 0) return {};
  // Only the first cols entries are the solution; with rows = 5 and cols = 2 the other three hold
  // residual information and are dropped.
  B.resize(cols);
  return B;
}

// LAPACK dsytrf('L') of A (overwritten), with pivots converted to the 0-based
// marks of nlpBK.h (1x1: p; 2x2: -p in both entries).
inline std::vector<int32_t> oracleSytrf(std::vector<double>& A, int32_t n) {
  std::vector<int32_t> ipiv(n);
  int32_t lwork = -1, info = 0;
  double q = 0;
  dsytrf_("L", &n, A.data(), &n, ipiv.data(), &q, &lwork, &info, 1);
  lwork = static_cast<int32_t>(q);
  std::vector<double> work(lwork > 0 ? lwork : 1);
  // A is a reference, so the caller receives L and D in its lower triangle; the strict upper
  // triangle keeps its old values.
  dsytrf_("L", &n, A.data(), &n, ipiv.data(), work.data(), &lwork, &info, 1);
  // LAPACK counts from 1 and marks a 2x2 block by a negative pivot in both entries. So 3 becomes
  // 2, and -3 becomes -2. With "L" the row swapped in a 2x2 block is at least the second, so
  // LAPACK's value is -2 or lower and the result stays negative; a mark of 0 is therefore always a
  // 1x1 pivot.
  for (auto& p : ipiv) p = p > 0 ? p - 1 : -((-p) - 1);
  return ipiv;
}

// x := A^-1 b for the symmetric n x n column-major A (LAPACK dsysv).
inline std::vector<double> lapackSymSolve(int32_t n, std::vector<double> A,
                                          std::vector<double> b) {
  std::vector<int32_t> ipiv(n > 0 ? n : 1);
  // A fixed workspace of 64 doubles per row replaces the size query. lda stays at least 1 because
  // LAPACK rejects 0 even for an empty system.
  const int32_t one = 1, lda = n > 0 ? n : 1, lwork = 64 * lda;
  std::vector<double> work(lwork);
  int32_t info = -1;
  dsysv_("L", &n, &one, A.data(), &lda, ipiv.data(), b.data(), &lda, work.data(), &lwork, &info,
         1);
  // dsysv_ overwrites b with x, so b is the answer. A nonzero info, such as an exactly singular D,
  // gives an empty vector; n = 0 with an empty b gives one too.
  return info == 0 ? b : std::vector<double>();
}
