// Compact WY kernels and the blocked back-transformation against LAPACK
// dlarft, dlarfb, dgeqrf and dormqr.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpDenseApplyReflectorsBlocked.h"
#include "eigen/nlpDenseBlockReflector.h"
#include "eigen/nlpDenseReflector.h"
#include "eigen/EigenFixture.h"

using eigtest::randomVec;

namespace {


// Reflectors of a QR factorization of a random m x k matrix (dgeqrf): V in
// the strict lower part, junk on and above the diagonal, and tau.
void makeReflectors(int32_t m, int32_t k, std::vector<double>& V, std::vector<double>& tau,
                    uint32_t seed) {
  V = randomVec(static_cast<size_t>(m) * k, seed);
  tau.assign(k, 0.0);
  int32_t lwork = std::max(1, k) * 64, info = 0;
  std::vector<double> work(lwork);
  dgeqrf_(&m, &k, V.data(), &m, tau.data(), work.data(), &lwork, &info);
  // The unit diagonal of V is implied, not stored. A kernel that multiplied by the stored entry
  // instead of 1 would be off by a factor of 1234.5, far outside any tolerance below.
  for (int32_t j = 0; j < k; ++j) V[j + static_cast<size_t>(j) * m] = 1234.5;  // never read
}

// Runs over the whole buffers, so where the leading dimension exceeds m the padding rows count too
// and a stray write there shows as a difference. The length comes from a; b must be at least as
// long.
double maxDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double r = 0.0;
  for (size_t i = 0; i < a.size(); ++i) r = std::max(r, std::fabs(a[i] - b[i]));
  return r;
}

}  // namespace

TEST(ReflectorT, AgreesWithDlarftForEverySplit) {
  for (int32_t k : {1, 2, 3, 4, 5, 12, 33, 64, 96}) {
    // With 17 extra rows even the last reflector has a nonempty tail: k = 1 gives 18 rows, 17 of
    // them below the diagonal.
    const int32_t m = k + 17;
    std::vector<double> V, tau;
    makeReflectors(m, k, V, tau, 10 + k);
    // Only tau marks this reflector as the identity; its column of V keeps its nonzero entries, so
    // the kernel has to take the case from tau.
    if (k >= 3) tau[2] = 0.0;  // a reflector that is the identity
    std::vector<double> T(static_cast<size_t>(k) * k, 0.0), Tref(T);
    nlpDenseReflectorT(m, k, V.data(), m, tau.data(), T.data(), k);
    // "F", "C" means H = H1 H2 ... Hk = I - V T V' with the vectors stored in columns, which makes
    // T upper triangular. The two trailing 1s are the Fortran string lengths.
    dlarft_("F", "C", &m, &k, V.data(), &m, tau.data(), Tref.data(), &k, 1, 1);
    for (int32_t j = 0; j < k; ++j)
      for (int32_t i = 0; i <= j; ++i)
        EXPECT_NEAR(T[i + j * k], Tref[i + j * k], 1e-13) << "k=" << k << " (" << i << "," << j << ")";
    if (k >= 3) {
      // Column j of T above the diagonal is -tau[j] times a product with the earlier columns, so
      // tau[2] = 0 makes these entries exactly zero and no tolerance is needed.
      EXPECT_EQ(T[0 + 2 * k], 0.0);
      EXPECT_EQ(T[1 + 2 * k], 0.0);
    }
  }
}

