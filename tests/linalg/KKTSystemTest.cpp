// The KKT system: assembly against a dense construction of
// [H + diag(dx), A; A', D + diag(dy)], inertia and solutions against LAPACK,
// re-analysis on pattern changes, the product from the blocks and the errors.
#include <cmath>
#include <random>
#include <vector>

#include "linalg/DenseFixture.h"
#include "support/lapack.h"
#include "linalg/NlpKKTSystem.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/NlpLDLSystem.h"
#include "solve/nlpLDLThreads.h"

namespace {

// Builds KKT systems from small sparse blocks H, A and an optional D, then checks assembly,
// factorisation, solve and product against hand-worked numbers or dense references. The fixture
// holds one system in kkt_: create sizes it, a test writes the shifts into kkt_.dx and kkt_.dy and
// assembles, and after that it factors and solves, or multiplies. Assembly fills kkt_.ldl->matrix,
// which the tests read back directly. The order matters, as multiply and solve return 20 before a
// first assembly. The parameterised classes derive from this fixture, so create and TearDown serve
// them too.
class KKTSystemTest : public DenseFixture {
 protected:
  // The system is released first because freeing it takes ctx_, which belongs to the base fixture.
  void TearDown() override {
    nlpKKTFree(&ctx_, &kkt_);
    DenseFixture::TearDown();
  }

  // The entry counts are capacities. Callers add room to hEntries for diagonal entries that dx may
  // bring in where H has none, hence sums such as 3 + 2. The function returns void because the
  // ASSERT macros need it.
  void create(int32_t n, int32_t m, int32_t hEntries, int32_t aEntries, int32_t dEntries) {
    int32_t err = 0;
    ASSERT_EQ(nlpKKTCreate(&ctx_, n, m, hEntries, aEntries, dEntries, nlpLDLEngineThreads(ctx_.options), &kkt_, &err), 0);
    ASSERT_EQ(err, 0);
  }

  // Factor, telling whether the engine analysed (see LDLSystemTest).
  bool factorReachesAnalysis(int32_t* nonPos, int32_t* pos) {
    // 99 lies outside the range that the parameter setter accepts for the ordering method (-1 to
    // 4), so it cannot be confused with a method written back by an analysis.
    kkt_.ldl->control->orderingMethod = 99;
    EXPECT_EQ(nlpKKTFactor(&ctx_, &kkt_, nonPos, pos), 0);
    return kkt_.ldl->control->orderingMethod != 99;
  }

  // Every column of K lists its rows in strictly ascending order.
  void expectAscendingRows() {
    const NlpSpMat* K = kkt_.ldl->matrix;
    // The inner loop starts at a column's second entry, so columns with no entry or one entry
    // pass; the strict comparison also rules out duplicate rows.
    for (int32_t j = 0; j < K->nCols; ++j)
      for (int32_t p = K->colPtr[j] + 1; p < K->colPtr[j + 1]; ++p)
        EXPECT_LT(K->rowInd[p - 1], K->rowInd[p]) << "column " << j;
  }

