// NlpSpMat against dense products, the pattern examples with known answers,
// the capacity rules of the scaled sum and the diagonal split, and the dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "linalg/NlpSpMat.h"
#include "support/CtxFixture.h"

namespace {
using Dense = std::vector<std::vector<double>>;  // [row][col]

// Builds a sparse matrix from a dense one (exact zeros are absent).
void fromDense(NlpContext* ctx, const Dense& D, NlpSpMat* A, int32_t extra = 0) {
  // D needs at least one row, since the column count is read from D[0]. `extra` adds unused
  // capacity beyond the stored entries.
  const int32_t r = (int32_t)D.size(), c = (int32_t)D[0].size();
  int32_t nnz = 0;
  // Counted first because the entry arrays get their size at creation and the fill below does not
  // check it.
  for (auto& row : D)
    for (double v : row) nnz += v != 0.0;
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(ctx, r, c, nnz + extra, A, &err), 0);
  int32_t k = 0;
  // Going column by column with rising i gives the compressed column layout with sorted rows.
  // colPtr[j] is the value of k before the column's first entry, so an empty column has equal
  // start and end.
  for (int32_t j = 0; j < c; ++j) {
    A->colPtr[j] = k;
    for (int32_t i = 0; i < r; ++i)
      if (D[i][j] != 0.0) {
        A->rowInd[k] = i;
        A->values[k++] = D[i][j];
      }
  }
  A->colPtr[c] = k;
}

// The seed fixes the generator, but the standard leaves the distributions' algorithm to the
// library, so patterns may differ between platforms. Tests that need a certain pattern have to
// assert it.
Dense randomSparse(std::mt19937& gen, int r, int c, double density) {
  std::uniform_real_distribution<double> U(-1, 1), P(0, 1);
  Dense D(r, std::vector<double>(c, 0.0));
  for (auto& row : D)
    for (double& v : row)
      if (P(gen) < density) v = U(gen);
  return D;
}

Dense toDense(const NlpSpMat& A) {
  Dense D(A.nRows, std::vector<double>(A.nCols, 0.0));
  // Adds instead of assigning, so an entry stored twice shows up as a wrong value in the
  // comparison.
  for (int32_t j = 0; j < A.nCols; ++j)
    for (int32_t k = A.colPtr[j]; k < A.colPtr[j + 1]; ++k) D[A.rowInd[k]][j] += A.values[k];
  return D;
}
}  // namespace

// With capacity 0 the column starts are the only block taken: nCols + 1 zeros, which read as a
// valid matrix without entries. The multiply pointer stays null too, so it may not be called
// unchecked. A negative dimension gives 20, and freeing a null matrix is allowed.
TEST(SpMat, CreateWithoutEntriesHasOnlyColumnStarts) {
  CtxFixture f;
  NlpSpMat A;
  int32_t err = 0;
  EXPECT_EQ(nlpSpMatCreate(&f.ctx, 4, 3, 0, &A, &err), 0);
  EXPECT_EQ(err, 0);
  ASSERT_NE(A.colPtr, nullptr);
  for (int j = 0; j <= 3; ++j) EXPECT_EQ(A.colPtr[j], 0);
  EXPECT_EQ(A.values, nullptr);
  EXPECT_EQ(A.rowInd, nullptr);
  EXPECT_EQ(A.multiply, nullptr);
  EXPECT_EQ(f.blocks(), 1);
  nlpSpMatFree(&f.ctx, &A);
  EXPECT_EQ(f.blocks(), 0);
  EXPECT_EQ(A.colPtr, nullptr);
  EXPECT_EQ(nlpSpMatCreate(&f.ctx, -1, 3, 2, &A, &err), 20);
  nlpSpMatFree(&f.ctx, nullptr);
}