TEST(QRRecursive, AgreesWithDgeqrfAndItsT) {
  for (int32_t n : {1, 2, 3, 4, 5, 12, 33, 64}) {
    // Two padding rows per column, e.g. n = 1 gives m = 10 and lda = 12. The reference copy is
    // packed with leading dimension m, so the two are indexed differently.
    const int32_t m = n + 9, lda = m + 2;
    std::vector<double> A0 = randomVec(static_cast<size_t>(lda) * n, 40 + n);
    std::vector<double> A = A0, ref(static_cast<size_t>(m) * n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < m; ++i) ref[i + j * m] = A0[i + j * lda];
    std::vector<double> T(static_cast<size_t>(n) * n, 0.0), work(static_cast<size_t>(n) * n);
    // One call leaves R on and above the diagonal of A, the reflector tails below it, and the
    // triangular factor in T. No separate tau comes back.
    nlpDenseQRRecursive(m, n, A.data(), lda, T.data(), n, work.data());
    std::vector<double> tau(n);
    int32_t lwork = 64 * n, info = 0;
    std::vector<double> w(lwork);
    dgeqrf_(&m, &n, ref.data(), &m, tau.data(), w.data(), &lwork, &info);
    // Entry-by-entry comparison works only because both routines choose the same sign for each
    // diagonal entry of R; a QR factorization is otherwise unique only up to those signs.
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < m; ++i)
        EXPECT_NEAR(A[i + j * lda], ref[i + j * m], 1e-12) << "n=" << n << " (" << i << "," << j << ")";
      // The diagonal of T is tau itself, which is how the scalar factors are recovered.
      EXPECT_NEAR(T[j + j * n], tau[j], 1e-13);
      // Padding rows must come back bit for bit.
      for (int32_t i = m; i < lda; ++i) EXPECT_EQ(A[i + j * lda], A0[i + j * lda]);
    }
    // Built from LAPACK's own factors, so this reference is independent of the A and T under test.
    // Only the strict upper triangle remains to compare, the diagonal having been checked against
    // tau.
    std::vector<double> Tref(static_cast<size_t>(n) * n, 0.0);
    dlarft_("F", "C", &m, &n, ref.data(), &m, tau.data(), Tref.data(), &n, 1, 1);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < j; ++i) EXPECT_NEAR(T[i + j * n], Tref[i + j * n], 1e-12);
  }
}

TEST(QRRecursive, ZeroBelowDiagonalGivesIdentityReflectors) {
  const int32_t m = 8, n = 6;
  std::vector<double> A(static_cast<size_t>(m) * n, 0.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) A[i + j * m] = 1.0 + i + 10.0 * j;
  const std::vector<double> before = A;
  // T starts at 5.0 so that the zeros expected below must have been written, not merely left in
  // place.
  std::vector<double> T(static_cast<size_t>(n) * n, 5.0), work(static_cast<size_t>(n) * n);
  nlpDenseQRRecursive(m, n, A.data(), m, T.data(), n, work.data());
  // Nothing has to be eliminated, so tau = 0 and H = I; even the signs on the diagonal of R must
  // stay as they were.
  EXPECT_EQ(A, before);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) EXPECT_EQ(T[i + j * n], 0.0);
}

TEST(ApplyBlockReflector, AgreesWithDlarfbAllSidesAndLayouts) {
  struct Case {
    char side, trans;
    int32_t m, n, k;
  } cases[] = {{'L', 'N', 40, 7, 12}, {'L', 'T', 40, 7, 12}, {'R', 'N', 9, 30, 5},
               {'R', 'T', 9, 30, 5},  {'L', 'N', 12, 4999, 3}, {'L', 'T', 12, 5000, 3},
               {'L', 'N', 12, 5000, 3}, {'L', 'T', 10, 6, 1}};
  for (const Case& c : cases) {
    // Order of the reflectors, and so the row count of V: m when H acts from the left, n from the
    // right.
    const int32_t mv = c.side == 'L' ? c.m : c.n;
    std::vector<double> V, tau;
    makeReflectors(mv, c.k, V, tau, 77 + c.n);
    std::vector<double> T(static_cast<size_t>(c.k) * c.k, 0.0);
    nlpDenseReflectorT(mv, c.k, V.data(), mv, tau.data(), T.data(), c.k);
    // One padding row per column, present in both C and ref and so covered by maxDiff.
    const int32_t ldc = c.m + 1;
    std::vector<double> C = randomVec(static_cast<size_t>(ldc) * c.n, 5), ref = C;
    std::vector<double> work(static_cast<size_t>(c.k) * std::max(c.m, c.n));
    nlpDenseApplyBlockReflector(c.side, c.trans, c.m, c.n, c.k, V.data(), mv, T.data(), c.k,
                                C.data(), ldc, work.data());
    std::vector<double> Vl = V;  // dlarfb reads the unit diagonal as implicit too
    int32_t ldw = std::max(c.m, c.n);
    std::vector<double> w2(static_cast<size_t>(ldw) * c.k);
    // The reference takes the same T as the kernel, so a difference here comes from applying the
    // block, not from forming T.
    dlarfb_(&c.side, &c.trans, "F", "C", &c.m, &c.n, &c.k, Vl.data(), &mv, T.data(), &c.k,
            ref.data(), &ldc, w2.data(), &ldw, 1, 1, 1, 1);
    EXPECT_LT(maxDiff(C, ref), 1e-13) << c.side << c.trans << " n=" << c.n;
    if (c.k == 1) {
      // One reflector: the same as the single-reflector kernel.
      std::vector<double> D = ref;
      // The single-reflector kernel is given an explicit vector, so the leading 1 is written out
      // here in place of the 1234.5 stored in V. A single H is symmetric, hence no trans argument
      // and the same result for 'N' and 'T'.
      std::vector<double> v(mv);
      v[0] = 1.0;
      for (int32_t i = 1; i < mv; ++i) v[i] = V[i];
      // The same seed and size reproduce the starting C of this case.
      std::vector<double> C2 = randomVec(static_cast<size_t>(ldc) * c.n, 5);
      nlpDenseApplyReflector(c.side, c.m, c.n, v.data(), 1, tau[0], C2.data(), ldc, work.data());
      EXPECT_LT(maxDiff(C2, ref), 1e-13);
    }
  }
}

