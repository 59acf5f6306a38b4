// The operator record: shifted apply, form/factor/solve of shift*M + H
// through an LDL system, and the scaled apply.
#include <cmath>
#include <vector>

#include "linalg/DenseFixture.h"
#include "support/lapack.h"
#include "linalg/NlpLDLControl.h"
#include "linalg/NlpLDLSystem.h"
#include "linalg/NlpOperator.h"
#include "solve/nlpLDLThreads.h"

namespace {

// Adapts nlpSpMatMultiply to the operator's callback signature. The data pointer is cast back
// unchecked, so a record that uses this callback must carry an NlpSpMat as its data.
int32_t spMul(NlpContext* ctx, void* data, const double* x, double* y) {
  return nlpSpMatMultiply(ctx, static_cast<const NlpSpMat*>(data), x, y);
}

// Global because the callback's data pointer is already taken by the matrix M. A test that counts
// has to set it to 0 first.
int g_shiftCalls = 0;
int32_t countingShift(NlpContext* ctx, void* data, const double* x, double* y) {
  ++g_shiftCalls;
  return spMul(ctx, data, x, y);
}

// Holds one operator and one LDL system for each test. The operator only points at the system, so
// both live in the fixture and are released together.
class OperatorTest : public DenseFixture {
 protected:
  // Runs also after tests that never made an LDL system, so the frees meet a record that is still
  // zero. The base class comes last because both frees still need ctx_.
  void TearDown() override {
    nlpOperatorFree(&ctx_, &op_);
    nlpLDLSystemFree(&ctx_, &sys_);
    DenseFixture::TearDown();
  }

