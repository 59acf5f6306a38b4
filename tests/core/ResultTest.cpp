// Result records: create and copy by flags, the largest violation by type letter, the
// missing value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/FakeHost.h"
#include "host/HostPool.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"

namespace {

// Checks how result records are created, copied and freed, how the largest bound violation is
// measured, and how a missing value is recognised. The fixture gives each record test a fresh pool
// and a problem with 3 variables and 2 constraints, and the pool's block count shows whether
// everything allocated was returned. The violation tests need no pool: they point a problem at
// local arrays and pass the values in directly.
struct ResultFixture : ::testing::Test {
  NlpHostPool* pool = nullptr;
  NlpProblem prob{};
  void SetUp() override {
    pool = hostPoolCreate("results");
    prob.n = 3;
    prob.m = 2;
  }
  void TearDown() override { pool->destroy(pool); }
};

// Flag 1 asks for startX, 2 for conAux and 4 for boundMult, while x is always made. conMult
// depends on m alone, and conAux needs both its flag and m above 0, so m = 0 with flags 7 gives
// neither.
TEST_F(ResultFixture, CreateByFlags) {
  struct Case {
    int32_t m, flags;
    bool startX, conAux, conMult, boundMult;
  } cases[] = {
      {0, 0, false, false, false, false}, {0, 7, true, false, false, true},
      {2, 0, false, false, true, false},  {2, 1, true, false, true, false},
      {2, 2, false, true, true, false},   {2, 4, false, false, true, true},
      {2, 7, true, true, true, true},
  };
  for (const Case& c : cases) {
    prob.m = c.m;
    NlpResult* r = nullptr;
    ASSERT_EQ(nlpResultCreate(pool, &prob, &r, c.flags), 0);
    EXPECT_NE(r->x, nullptr);
    EXPECT_EQ(r->startX != nullptr, c.startX);
    EXPECT_EQ(r->conAux != nullptr, c.conAux);
    EXPECT_EQ(r->conMult != nullptr, c.conMult);
    EXPECT_EQ(r->boundMult != nullptr, c.boundMult);
    EXPECT_EQ(r->soln_status, 0);
    EXPECT_EQ(r->conValues, nullptr);
    // The 2 stands for the record and x, and each true adds one: flags 7 with m = 2 give 6 blocks.
    int64_t blocks = 2 + c.startX + c.conAux + c.conMult + c.boundMult;
    EXPECT_EQ(hostPoolBlockCount(pool), blocks);  // the record and its vectors
    nlpResultFree(pool, &r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(hostPoolBlockCount(pool), 0);
  }
}

TEST_F(ResultFixture, FailedCreateLeavesNothing) {
  // Six allocations for flags 7: the record, startX, x, conAux, conMult, boundMult.
  for (int64_t k = 1; k <= 7; k++) {
    NlpResult* r = nullptr;
    // Makes the k-th allocation fail. The round with k = 7 lies beyond the six that are made, so
    // it must succeed and proves that the loop covered them all.
    hostPoolFailAfter(k);
    int32_t rc = nlpResultCreate(pool, &prob, &r, 7);
    // Switched off before anything else runs, so only nlpResultCreate meets the failure.
    hostPoolFailAfter(0);
    EXPECT_EQ(rc, k <= 6 ? 5 : 0) << k;
    if (rc == 0) nlpResultFree(pool, &r);
    EXPECT_EQ(hostPoolBlockCount(pool), 0) << k;
  }
}

TEST_F(ResultFixture, CopyByFlags) {
  NlpResult *a = nullptr, *b = nullptr;
  ASSERT_EQ(nlpResultCreate(pool, &prob, &a, 7), 0);
  ASSERT_EQ(nlpResultCreate(pool, &prob, &b, 7), 0);
  for (int i = 0; i < 3; i++) {
    a->startX[i] = 1 + i;
    a->x[i] = 10 + i;
    a->boundMult[i] = 20 + i;
    // The target starts at -1, a value the source never holds, so a vector that was not copied can
    // be told from one that was.
    b->startX[i] = b->x[i] = b->boundMult[i] = -1;
  }
  for (int i = 0; i < 2; i++) {
    a->conAux[i] = 30 + i;
    a->conMult[i] = 40 + i;
    b->conAux[i] = b->conMult[i] = -1;
  }
  a->soln_status = 12;
  a->iterations = 9;
  a->objective = 1.5;
  a->valid = 1;
  a->optError = 1e-7;
  a->infeas = 1e-9;
  a->objValue = 2.5;
  a->algorithmUsed = 6;
  a->solveTime = 99.0;  // not copied
  // The scalars checked below, x and conMult are copied though flag 2 asks only for conAux.
  nlpResultCopy(&prob, a, b, 2);
  EXPECT_EQ(b->soln_status, 12);
  EXPECT_EQ(b->iterations, 9);
  EXPECT_EQ(b->objective, 1.5);
  EXPECT_EQ(b->valid, 1);
  EXPECT_EQ(b->optError, 1e-7);
  EXPECT_EQ(b->infeas, 1e-9);
  EXPECT_EQ(b->objValue, 2.5);
  EXPECT_EQ(b->algorithmUsed, 6);
  EXPECT_EQ(b->solveTime, 0.0);
  EXPECT_EQ(b->x[2], 12.0);
  EXPECT_EQ(b->conMult[1], 41.0);
  EXPECT_EQ(b->conAux[1], 31.0);
  EXPECT_EQ(b->startX[0], -1.0);  // flag 1 not given
  EXPECT_EQ(b->boundMult[0], -1.0);  // flag 4 not given
  // 5 is 1 + 4, which now brings over the two vectors the first copy left at -1.
  nlpResultCopy(&prob, a, b, 5);
  EXPECT_EQ(b->startX[2], 3.0);
  EXPECT_EQ(b->boundMult[2], 22.0);
  nlpResultFree(pool, &a);
  nlpResultFree(pool, &b);
}

// 'E' measures the distance to l, 'G' the shortfall below l, 'L' the excess over u, and 'R'
// whichever side is broken. 'F' and the unlisted 'X' give 0. The unused bound is ignored: 'G' with
// l = 1, u = 0 and v = 0.25 gives 1 - 0.25 = 0.75.
TEST(MaxViolation, LetterTable) {
  const double kNaN = std::nan("");
  struct Case {
    char letter;
    double l, u, v, expect;
  } cases[] = {
      {'E', 3, 3, 1, 2},   {'E', 3, 3, 4.5, 1.5}, {'G', 1, 0, 0.25, 0.75}, {'G', 1, 0, 2, 0},
      {'L', 0, 1, 3, 2},   {'L', 0, 1, -5, 0},    {'R', 0, 1, -1, 1},      {'R', 0, 1, 2.5, 1.5},
      {'R', 0, 1, 0, 0},   {'R', 0, 1, 1, 0},     {'F', 0, 0, 1e30, 0},    {'X', 5, 5, 0, 0},
      {'E', 3, 3, kNaN, kNaN}, {'G', 1, 0, kNaN, kNaN}, {'L', 0, 1, kNaN, kNaN},
      {'R', 0, 1, kNaN, kNaN}, {'F', 0, 0, kNaN, 0},
  };
  for (const Case& c : cases) {
    // As a constraint row.
    NlpProblem p{};
    char ct[1] = {c.letter};
    double cl[1] = {c.l}, cu[1] = {c.u}, cv[1] = {c.v};
    p.m = 1;
    p.conType = ct;
    p.cl = cl;
    p.cu = cu;
    double out = -1;
    // The problem has no variables, so a null x is acceptable; the second call below does the same
    // with the rows.
    nlpMaxViolation(&p, nullptr, cv, &out);
    if (std::isnan(c.expect)) EXPECT_TRUE(std::isnan(out)) << c.letter << " row";
    else EXPECT_EQ(out, c.expect) << c.letter << " row " << c.v;
    // As a variable.
    NlpProblem q{};
    q.n = 1;
    q.varType = ct;
    q.xl = cl;
    q.xu = cu;
    nlpMaxViolation(&q, cv, nullptr, &out);
    if (std::isnan(c.expect)) EXPECT_TRUE(std::isnan(out)) << c.letter << " var";
    else EXPECT_EQ(out, c.expect) << c.letter << " var " << c.v;
  }
}

TEST(MaxViolation, LargestOverRowsAndVariables) {
  NlpProblem p{};
  char vt[3] = {'R', 'G', 'F'};
  double xl[3] = {0, 0, 0}, xu[3] = {1, 0, 0}, x[3] = {0.5, -0.5, 7};
  char ct[2] = {'E', 'L'};
  double cl[2] = {1, 0}, cu[2] = {1, 2}, c[2] = {1.25, 2.0};
  p.n = 3;
  p.m = 2;
  p.varType = vt;
  p.xl = xl;
  p.xu = xu;
  p.conType = ct;
  p.cl = cl;
  p.cu = cu;
  double out = -1;
  // Row 'E' is off by 1.25 - 1 = 0.25, row 'L' sits exactly on its bound, and variable 'G' is 0.5
  // below 0, so the maximum is 0.5. Repairing that variable leaves 0.25 from the row.
  nlpMaxViolation(&p, x, c, &out);
  EXPECT_EQ(out, 0.5);
  x[1] = 0.0;
  nlpMaxViolation(&p, x, c, &out);
  EXPECT_EQ(out, 0.25);
  c[0] = 1.0;
  nlpMaxViolation(&p, x, c, &out);
  EXPECT_EQ(out, 0.0);  // inside all bounds
  // A NaN value of a bounded entry, wherever it stands, is no feasible point.
  for (double* where : {&c[0], &c[1], &x[0], &x[1]}) {
    // Restored after each round, so exactly one entry is NaN at a time. The finite entries before
    // and after it must not hide it, as an ordinary greater-than comparison would.
    const double keep = *where;
    *where = std::nan("");
    nlpMaxViolation(&p, x, c, &out);
    EXPECT_TRUE(std::isnan(out));
    *where = keep;
  }
  x[2] = std::nan("");  // a free variable has nothing to violate
  nlpMaxViolation(&p, x, c, &out);
  EXPECT_EQ(out, 0.0);
}

// Being NaN is not enough: the top sixteen bits must be 0xFFFF. For -1.0 they are 0xBFF0.
TEST(MissingValue, TopSixteenBits) {
  EXPECT_TRUE(nlpIsMissing(nlpMissingValue()));
  uint64_t bits = 0xFFFF000000000000ull;
  double d;
  // Copies the bit pattern unchanged; a cast would convert the integer to its numeric value
  // instead.
  std::memcpy(&d, &bits, 8);
  EXPECT_TRUE(nlpIsMissing(d));
  EXPECT_FALSE(nlpIsMissing(std::nan("")));
  EXPECT_FALSE(nlpIsMissing(-1.0));
}

}  // namespace