TEST(SpMat, NoEntryArraysNoStores) {
  // A matrix created without entry arrays kept its capacity (nzMax), and setting it to
  // the identity or a diagonal floor then stored through null.  Refused with 20 now.
  struct Case {
    int32_t nRows, nCols, nzMax;
  } cases[] = {{0, 3, 3}, {0, 3, 8}, {3, 3, 0}, {5, 2, 0}};
  // Two ways to end up without entry arrays: no rows, whatever capacity was asked for, or a
  // capacity of 0. Both must report nzMax 0, because later calls judge by it whether they may
  // store.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nRows << " x " << c.nCols << " capacity " << c.nzMax);
    CtxFixture f;
    NlpSpMat A, S;
    int32_t err = 0;
    ASSERT_EQ(nlpSpMatCreate(&f.ctx, c.nRows, c.nCols, c.nzMax, &A, &err), 0);
    EXPECT_EQ(A.nzMax, 0);
    EXPECT_EQ(nlpSpMatSetIdentity(&f.ctx, &A), 20);
    // The source of the diagonal floor is a valid square identity whose order is the target's
    // column count, so the target A is what gets refused.
    ASSERT_EQ(nlpSpMatCreate(&f.ctx, c.nCols, c.nCols, c.nCols, &S, &err), 0);
    ASSERT_EQ(nlpSpMatSetIdentity(&f.ctx, &S), 0);
    EXPECT_EQ(nlpSpMatDiagFloor(&f.ctx, &S, &A, 0.5), 20);
    nlpSpMatFree(&f.ctx, &A);
    nlpSpMatFree(&f.ctx, &S);
    EXPECT_EQ(f.blocks(), 0);
  }
  // Order 0 has nothing to store: the identity of order 0 is fine.
  CtxFixture f;
  NlpSpMat Z;
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 0, 0, 0, &Z, &err), 0);
  EXPECT_EQ(nlpSpMatSetIdentity(&f.ctx, &Z), 0);
  EXPECT_EQ(Z.colPtr[0], 0);
  nlpSpMatFree(&f.ctx, &Z);
}

TEST(SpMat, CreateFailureLeavesAFreeableRecord) {
  CtxFixture f;
  // A matrix with entries takes three arrays, and k selects which request fails. The free must
  // release those that succeeded before it, 0, 1 or 2 of them, and leave no block behind.
  for (int k = 1; k <= 3; ++k) {
    NlpSpMat A;
    int32_t err = 0;
    hostPoolFailAfter(k);
    EXPECT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 5, &A, &err), -100) << k;
    // Switches the failure off again so that it cannot reach later requests.
    hostPoolFailAfter(0);
    EXPECT_EQ(err, 1);
    nlpSpMatFree(&f.ctx, &A);
    EXPECT_EQ(f.blocks(), 0);
  }
}

TEST(SpMat, ProductsMatchDense) {
  CtxFixture f;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> U(-1, 1);
  const Dense D = randomSparse(gen, 6, 4, 0.4);
  NlpSpMat A;
  fromDense(&f.ctx, D, &A);
  // The outputs start at 9 so that a product which added to y instead of overwriting it would be
  // wrong by 9.
  std::vector<double> x(4), xt(6), y(6, 9.0), yt(4, 9.0);
  for (double& v : x) v = U(gen);
  for (double& v : xt) v = U(gen);
  // Goes through the pointer that creation stored in the matrix, while the transposed product is
  // called directly.
  EXPECT_EQ(A.multiply(&f.ctx, &A, x.data(), y.data()), 0);
  EXPECT_EQ(nlpSpMatMultiplyTransposed(&f.ctx, &A, xt.data(), yt.data()), 0);
  for (int i = 0; i < 6; ++i) {
    double s = 0;
    for (int j = 0; j < 4; ++j) s += D[i][j] * x[j];
    EXPECT_NEAR(y[i], s, 1e-15);
  }
  for (int j = 0; j < 4; ++j) {
    double s = 0;
    for (int i = 0; i < 6; ++i) s += D[i][j] * xt[i];
    EXPECT_NEAR(yt[j], s, 1e-15);
  }
  // Not square: 20 and y untouched.
  EXPECT_EQ(nlpSpMatSymMultiply(&f.ctx, &A, x.data(), y.data()), 20);
  for (int i = 0; i < 6; ++i) {
    double s = 0;  // still the product from above
    for (int j = 0; j < 4; ++j) s += D[i][j] * x[j];
    EXPECT_NEAR(y[i], s, 1e-15);
  }
}

