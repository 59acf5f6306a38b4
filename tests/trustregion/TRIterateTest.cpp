// The shared trust-region records: the radius update, the counted evaluation, the
// preconditioning level and the drivers' log header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <vector>

#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "core/nlpReturnZero.h"
#include "trustregion/NlpTRIterate.h"
#include "trustregion/NlpTRMethod.h"
#include "trustregion/NlpTROptions.h"

namespace {

NlpTROptions driverOptions() {
  NlpTROptions o{};
  o.initRadius = 1.0;
  o.shrinkRatio = 0.01;
  o.expandRatio = 0.1;
  o.minRadius = 1e-9;
  return o;
}

TEST(TRIterate, RadiusUpdateCases) {
  struct Case {
    const char* what;
    int32_t iter;
    double radius, f, fPrev, alpha, gs, sBs, sMs;
    double want;
  };
  // predicted = alpha (gs + 0.5 alpha min(0, sBs)); gs = -1, sBs = 1 gives -alpha.
  const Case cases[] = {
      {"first iteration", 0, 5.0, 0.0, 0.0, 1.0, -1.0, 1.0, 1.0, 1.0},
      {"full step, good model, on the boundary: doubles", 3, 1.0, -0.9, 0.0, 1.0, -1.0, 1.0,
       1.0, 2.0},
      {"full step, good model, far inside: unchanged", 3, 1.0, -0.9, 0.0, 1.0, -1.0, 1.0, 0.0001,
       1.0},
      {"full step, poor agreement: unchanged", 3, 1.0, -0.05, 0.0, 1.0, -1.0, 1.0, 1.0, 1.0},
      {"shortened step, actual above 0.01 predicted: halves", 3, 1.0, 0.0, 0.0, 0.5, -1.0, 1.0,
       0.25, 0.5},
      {"shortened step, good decrease: unchanged", 3, 1.0, -0.4, 0.0, 0.5, -1.0, 1.0, 0.25, 1.0},
      {"negative curvature enters the prediction", 3, 1.0, -0.5, 0.0, 1.0, -1.0, -2.0, 1.0, 2.0},
      {"floor", 3, 1.5e-9, 1.0, 0.0, 0.5, -1.0, 1.0, 1e-18, 1e-9},
      {"not a number falls to the floor", 3, NAN, 1.0, 0.0, 0.5, -1.0, 1.0, 1e-18, 1e-9},
  };
  const NlpTROptions o = driverOptions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NlpTRIterate it{};
    it.radius = c.radius;
    it.f = c.f;
    it.fPrev = c.fPrev;
    it.alpha = c.alpha;
    it.gs = c.gs;
    it.sBs = c.sBs;
    it.sMs = c.sMs;
    EXPECT_EQ(nlpTRUpdateRadius(nullptr, &o, &it, c.iter), c.want);
    EXPECT_EQ(it.radius, c.want);
    EXPECT_EQ(it.fPrev, c.f);
  }
}

int32_t objective(NlpEvalHandle* h, const double* x, double* f, double* g) {
  *f = x[0] * x[0];
  g[0] = 2.0 * x[0];
  return h ? 5 : 0;  // fails when a handle is given
}

TEST(TRIterate, CountedEvaluationCountsFailures) {
  NlpTRIterate it{};
  it.objFn = objective;
  it.evalFn = nlpTREvalCounted;
  double x = 3.0, f = 0.0, g = 0.0;
  EXPECT_EQ(it.evalFn(&it, &x, &f, &g), 0);
  EXPECT_EQ(f, 9.0);
  EXPECT_EQ(it.nEvals, 1);
  it.evalHandle = reinterpret_cast<NlpEvalHandle*>(&it);
  EXPECT_EQ(it.evalFn(&it, &x, &f, &g), 5);
  EXPECT_EQ(it.nEvals, 2);
}

TEST(TRIterate, PrecLevelAndNoOpRadiusRule) {
  for (int32_t h : {0, 1, 2, 3, 4, 10, 11, 12})
    EXPECT_EQ(nlpTRPrecLevel(h), (h == 1 || h == 3) ? 2 : 0) << h;
  NlpTRMethod m{};
  m.updateRadius = nlpReturnZero<NlpContext*, NlpTRIterate*, void*>;
  NlpTRIterate it{};
  it.radius = 3.0;
  EXPECT_EQ(m.updateRadius(nullptr, &it, nullptr), 0);
  EXPECT_EQ(it.radius, 3.0);
}