  // Value-initialised so that TearDown can free it even when a test never calls create, as in the
  // failed allocation test.
  NlpKKTSystem kkt_{};
};

// The worked example: H = [[4, 1], [1, 3]] as one triangle, A = (1, 1)',
// dx = (0, 1), dy = (-0.5) give K = [[4, 1, 1], [1, 4, 1], [1, 1, -0.5]].
class KKTWorkedExample : public KKTSystemTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KKTWorkedExample, AssemblesFactorsAndSolves) {
  const bool upper = GetParam();
  // K takes 9 entries: 4 from H and dx, 4 from A and its transpose, 1 from dy. The capacity is 1 +
  // 2 * 5 + 2 * 2 = 15.
  create(2, 1, 3 + 2, 2, 1);
  NlpSpMat* H = upper ? sparse(2, 2, {{0, 0, 4}, {0, 1, 1}, {1, 1, 3}})
                      : sparse(2, 2, {{0, 0, 4}, {1, 0, 1}, {1, 1, 3}});
  NlpSpMat* A = sparse(2, 1, {{0, 0, 1}, {1, 0, 1}});
  kkt_.dx[0] = 0.0;
  kkt_.dx[1] = 1.0;
  kkt_.dy[0] = -0.5;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  const NlpSpMat* K = kkt_.ldl->matrix;
  EXPECT_EQ(K->nCols, 3);
  // K is stored with both triangles although H comes as one, so its three columns have three
  // entries each.
  EXPECT_EQ(std::vector<int32_t>(K->colPtr, K->colPtr + 4), (std::vector<int32_t>{0, 3, 6, 9}));
  EXPECT_EQ(std::vector<int32_t>(K->rowInd, K->rowInd + 9),
            (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(dense(K), (std::vector<double>{4, 1, 1, 1, 4, 1, 1, 1, -0.5}));

  int32_t nonPos = -1, pos = -1;
  ASSERT_EQ(nlpKKTFactor(&ctx_, &kkt_, &nonPos, &pos), 0);
  // The leading block [[4, 1], [1, 4]] has eigenvalues 3 and 5, and its Schur complement is -0.5 -
  // 2/5 = -0.9, so two pivots are positive and one is not.
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(nonPos, 1);

  const std::vector<double> b = {1, 2, 3};
  std::vector<double> x(3);
  ASSERT_EQ(nlpKKTSolve(&ctx_, &kkt_, b.data(), x.data()), 0);
  // The solve writes to x and must leave the right-hand side as it was.
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
  const std::vector<double> ref = lapackSymSolve(3, dense(K), b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], ref[i], 1e-13);
}

INSTANTIATE_TEST_SUITE_P(BothTriangles, KKTWorkedExample, ::testing::Values(true, false));

// Random blocks with missing diagonals, zero and non-zero dx/dy, with and
// without D: assembly, product and solve against the dense matrix.
class KKTRandom : public KKTSystemTest,
                  public ::testing::WithParamInterface<std::tuple<bool, bool, unsigned>> {};

TEST_P(KKTRandom, MatchesTheDenseConstruction) {
  const auto [upper, withD, seed] = GetParam();
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int32_t n = 7, m = 3;
  std::vector<Entry> h, a, d;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      // The draws are uniform on [-1, 1), so about 60 percent of the triangle is dropped.
      if (u(gen) < 0.2) continue;  // some diagonals and off-diagonals missing
      const double v = u(gen) + (i == j ? 3.0 : 0.0);
      h.push_back(upper ? Entry{i, j, v} : Entry{j, i, v});
    }
  // Entry (j, j) is kept whatever the draw, so no column of A is empty.
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i)
      if (u(gen) > 0.3 || i == j) a.push_back({i, j, u(gen)});
  // Leaving out D's entry 1 while dy[2] is zero mixes the cases: with D, diagonal 0 is -0.25 - 1 =
  // -1.25, diagonal 1 comes from dy alone and diagonal 2 from D alone. Without D, diagonal 2 has
  // no term.
  for (int32_t j = 0; j < m; ++j)
    if (j != 1) d.push_back({j, j, -0.25});
  NlpSpMat* H = sparse(n, n, h);
  NlpSpMat* A = sparse(n, m, a);
  NlpSpMat* D = withD ? sparse(m, m, d) : nullptr;
  const int32_t hNnz = H->colPtr[n];
  create(n, m, hNnz + n, A->colPtr[m], m);
  // Columns 0, 3 and 6 get no shift, so a diagonal missing from H there stays missing from K.
  for (int32_t j = 0; j < n; ++j) kkt_.dx[j] = (j % 3 == 0) ? 0.0 : 0.5 * j;
  for (int32_t j = 0; j < m; ++j) kkt_.dy[j] = (j == 2) ? 0.0 : -1.0 - j;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, D, kkt_.dx, kkt_.dy), 0);
  expectAscendingRows();

  // Dense K from the blocks.
  const int32_t N = n + m;
  std::vector<double> ref(static_cast<size_t>(N) * N, 0.0);
  const std::vector<double> Hd = dense(H), Ad = dense(A);
  for (int32_t j = 0; j < n; ++j) {
    // dense(H) holds one triangle, so the transposed entry is added to fill the other; the
    // diagonal is left out of that to avoid doubling it.
    for (int32_t i = 0; i < n; ++i) ref[i + j * N] += Hd[i + j * n] + (i != j ? Hd[j + i * n] : 0);
    ref[j + j * N] += kkt_.dx[j];
  }
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i) {
      ref[i + (n + j) * N] = Ad[i + j * n];
      ref[(n + j) + i * N] = Ad[i + j * n];
    }
  for (int32_t j = 0; j < m; ++j) {
    if (D) ref[(n + j) + (n + j) * N] += dense(D)[j + j * m];
    ref[(n + j) + (n + j) * N] += kkt_.dy[j];
  }
  // Exact comparison works because an entry of K is a block value or the sum of one block value
  // and one shift.
  EXPECT_EQ(dense(kkt_.ldl->matrix), ref);

  // The product from the blocks.
  std::vector<double> x(N), y(N), yRef(N, 0.0);
  for (int32_t i = 0; i < N; ++i) x[i] = std::cos(1.0 + i);
  ASSERT_EQ(nlpKKTMultiply(&ctx_, &kkt_, x.data(), y.data()), 0);
  for (int32_t i = 0; i < N; ++i)
    for (int32_t k = 0; k < N; ++k) yRef[i] += ref[i + k * N] * x[k];
  for (int32_t i = 0; i < N; ++i) EXPECT_NEAR(y[i], yRef[i], 1e-13) << i;

  // Inertia and solve.
  int32_t nonPos = -1, pos = -1;
  ASSERT_EQ(nlpKKTFactor(&ctx_, &kkt_, &nonPos, &pos), 0);
  // The reference inertia is a count of positive eigenvalues; by Sylvester's law of inertia it
  // matches the pivot signs of the LDL factorisation.
  const std::vector<double> eig = oracleEigenvalues(ref, N);
  int32_t refPos = 0;
  for (double e : eig) refPos += e > 0.0;
  EXPECT_EQ(pos, refPos);
  EXPECT_EQ(nonPos, N - refPos);
  std::vector<double> sol(N);
  ASSERT_EQ(nlpKKTSolve(&ctx_, &kkt_, x.data(), sol.data()), 0);
  const std::vector<double> solRef = lapackSymSolve(N, ref, x);
  for (int32_t i = 0; i < N; ++i) EXPECT_NEAR(sol[i], solRef[i], 1e-10) << i;
}