TEST(SpMat, SymMultiplyFromEitherTriangle) {
  CtxFixture f;
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> U(-1, 1);
  Dense S = randomSparse(gen, 5, 5, 0.5);
  // Mirrors the upper triangle into the lower one and gives each diagonal place a value, which
  // makes S symmetric. The diagonal matters because it must count once, whereas a stored
  // off-diagonal entry counts for both of its places.
  for (int i = 0; i < 5; ++i) {
    S[i][i] = U(gen);
    for (int j = 0; j < i; ++j) S[i][j] = S[j][i];
  }
  // Each copy keeps one triangle and the diagonal. Both must give the product with the full S, so
  // the caller need not say which triangle is stored.
  Dense upper = S, lower = S;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      if (i > j) upper[i][j] = 0;
      if (i < j) lower[i][j] = 0;
    }
  std::vector<double> x(5);
  for (double& v : x) v = U(gen);
  for (const Dense* tri : {&upper, &lower}) {
    NlpSpMat A;
    fromDense(&f.ctx, *tri, &A);
    std::vector<double> y(5);
    ASSERT_EQ(nlpSpMatSymMultiply(&f.ctx, &A, x.data(), y.data()), 0);
    for (int i = 0; i < 5; ++i) {
      double s = 0;
      for (int j = 0; j < 5; ++j) s += S[i][j] * x[j];
      EXPECT_NEAR(y[i], s, 1e-15);
    }
  }
}

TEST(SpMat, AddScaledUnionAndCapacity) {
  CtxFixture f;
  std::mt19937 gen(21);
  const Dense DA = randomSparse(gen, 5, 5, 0.4), DB = randomSparse(gen, 5, 5, 0.4);
  NlpSpMat A, B, C;
  fromDense(&f.ctx, DA, &A);
  fromDense(&f.ctx, DB, &B);
  int32_t err = 0;
  // 25 is the full 5 x 5, so no union of two patterns can exceed it.
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 5, 5, 25, &C, &err), 0);
  ASSERT_EQ(nlpSpMatAddScaled(&f.ctx, -2.5, &A, &B, &C), 0);
  const Dense DC = toDense(C);
  // Counts places where either operand has an entry. The result must store exactly that many, so
  // shared places are merged.
  int32_t unionCount = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(DC[i][j], -2.5 * DA[i][j] + DB[i][j], 1e-15);
      unionCount += DA[i][j] != 0 || DB[i][j] != 0;
    }
  EXPECT_EQ(C.colPtr[5], unionCount);
  // Strictly rising rows within a column rule out duplicates as well as disorder.
  for (int j = 0; j < 5; ++j)
    for (int k = C.colPtr[j] + 1; k < C.colPtr[j + 1]; ++k) EXPECT_LT(C.rowInd[k - 1], C.rowInd[k]);

  // s = 0 keeps A's pattern, explicit zeros included.
  ASSERT_EQ(nlpSpMatAddScaled(&f.ctx, 0.0, &A, &B, &C), 0);
  EXPECT_EQ(C.colPtr[5], unionCount);

  // Union larger than the capacity although both counts fit: 20, C untouched.
  NlpSpMat small;
  // The larger of the two counts is the capacity that a check of each operand alone would accept.
  const int32_t bigger = std::max(A.colPtr[5], B.colPtr[5]);
  // If one pattern contained the other, the union would fit and the refusal below would prove
  // nothing.
  ASSERT_LT(bigger, unionCount);
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 5, 5, bigger, &small, &err), 0);
  // Marks the values so that a partial write before the refusal would be seen. The column starts
  // need no mark, since creation set them to 0.
  for (int k = 0; k < bigger; ++k) small.values[k] = 7.0;
  EXPECT_EQ(nlpSpMatAddScaled(&f.ctx, 1.0, &A, &B, &small), 20);
  for (int k = 0; k < bigger; ++k) EXPECT_EQ(small.values[k], 7.0);
  for (int j = 0; j <= 5; ++j) EXPECT_EQ(small.colPtr[j], 0);

  // Identity plus a matrix with a full diagonal fits in that matrix's count.
  Dense DF = DB;
  // With the diagonal full, the identity's five entries all fall on places F already has, and the
  // union is as large as F. The diagonal of the sum is 3 * 1 + (1 + i).
  for (int i = 0; i < 5; ++i) DF[i][i] = 1.0 + i;
  NlpSpMat F, I, G;
  fromDense(&f.ctx, DF, &F);
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 5, 5, 5, &I, &err), 0);
  ASSERT_EQ(nlpSpMatSetIdentity(&f.ctx, &I), 0);
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 5, 5, F.colPtr[5], &G, &err), 0);
  ASSERT_EQ(nlpSpMatAddScaled(&f.ctx, 3.0, &I, &F, &G), 0);
  const Dense DG = toDense(G);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(DG[i][i], 1.0 + i + 3.0);
  // Shape mismatch.
  NlpSpMat R;
  // Capacity 25 is ample, so only the 4 rows against 5 can cause the refusal.
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 4, 5, 25, &R, &err), 0);
  EXPECT_EQ(nlpSpMatAddScaled(&f.ctx, 1.0, &A, &B, &R), 20);
}