std::vector<int64_t> g_ids;
NlpHostStatus captureMessage(JnlLogHandler*, int64_t severity, int64_t id, ...) {
  EXPECT_EQ(severity, 100);
  g_ids.push_back(id);
  return 0;
}

TEST(TRIterate, PrintHeader) {
  JnlLogHandler log{};
  log.message = captureMessage;
  NlpContext ctx{};
  ctx.log = &log;
  g_ids.clear();
  nlpTRPrintHeader(&ctx, 0, 0);
  nlpTRPrintHeader(&ctx, 1, 5);
  EXPECT_TRUE(g_ids.empty());
  nlpTRPrintHeader(&ctx, 0, 5);
  EXPECT_EQ(g_ids, (std::vector<int64_t>{0x937fc932, 0x937fc933}));
  ctx.log = nullptr;
  nlpTRPrintHeader(&ctx, 0, 5);  // silent without a handler
  EXPECT_EQ(g_ids.size(), 2u);
}

// A diagonal Hessian for the settled test: y = diag(h) x.
int32_t diagonalProduct(NlpContext* /*ctx*/, void* data, const double* x, double* y) {
  const double* h = static_cast<const double*>(data);
  for (int32_t i = 0; i < 2; ++i) y[i] = h[i] * x[i];
  return 0;
}

// Whether a point that passes the measure may stand: when the model's promise (conjugate
// gradients on H p = -g over the free variables) is at most tol max(1, |f|); with noisy
// products also after a step that lowered f by nothing; without a product the last
// decrease decides.
TEST(TRIterate, SettledWhenTheModelPromisesNoMore) {
  struct Case {
    const char* what;
    double h[2];
    double g[2];
    double cut;  // the last iteration's decrease of f
    bool held1;  // variable 1 held at a bound
    bool product;
    bool noisy;
    bool settled;
  };
  const Case cases[] = {
      // In units of 1e4 a crawl that cuts f by 1e-7 per step still has a decrease of 1 ahead.
      {"crawl in large units", {1e-8, 1e-8}, {1e-4, 1e-4}, 1e-7, false, true, false, false},
      {"at the minimum", {1.0, 2.0}, {1e-9, 1e-9}, 1e-3, false, true, false, true},
      {"negative curvature (a saddle)", {1.0, -1.0}, {1e-9, 1e-9}, 1e-3, false, true, false, false},
      {"no decrease, a large promise", {1e-8, 1e-8}, {1e-4, 1e-4}, 0.0, false, true, false, false},
      {"no decrease, noisy products", {1e-8, 1e-8}, {1e-4, 1e-4}, 0.0, false, true, true, true},
      {"noisy products still cutting f", {1e-8, 1e-8}, {1e-4, 1e-4}, 1e-7, false, true, true, false},
      {"the promise only along a held variable", {1.0, 1e-8}, {1e-9, 1e-4}, 1e-3, true, true, false, true},
      {"the same variable free", {1.0, 1e-8}, {1e-9, 1e-4}, 1e-3, false, true, false, false},
      {"no product, small decrease", {0.0, 0.0}, {1e-4, 1e-4}, 1e-7, false, false, false, true},
      {"no product, large decrease", {0.0, 0.0}, {1e-4, 1e-4}, 1e-3, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> work(16, 0.0), x = {1e4, 1e4};
    NlpTRIterate it{};
    it.n = 2;
    it.work = work.data();
    it.g = work.data() + 12;
    it.g[0] = c.g[0];
    it.g[1] = c.g[1];
    it.x = x.data();
    it.f = 0.5;
    double h[2] = {c.h[0], c.h[1]};
    const int32_t held[2] = {0, c.held1 ? -1 : 0};
    EXPECT_EQ(nlpTRSettled(nullptr, &it, h, c.product ? diagonalProduct : nullptr, c.noisy, held,
                           it.f + c.cut, 1e-6),
              c.settled);
  }
}

}  // namespace