TEST(ApplyBlockReflector, TrailingZeroRowsOfVAreSkipped) {
  // Reflectors whose last rows are zero: only the leading rows (columns) of C
  // change, and the result is that of the full product.
  for (char side : {'L', 'R'}) {
    for (char trans : {'N', 'T'}) {
      const int32_t k = 6, mv = 30, m = side == 'L' ? mv : 7, n = side == 'L' ? 9 : mv;
      std::vector<double> V, tau;
      // The factorization has 18 rows, while the reflectors act on 30; the last 12 rows of Vz stay
      // zero.
      makeReflectors(18, k, V, tau, 33);
      std::vector<double> Vz(static_cast<size_t>(mv) * k, 0.0);
      for (int32_t j = 0; j < k; ++j)
        for (int32_t i = 0; i < 18; ++i) Vz[i + static_cast<size_t>(j) * mv] = V[i + static_cast<size_t>(j) * 18];
      std::vector<double> T(static_cast<size_t>(k) * k, 0.0), work(static_cast<size_t>(k) * mv);
      // The tau values stay valid for the longer vectors, since zero entries add nothing to v'v.
      nlpDenseReflectorT(mv, k, Vz.data(), mv, tau.data(), T.data(), k);
      std::vector<double> C = randomVec(static_cast<size_t>(m) * n, 8), ref = C;
      nlpDenseApplyBlockReflector(side, trans, m, n, k, Vz.data(), mv, T.data(), k, C.data(), m,
                                  work.data());
      int32_t ldw = std::max(m, n);
      std::vector<double> w2(static_cast<size_t>(ldw) * k);
      dlarfb_(&side, &trans, "F", "C", &m, &n, &k, Vz.data(), &mv, T.data(), &k, ref.data(), &m,
              w2.data(), &ldw, 1, 1, 1, 1);
      EXPECT_LT(maxDiff(C, ref), 1e-13) << side << trans;
    }
  }
}

TEST(ApplyBlockReflector, ZeroTargetIsUntouched) {
  const int32_t m = 10, n = 4, k = 3;
  std::vector<double> V, tau;
  makeReflectors(m, k, V, tau, 3);
  // The workspace is zeroed so that any nonzero product stored in it would be visible afterwards.
  std::vector<double> T(9, 0.0), work(64, 0.0);
  nlpDenseReflectorT(m, k, V.data(), m, tau.data(), T.data(), k);
  std::vector<double> C(static_cast<size_t>(m) * n, 0.0);
  nlpDenseApplyBlockReflector('L', 'N', m, n, k, V.data(), m, T.data(), k, C.data(), m, work.data());
  for (double x : C) EXPECT_EQ(x, 0.0);
  for (double x : work) EXPECT_EQ(x, 0.0);  // no product was formed
}