INSTANTIATE_TEST_SUITE_P(Blocks, KKTRandom,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(1u, 2u, 3u)));

TEST_F(KKTSystemTest, ProductWithoutDIsDyTimesXPlusATransposeX) {
  create(2, 2, 2 + 2, 3, 2);
  NlpSpMat* H = sparse(2, 2, {{0, 0, 1}, {1, 1, 1}});
  NlpSpMat* A = sparse(2, 2, {{0, 0, 2}, {1, 0, 3}, {1, 1, -1}});
  kkt_.dy[0] = 0.5;
  kkt_.dy[1] = 4.0;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  const double x[4] = {1, 2, 10, 20};
  double y[4];
  ASSERT_EQ(nlpKKTMultiply(&ctx_, &kkt_, x, y), 0);
  // 5 + 8 = 13 and 80 - 2 = 78 for the lower rows, then 1 + 20 = 21 and 2 + 30 - 20 = 12 for the
  // upper ones. dx keeps its zeros from creation.
  EXPECT_EQ(y[2], 0.5 * 10 + (2 * 1 + 3 * 2));
  EXPECT_EQ(y[3], 4.0 * 20 + (-1 * 2));
  EXPECT_EQ(y[0], 1 + 2 * 10);
  EXPECT_EQ(y[1], 2 + 3 * 10 - 20);
}