  // The shifted operator over H and M with an LDL system of `capacity`.
  void makeShifted(NlpSpMat* H, NlpSpMat* M, double shift, int32_t capacity) {
    // nlpOperatorCreate leaves the LDL system and the form callback null, so the shifted part is
    // wired by hand below. `capacity` has to hold the merged pattern of H and M, or forming K is
    // refused. A failed ASSERT here leaves only this helper, not the calling test.
    int32_t err = 0;
    const int32_t n = H->nCols;
    nlpOperatorCreate(&ctx_, n, &op_, spMul, H, countingShift, M, shift, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(nlpLDLSystemCreate(&ctx_, n, capacity, nlpLDLEngineThreads(ctx_.options), &sys_, &err), 0);
    op_.ldl = &sys_;
    op_.solveData = &sys_;
    op_.applyShifted = nlpOperatorApplyShifted;
    op_.solveShifted = nlpOperatorSolveShifted;
    op_.formShifted = nlpOperatorFormShifted;
  }

  NlpSpMat* identity(int32_t n) {
    std::vector<Entry> e;
    for (int32_t j = 0; j < n; ++j) e.push_back({j, j, 1.0});
    return sparse(n, n, e);
  }

  // Zeroed at the start, so that TearDown can free them whatever the test created.
  NlpOperator op_{};
  NlpLDLSystem sys_{};
};

TEST_F(OperatorTest, CreateFillsTheRecord) {
  NlpSpMat* H = identity(3);
  int32_t err = 0;
  nlpOperatorCreate(&ctx_, 3, &op_, spMul, H, countingShift, H, 1.5, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(op_.n, 3);
  EXPECT_EQ(op_.applyData, H);
  EXPECT_EQ(op_.shift, 1.5);
  EXPECT_NE(op_.work, nullptr);
  EXPECT_EQ(op_.ldl, nullptr);
  EXPECT_EQ(op_.formShifted, nullptr);
  nlpOperatorFree(&ctx_, &op_);
  EXPECT_EQ(op_.work, nullptr);
  // The next pool request fails. Creation then reports 1 through err and leaves work null, which
  // keeps the free in TearDown harmless.
  hostPoolFailAfter(1);
  nlpOperatorCreate(&ctx_, 3, &op_, spMul, H, countingShift, H, 1.5, &err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(op_.work, nullptr);
}

TEST_F(OperatorTest, ApplyShiftedAddsShiftTimesMAndSkipsMAtShiftZero) {
  NlpSpMat* H = sparse(2, 2, {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 3}});
  NlpSpMat* M = sparse(2, 2, {{0, 0, 4}, {1, 1, 5}});
  makeShifted(H, M, 0.0, 6);
  const double x[2] = {1, -1};
  double y[2];
  // H x = (1 - 2, 2 - 3) = (-1, -1). With shift 0 the callback for M must not run at all, which
  // only the counter can show.
  g_shiftCalls = 0;
  EXPECT_EQ(nlpOperatorApplyShifted(&ctx_, &op_, x, y), 0);
  EXPECT_EQ(g_shiftCalls, 0);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_EQ(y[1], -1.0);
  // The shift is read at each apply, so changing the field is enough. M x = (4, -5), and half of
  // it adds (2, -2.5) to H x.
  op_.shift = 0.5;
  EXPECT_EQ(op_.applyShifted(&ctx_, &op_, x, y), 0);
  EXPECT_EQ(g_shiftCalls, 1);
  EXPECT_EQ(y[0], -1.0 + 2.0);
  EXPECT_EQ(y[1], -1.0 - 2.5);
}

struct DefiniteCase {
  double h0, h1, shift;
  int32_t posDef;
};
// GoogleTest finds this by its name and signature and prints the case as a formula instead of raw
// bytes.
void PrintTo(const DefiniteCase& c, std::ostream* os) {
  *os << "diag(" << c.h0 << ", " << c.h1 << ") + " << c.shift << " I";
}

class OperatorDefinite : public OperatorTest, public ::testing::WithParamInterface<DefiniteCase> {};

TEST_P(OperatorDefinite, FormShiftedReportsPositiveDefiniteness) {
  const DefiniteCase& c = GetParam();
  NlpSpMat* H = sparse(2, 2, {{0, 0, c.h0}, {1, 1, c.h1}});
  makeShifted(H, identity(2), c.shift, 2);
  // Neither valid answer is -1, so a call that forgot to write the flag would show. An indefinite
  // K is no failure: the status is 0 and only posDef tells.
  int32_t posDef = -1;
  ASSERT_EQ(op_.formShifted(&ctx_, &op_, &posDef), 0);
  EXPECT_EQ(posDef, c.posDef);
  const std::vector<double> K = dense(sys_.matrix);
  EXPECT_EQ(K, (std::vector<double>{c.h0 + c.shift, 0, 0, c.h1 + c.shift}));
}

// The three sums are diag(1.5, -0.5), diag(3, 1) and, with shift 0, H itself as diag(2, 3).
INSTANTIATE_TEST_SUITE_P(Cases, OperatorDefinite,
                         ::testing::Values(DefiniteCase{1, -1, 0.5, 0}, DefiniteCase{1, -1, 2, 1},
                                           DefiniteCase{2, 3, 0, 1}));

TEST_F(OperatorTest, SolveShiftedMatchesLapackAndShiftsReuseTheAnalysis) {
  // H with both triangles and every diagonal present.
  NlpSpMat* H = sparse(3, 3, {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, -1}, {2, 1, 1},
                              {1, 2, 1}, {2, 2, 3}});
  // With shift 0.25 the diagonal becomes 1.25, -0.75, 3.25. The negative entry makes K indefinite,
  // yet it must still factor and solve.
  makeShifted(H, identity(3), 0.25, 3 + 2 * 7);
  int32_t posDef = -1;
  ASSERT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 0);
  EXPECT_EQ(posDef, 0);
  const std::vector<double> b = {1, 2, -1};
  std::vector<double> y(3);
  ASSERT_EQ(op_.solveShifted(&ctx_, &op_, b.data(), y.data()), 0);
  // The reference matrix is built from H without the operator, so an error in forming K cannot
  // cancel out. It is column-major, hence j + 3 * j for the diagonal.
  std::vector<double> K = dense(H);
  for (int j = 0; j < 3; ++j) K[j + 3 * j] += 0.25;
  const std::vector<double> ref = lapackSymSolve(3, K, b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], ref[i], 1e-13);

  // A new shift keeps the pattern: factor again without a new analysis.
  op_.shift = 10.0;
  // 99 is a marker that has to survive the next form, which is how the test sees that no analysis
  // ran. With shift 10 the diagonal 11, 9, 13 exceeds the off-diagonal row sums 2, 3, 1, so K is
  // positive definite.
  sys_.control->orderingMethod = 99;
  ASSERT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 0);
  EXPECT_EQ(sys_.control->orderingMethod, 99);
  EXPECT_EQ(posDef, 1);
}