TEST(ApplyReflectorsBlocked, AgreesWithDormqrOnBothPaths) {
  struct Case {
    char side, trans;
    int32_t m, n, k;
  } cases[] = {{'L', 'N', 80, 9, 63},  {'L', 'T', 80, 9, 64},   {'L', 'N', 150, 7, 130},
               {'R', 'N', 6, 70, 65},  {'R', 'T', 6, 70, 40},   {'L', 'T', 520, 5, 512},
               {'L', 'N', 520, 5, 511}, {'R', 'T', 5, 140, 130}};
  for (const Case& c : cases) {
    const int32_t nq = c.side == 'L' ? c.m : c.n;
    std::vector<double> A, tau;
    makeReflectors(nq, c.k, A, tau, 900 + c.k);
    const std::vector<double> A0 = A;
    const int32_t ldc = c.m;
    std::vector<double> C = randomVec(static_cast<size_t>(ldc) * c.n, 17), ref = C;
    // The block size used for the workspace changes at k = 512, and the cases k = 511 and k = 512
    // sit on either side. With m = 520 they get 520 * 64 + 64 * 64 = 37376 and 520 * 96 + 96 * 96
    // = 59136 doubles.
    const int32_t nb = c.k < 512 ? 64 : 96;
    std::vector<double> work(static_cast<size_t>(std::max(c.m, c.n)) * nb + nb * nb);
    nlpDenseApplyReflectorsBlocked(c.side, c.trans, c.m, c.n, c.k, A.data(), nq, tau.data(),
                                   C.data(), ldc, work.data());
    EXPECT_EQ(A, A0);  // the diagonal entries are restored
    std::vector<double> Aref = A0;
    // dormqr also takes the unit diagonal as implied, so zeros in place of 1234.5 do not alter the
    // reference.
    for (int32_t j = 0; j < c.k; ++j) Aref[j + static_cast<size_t>(j) * nq] = 0.0;
    int32_t lwork = 64 * std::max(c.m, c.n) + 4096, info = 0;
    std::vector<double> w2(lwork);
    dormqr_(&c.side, &c.trans, &c.m, &c.n, &c.k, Aref.data(), &nq, tau.data(), ref.data(), &ldc,
            w2.data(), &lwork, &info, 1, 1);
    EXPECT_LT(maxDiff(C, ref), 1e-12) << c.side << c.trans << " k=" << c.k;
  }
}

TEST(ApplyReflectorsBlocked, SilentScreen) {
  // With tau = 1 and nonzero vectors, a reflector that did get applied would change the constant
  // C.
  std::vector<double> A(100, 0.5), tau(10, 1.0), C(100, 2.0), work(64 * 10 + 4096);
  const std::vector<double> C0 = C;
  // Six reflectors cannot come from order 5; the 'R' call below breaks the same limit through n.
  nlpDenseApplyReflectorsBlocked('L', 'N', 5, 5, 6, A.data(), 5, tau.data(), C.data(), 5, work.data());
  // The leading dimension 4 is shorter than the 5 rows of A.
  nlpDenseApplyReflectorsBlocked('L', 'N', 5, 5, 3, A.data(), 4, tau.data(), C.data(), 5, work.data());
  nlpDenseApplyReflectorsBlocked('R', 'N', 5, 5, 6, A.data(), 5, tau.data(), C.data(), 5, work.data());
  // No reflectors means Q = I, so leaving C alone is also the correct product.
  nlpDenseApplyReflectorsBlocked('L', 'N', 5, 5, 0, A.data(), 5, tau.data(), C.data(), 5, work.data());
  // Negative sizes and a C shorter than its rows are screened out as well.
  nlpDenseApplyReflectorsBlocked('R', 'N', -5, 5, 3, A.data(), 5, tau.data(), C.data(), 5, work.data());
  nlpDenseApplyReflectorsBlocked('L', 'N', 5, 5, -2, A.data(), 5, tau.data(), C.data(), 5, work.data());
  nlpDenseApplyReflectorsBlocked('L', 'N', 5, 5, 3, A.data(), 5, tau.data(), C.data(), 4, work.data());
  // C is shared by all the calls above, so this one comparison covers each of them.
  EXPECT_EQ(C, C0);
}
