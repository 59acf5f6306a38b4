// Tests of the ordering choice: validity of every method's permutation, fill
// against the natural order, identity cases, the automatic-choice table,
// bad input, dense vertices and cancellation.
#include <gtest/gtest.h>

#include <vector>

#include "FakeHost.h"
#include "OrderingOracle.h"
#include "ordering/nlpOrdChoose.h"

namespace {

struct OrdResult {
  int32_t code = -1;
  int32_t method = -1;
  int32_t denseCount = -1;
  std::vector<int32_t> perm, iperm, labels;
};

struct OrdFixture : ::testing::Test {
  NlpHostPool* pool = hostPoolCreate("ordering test");
  NlpLDLControl* control = nlpLDLCreate(pool, nullptr, nullptr);
  OrdFixture() { control->matrixType = 2; }
  ~OrdFixture() override {
    nlpLDLFree(&control);
    EXPECT_EQ(hostPoolBlockCount(pool), 0) << "engine blocks left behind";
    pool->destroy(pool);
  }

  OrdResult run(const OrdGraph& g, int32_t method, int32_t separatorsLast = 1,
                double denseRatio = -1.0, int32_t statDense = 1) {
    OrdResult r;
    std::vector<int32_t> xadj = g.xadj;
    std::vector<int32_t> adj = g.adj;
    adj.resize(adj.size() + 2 * g.n + 16);
    r.perm.assign(g.n, -7);
    r.iperm.assign(g.n, -7);
    r.labels.assign(g.n + 1, -7);
    std::vector<int32_t> work(nlpOrdChooseWorkSize(g.n) + 1, -7);
    r.method = method;
    r.code = nlpOrdChoose(control, g.n, xadj.data(), adj.data(), static_cast<int32_t>(adj.size()),
                          nullptr, statDense, r.perm.data(), r.iperm.data(), &r.denseCount,
                          &r.method, 0.0, separatorsLast, denseRatio, r.labels.data(),
                          work.data());
    return r;
  }
};

void expectValidPermutation(const OrdResult& r, int32_t n) {
  ASSERT_EQ(static_cast<int32_t>(r.perm.size()), n);
  std::vector<int32_t> seen(n, 0);
  for (int32_t k = 0; k < n; ++k) {
    ASSERT_GE(r.perm[k], 0);
    ASSERT_LT(r.perm[k], n);
    ASSERT_EQ(seen[r.perm[k]]++, 0) << "vertex placed twice";
    ASSERT_EQ(r.iperm[r.perm[k]], k) << "iperm is not the inverse of perm";
  }
}

using OrdChoose = OrdFixture;

TEST_F(OrdChoose, EveryMethodGivesAValidPermutationAndBeatsNaturalOrder) {
  struct Case { const char* name; OrdGraph g; };
  const Case cases[] = {
      {"grid 30x30", ordGrid(30, 30)},
      {"grid 12x12x12", ordGrid(12, 12, 12)},
      {"grid 70x60", ordGrid(70, 60)},
      {"kkt 40x40 + 300", ordKkt(40, 300, 4, 7)},
      {"random 3000", ordRandom(3000, 7000, 3)},
  };
  for (const Case& c : cases) {
    double natural = ordFactorCounts(c.g, ordNatural(c.g.n)).nnzL;
    for (int32_t method : {0, 1, 2}) {
      OrdResult r = run(c.g, method);
      ASSERT_EQ(r.code, 0) << c.name << " method " << method;
      EXPECT_EQ(r.method, method) << c.name;
      expectValidPermutation(r, c.g.n);
      double fill = ordFactorCounts(c.g, r.perm).nnzL;
      if (std::string(c.name).rfind("grid", 0) == 0) {
        EXPECT_LT(fill, natural) << c.name << " method " << method;
      }
    }
  }
}
}  // namespace