TEST_F(OperatorTest, FailedSolveIsReturnedNotHidden) {
  NlpSpMat* H = sparse(2, 2, {{0, 0, 2}, {1, 1, 3}});
  makeShifted(H, identity(2), 1.0, 2);
  int32_t posDef = -1;
  ASSERT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 0);
  // A factor state without a numeric factor: the engine refuses the solve.
  nlpLDLSystemReset(&ctx_, &sys_);
  // Reset drops the factor and this call brings back only the analysis, so the solve below has
  // nothing numeric to work with.
  ASSERT_EQ(nlpLDLSystemAnalyze(&ctx_, &sys_), 0);
  const double b[2] = {1, 1};
  double y[2] = {0, 0};
  EXPECT_NE(nlpOperatorSolveShifted(&ctx_, &op_, b, y), 0);
  EXPECT_EQ(sys_.analysed, 0);  // released: the next form analyses again
  ASSERT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 0);
  ASSERT_EQ(nlpOperatorSolveShifted(&ctx_, &op_, b, y), 0);
  // K = diag(2 + 1, 3 + 1), so the right side of ones gives 1/3 and 1/4.
  EXPECT_NEAR(y[0], 1.0 / 3.0, 1e-15);
  EXPECT_NEAR(y[1], 0.25, 1e-15);
}

TEST_F(OperatorTest, FormShiftedRefusesWhatDoesNotFit) {
  // The merged pattern of M = I and an H without diagonal needs 4 slots; K
  // has 2 although each operand alone fits.
  NlpSpMat* H = sparse(2, 2, {{1, 0, 1}, {0, 1, 1}});
  makeShifted(H, identity(2), 1.0, 2);
  // Taken before the call to show that the refusal comes before K is written. The flag, in
  // contrast, is set to 0 even then.
  const std::vector<double> before = dense(sys_.matrix);
  int32_t posDef = -1;
  EXPECT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 20);
  EXPECT_EQ(posDef, 0);
  EXPECT_EQ(dense(sys_.matrix), before);
  EXPECT_EQ(sys_.analysed, 0);

  // Shapes that disagree.
  op_.shiftData = identity(3);
  EXPECT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 20);
}

TEST_F(OperatorTest, EmptyMLeavesKAsItIs) {
  NlpSpMat* H = sparse(2, 2, {{0, 0, 2}, {1, 1, 3}});
  NlpSpMat* M = sparse(0, 0, {});
  makeShifted(H, M, 1.0, 2);
  // The caller put K = diag(5, 7) there itself.
  NlpSpMat* K = sys_.matrix;
  // Only the column ends are written; the start of column 0 has to be 0 already. If the form did
  // touch K, the 5 would not survive.
  K->colPtr[1] = 1; K->colPtr[2] = 2;
  K->rowInd[0] = 0; K->rowInd[1] = 1;
  K->values[0] = 5; K->values[1] = 7;
  int32_t posDef = -1;
  ASSERT_EQ(nlpOperatorFormShifted(&ctx_, &op_, &posDef), 0);
  EXPECT_EQ(posDef, 1);
  EXPECT_EQ(K->values[0], 5.0);
}

TEST_F(OperatorTest, ApplyScaled) {
  NlpSpMat* H = identity(2);
  // S is passed as the shift matrix and supplies the scaling. Its entry 4 divides by the root 2
  // before and after H: 1 becomes 0.5, the identity keeps it, and the result is 0.25.
  NlpSpMat* S = sparse(2, 2, {{0, 0, 4}, {1, 1, 1}});
  int32_t err = 0;
  nlpOperatorCreate(&ctx_, 2, &op_, spMul, H, countingShift, S, 0.0, &err);
  const double x[2] = {1, 1};
  double y[2];
  EXPECT_EQ(nlpOperatorApplyScaled(&ctx_, &op_, x, y), 0);
  EXPECT_EQ(y[0], 0.25);
  EXPECT_EQ(y[1], 1.0);

  // apply's status is returned; the second scaling still runs.
  op_.apply = [](NlpContext*, void*, const double*, double* out) -> int32_t {
    // Ignores its input and writes a known output before failing. The 8 in the first entry must
    // come back as 8 / 2 = 4, which proves that the second scaling ran in spite of status 3.
    out[0] = 8.0;
    out[1] = 8.0;
    return 3;
  };
  EXPECT_EQ(nlpOperatorApplyScaled(&ctx_, &op_, x, y), 3);
  EXPECT_EQ(y[0], 4.0);
  EXPECT_EQ(y[1], 8.0);
}

}  // namespace