TEST(SpMat, SplitDiagonalCountsOffDiagonalEntries) {
  CtxFixture f;
  // Columns 1 and 2 have no diagonal: 4 off-diagonal entries in 5.
  const Dense D = {{2, 5, 6}, {3, 0, 7}, {0, 0, 0}};
  NlpSpMat A, tooSmall, B;
  fromDense(&f.ctx, D, &A);
  ASSERT_EQ(A.colPtr[3], 5);
  int32_t err = 0;
  // Capacity 3 lies between two counts: 5 entries less 3 columns is 2, which would be right only
  // for a full diagonal, while 4 off-diagonal entries really have to be stored.
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 3, &tooSmall, &err), 0);
  // The split returns no status, so these values are the sign of a refusal. They also show that a
  // column without a diagonal is skipped, not set to 0; a caller who wants 0 there has to fill d
  // beforehand.
  double d[3] = {-1, -1, -1};
  nlpSpMatSplitDiagonal(&f.ctx, &A, &tooSmall, d);  // 3 >= nzMax - nCols, yet too small
  EXPECT_EQ(d[0], -1.0);
  EXPECT_EQ(tooSmall.colPtr[3], 0);
  // Exactly the 4 slots needed, so the limit itself is accepted.
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 4, &B, &err), 0);
  A.splitDiagonal(&f.ctx, &A, &B, d);
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[1], -1.0);  // no diagonal: untouched
  EXPECT_EQ(d[2], -1.0);
  const Dense DB = toDense(B);
  EXPECT_EQ(B.colPtr[3], 4);
  EXPECT_EQ(DB[1][0], 3.0);
  EXPECT_EQ(DB[0][1], 5.0);
  EXPECT_EQ(DB[1][2], 7.0);
  EXPECT_EQ(DB[0][0], 0.0);
}

TEST(SpMat, DiagFloorIdentityAndCopy) {
  CtxFixture f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Dense D = {{-4, 1, 0}, {1, 0, 0}, {0, 0, 0.5}};
  NlpSpMat A, Dm, I, C;
  fromDense(&f.ctx, D, &A);
  // Column 2 holds a single entry, so its first slot is the diagonal.
  A.values[A.colPtr[2]] = nan;  // column 2's diagonal
  int32_t err = 0;
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 3, &Dm, &err), 0);
  // Each result is the larger of the magnitude and the floor: |-4| gives 4 against 1.
  ASSERT_EQ(nlpSpMatDiagFloor(&f.ctx, &A, &Dm, 1.0), 0);
  EXPECT_EQ(Dm.values[0], 4.0);
  EXPECT_EQ(Dm.values[1], 1.0);  // no diagonal entry: the floor
  EXPECT_EQ(Dm.values[2], 1.0);  // NaN leaves the floor
  EXPECT_EQ(Dm.colPtr[3], 3);
  // Two slots for three diagonal entries: both functions that write a full diagonal must refuse it
  // with 20.
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 2, &I, &err), 0);
  EXPECT_EQ(nlpSpMatSetIdentity(&f.ctx, &I), 20);
  EXPECT_EQ(nlpSpMatDiagFloor(&f.ctx, &A, &I, 1.0), 20);
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, A.nzMax, &C, &err), 0);
  A.copyTo(&f.ctx, &A, &C);
  EXPECT_EQ(C.colPtr[3], A.colPtr[3]);
  EXPECT_EQ(C.values[0], -4.0);
  NlpSpMat tiny;
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 3, 3, 1, &tiny, &err), 0);
  tiny.values[0] = 8.0;
  // The copy reports nothing, so the untouched 8 is the only evidence that it was refused.
  nlpSpMatCopy(&f.ctx, &A, &tiny);  // too small: nothing
  EXPECT_EQ(tiny.values[0], 8.0);
  // Capacity without rows: only the column starts exist, and only they are copied.
  NlpSpMat noRows, noRows2;
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 0, 2, 3, &noRows, &err), 0);
  ASSERT_EQ(nlpSpMatCreate(&f.ctx, 0, 2, 3, &noRows2, &err), 0);
  EXPECT_EQ(noRows.values, nullptr);
  // A wrong column end that the copy must replace with 0. It must do so without reading or writing
  // values, which are null in both matrices.
  noRows2.colPtr[2] = 9;
  nlpSpMatCopy(&f.ctx, &noRows, &noRows2);
  EXPECT_EQ(noRows2.colPtr[2], 0);
}