TEST_F(KKTSystemTest, SwitchingADiagonalTermOnOrOffAnalysesAgain) {
  create(2, 1, 1 + 2, 2, 1);
  NlpSpMat* H = sparse(2, 2, {{0, 0, 2}});  // no diagonal entry in column 1
  NlpSpMat* A = sparse(2, 1, {{0, 0, 1}, {1, 0, 1}});
  kkt_.dx[1] = 0.0;
  kkt_.dy[0] = -1.0;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  // One entry of H, two of A, two of its transpose and one of dy make 6.
  EXPECT_EQ(kkt_.ldl->matrix->colPtr[3], 6);  // (1,1) is not in the pattern
  int32_t nonPos, pos;
  EXPECT_TRUE(factorReachesAnalysis(&nonPos, &pos));
  // A non-zero shift adds the entry (1,1) to the pattern, so the ordering found for 6 entries no
  // longer applies.
  kkt_.dx[1] = 3.0;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  EXPECT_EQ(kkt_.ldl->matrix->colPtr[3], 7);
  EXPECT_TRUE(factorReachesAnalysis(&nonPos, &pos));
  EXPECT_EQ(pos, 2);
  kkt_.dx[1] = 5.0;  // new value, same pattern
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  EXPECT_FALSE(factorReachesAnalysis(&nonPos, &pos));
  // A zero shift takes the entry out again instead of storing an explicit zero, which changes the
  // pattern once more.
  kkt_.dx[1] = 0.0;
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  EXPECT_TRUE(factorReachesAnalysis(&nonPos, &pos));
}

// The sizes given at creation are upper bounds: a system made for order 3 + 1 accepts blocks that
// give order 2 + 1.
TEST_F(KKTSystemTest, SmallerBlocksGiveASmallerK) {
  create(3, 1, 3 + 3, 3, 1);
  NlpSpMat* H = sparse(2, 2, {{0, 0, 2}, {1, 1, 2}});
  NlpSpMat* A = sparse(2, 1, {{0, 0, 1}, {1, 0, 1}});
  ASSERT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
  EXPECT_EQ(kkt_.ldl->matrix->nCols, 3);
  int32_t nonPos = -1, pos = -1;
  ASSERT_EQ(nlpKKTFactor(&ctx_, &kkt_, &nonPos, &pos), 0);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(nonPos, 1);
}

struct ShapeCase {
  const char* what;
  int32_t hOrder, aRows, aCols, dOrder;  // dOrder < 0: no D
  const char16_t* message;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.what; }

class KKTShapes : public KKTSystemTest, public ::testing::WithParamInterface<ShapeCase> {};

// The system is created for n = 3 and m = 2. The first case has 4 + 1 = 5, the full order, and is
// still refused, so A's rows and columns are held to separate limits.
TEST_P(KKTShapes, RefusedWithTheirMessage) {
  const ShapeCase& c = GetParam();
  create(3, 2, 6, 6, 2);
  std::vector<Entry> h, a;
  for (int32_t j = 0; j < c.hOrder; ++j) h.push_back({j, j, 1.0});
  for (int32_t j = 0; j < c.aCols; ++j) a.push_back({0, j, 1.0});
  NlpSpMat* H = sparse(c.hOrder, c.hOrder, h);
  NlpSpMat* A = sparse(c.aRows, c.aCols, a);
  NlpSpMat* D = c.dOrder >= 0 ? sparse(c.dOrder, c.dOrder, {}) : nullptr;
  EXPECT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, D, kkt_.dx, kkt_.dy), 20);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].first, 0);
  EXPECT_EQ(lines()[0].second, c.message);
  // A refusal must come before the blocks are stored, or a later product could use blocks that do
  // not fit.
  EXPECT_EQ(kkt_.A, nullptr);  // nothing recorded
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KKTShapes,
    ::testing::Values(ShapeCase{"A one row more, one column less", 4, 4, 1, -1,
                                u"Matrix At too large for KKT matrix"},
                      ShapeCase{"A too many columns", 3, 3, 3, -1,
                                u"Matrix At too large for KKT matrix"},
                      ShapeCase{"H of the wrong order", 2, 3, 2, -1, u"Dimensions of H incorrect"},
                      ShapeCase{"D of the wrong order", 3, 3, 2, 3, u"Dimensions of D incorrect"}));