TEST(SpMat, SymmetricPatternKnownAnswers) {
  struct Case {
    std::vector<int32_t> colPtr, rowInd;
  };
  // Both inputs couple 0 with 1 and 1 with 2 in the upper triangle. The output adds the mirrored
  // entries and the whole diagonal, so both give columns {0, 1}, {0, 1, 2} and {1, 2} with starts
  // 0, 2, 5, 7.
  const Case cases[] = {{{0, 1, 3, 5}, {0, 0, 1, 1, 2}},  // with diagonals
                        {{0, 0, 1, 2}, {0, 1}}};          // without any
  for (const Case& c : cases) {
    int32_t outPtr[4];
    int32_t outRows[7];
    // Rows come before column starts, both in the input and in the output arguments.
    nlpSpMatSymmetricPattern(3, c.rowInd.data(), c.colPtr.data(), outRows, outPtr);
    EXPECT_EQ(std::vector<int32_t>(outPtr, outPtr + 4), (std::vector<int32_t>{0, 2, 5, 7}));
    EXPECT_EQ(std::vector<int32_t>(outRows, outRows + 7),
              (std::vector<int32_t>{0, 1, 0, 1, 2, 1, 2}));
  }
}

TEST(SpMat, SymmetricPatternOfRandomUpperTriangle) {
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> P(0, 1);
  const int n = 9;
  std::vector<std::vector<int>> full(n, std::vector<int>(n, 0));
  std::vector<int32_t> colPtr{0}, rowInd;
  for (int j = 0; j < n; ++j) {
    // Stops at the diagonal because the function takes an upper triangle; `full` records both
    // places of each entry.
    for (int i = 0; i <= j; ++i)
      if (P(gen) < 0.35) {
        rowInd.push_back(i);
        full[i][j] = full[j][i] = 1;
      }
    colPtr.push_back((int32_t)rowInd.size());
  }
  // The output has each diagonal entry even where the input had none.
  for (int i = 0; i < n; ++i) full[i][i] = 1;
  // Upper bound for the result: each input entry gives at most two, and the diagonal adds n.
  std::vector<int32_t> outPtr(n + 1), outRows(2 * rowInd.size() + n);
  nlpSpMatSymmetricPattern(n, rowInd.data(), colPtr.data(), outRows.data(), outPtr.data());
  for (int j = 0; j < n; ++j) {
    std::vector<int> want;
    for (int i = 0; i < n; ++i)
      if (full[i][j]) want.push_back(i);
    // Compared in order, so the rows of a column have to come out ascending.
    std::vector<int> got(outRows.begin() + outPtr[j], outRows.begin() + outPtr[j + 1]);
    EXPECT_EQ(got, want) << "column " << j;
  }
}

TEST(SpMat, PrintFormats) {
  CtxFixture f;
  NlpSpMat A;
  // Two entries plus one spare slot, so the Snnz=3 expected below is the capacity, not the number
  // of entries. The dump runs by column with indices from 1, so -1 at (2,1) comes before 2.5 at
  // (1,2).
  fromDense(&f.ctx, {{0, 2.5}, {-1, 0}}, &A, 1);
  nlpSpMatPrint(&f.ctx, u"A", &A);
  const double v[2] = {0.1, 3.0};
  nlpVecPrint(&f.ctx, u"v", 2, v);
  EXPECT_EQ(f.text(),
            "\nS=spzeros(2,2); Snnz=3\nS(2,1)=        -1;\nS(1,2)=       2.5;\nclear v;\n"
            "v(1,1) =        0.1;\nv(2,1) =          3;\n");
  NlpContext silent{};
  silent.pool = f.pool;
  nlpSpMatPrint(&silent, u"A", &A);  // no log handler: nothing, no crash
}