TEST_F(KKTSystemTest, MalformedBlocksAndOverfullKAreRefused) {
  create(2, 1, 2 + 2, 2, 1);
  NlpSpMat* H = sparse(2, 2, {{0, 0, 1}, {1, 1, 1}});
  NlpSpMat* A = sparse(2, 1, {{0, 0, 1}, {1, 0, 1}});
  A->rowInd[1] = 5;  // outside A's two rows
  EXPECT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 20);
  A->rowInd[1] = 1;
  // The starts become 0, 3, 2, so column 1 would end before it begins.
  H->colPtr[1] = 3;  // column starts that fall back
  EXPECT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 20);
  H->colPtr[1] = 1;
  // A dense H with more entries than the system was created for.
  NlpSpMat* big = sparse(2, 2, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}});
  NlpSpMat* A2 = sparse(2, 1, {{0, 0, 1}, {1, 0, 1}});
  NlpKKTSystem small{};
  int32_t err = 0;
  // The capacity is 0 + 2 * 1 + 2 * 1 = 4, while the full K needs 4 + 4 + 1 = 9 entries.
  ASSERT_EQ(nlpKKTCreate(&ctx_, 2, 1, 1, 1, 0, nlpLDLEngineThreads(ctx_.options), &small, &err), 0);  // capacity 4
  for (int j = 0; j < 2; ++j) small.dx[j] = 1.0;
  small.dy[0] = 1.0;
  EXPECT_EQ(nlpKKTAssemble(&ctx_, &small, big, A2, nullptr, small.dx, small.dy), 20);
  nlpKKTFree(&ctx_, &small);
  // Earlier refusals leave the first system usable once its blocks are restored.
  EXPECT_EQ(nlpKKTAssemble(&ctx_, &kkt_, H, A, nullptr, kkt_.dx, kkt_.dy), 0);
}

TEST_F(KKTSystemTest, CreateLaysOutWorkAndOwnDiagonals) {
  create(3, 2, 4, 5, 2);
  EXPECT_EQ(kkt_.hSlots, 8);
  // Room for D once, and for H and A twice, since K holds both triangles.
  EXPECT_EQ(kkt_.ldl->matrix->nzMax, 2 + 8 + 10);
  EXPECT_EQ(kkt_.ldl->matrix->nCols, 5);
  // The first n + m = 5 doubles of the work block come before the shifts; dx and dy then follow
  // with 3 and 2 values.
  EXPECT_EQ(kkt_.dx, kkt_.work + 5);
  EXPECT_EQ(kkt_.dy, kkt_.dx + 3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kkt_.dx[i], 0.0);
  double x[5] = {1, 2, 3, 4, 5}, y[5];
  EXPECT_EQ(nlpKKTMultiply(&ctx_, &kkt_, x, y), 20);  // no assembly yet
  EXPECT_EQ(nlpKKTSolve(&ctx_, &kkt_, x, y), 20);
}

TEST_F(KKTSystemTest, FailedAllocationsGiveTheirCodesAndFreeCleansUp) {
  // LDL record, control, matrix record, matrix arrays (3), saved pattern,
  // rowCount, work block.
  const int32_t expected[] = {-100, 20, -100, -100, -100, -100, -100, -100, -100};
  for (int k = 1; k <= 9; ++k) {
    NlpKKTSystem s{};
    int32_t err = 0;
    hostPoolFailAfter(k);
    EXPECT_EQ(nlpKKTCreate(&ctx_, 3, 2, 4, 5, 2, nlpLDLEngineThreads(ctx_.options), &s, &err), expected[k - 1]) << "allocation " << k;
    hostPoolFailAfter(0);
    // Injection is off by now, and the free must cope with a record built only up to allocation k.
    nlpKKTFree(&ctx_, &s);
    EXPECT_EQ(s.ldl, nullptr);
    EXPECT_EQ(hostPoolBlockCount(pool_), 0) << "allocation " << k;
  }
}

}  // namespace
