// ASFixture.h - a set-up and started active-set workspace on a small problem with
// exact derivatives, for the unit tests of the solver's parts.
//
//   f  = hs (x0^4 / 4 + x0 x1 + x1^2 + x2^2 / 2)
//   c0 = x0^2 + x1^2 + x2^2 in [1, 4]
//   c1 = x0 + 2 x1 - x2 = 1
//   x0, x1 free, 0 <= x2 <= 5
//
// hs (asHessScale) scales the objective and so the Hessian's x block: a large
// negative hs gives the KJt matrices the wrong inertia.  Further rows with the
// bounds of rowBounds can be added (each c = x0 + x1 + x2).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "activeset/NlpASWork.h"
#include "activeset/nlpASSetup.h"
#include "core/nlpCodes.h"
#include "solve/NlpEval.h"
#include "support/CtxFixture.h"

inline double asHessScale = 1.0;

inline int32_t asObjFn(NlpEvalHandle*, const double* x, double* f, double* g) {
  const double hs = asHessScale;
  if (f) *f = hs * (0.25 * std::pow(x[0], 4) + x[0] * x[1] + x[1] * x[1] + 0.5 * x[2] * x[2]);
  if (g) {
    g[0] = hs * (std::pow(x[0], 3) + x[1]);
    g[1] = hs * (x[0] + 2 * x[1]);
    g[2] = hs * x[2];
  }
  return 0;
}

// Rows 0 and 1 as above; any further row is x0 + x1 + x2.
inline int32_t asConCount = 2;
inline int32_t asConFn(NlpEvalHandle*, const double* x, double* c, double* jac) {
  if (c) {
    c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    c[1] = x[0] + 2 * x[1] - x[2];
    for (int32_t i = 2; i < asConCount; ++i) c[i] = x[0] + x[1] + x[2];
  }
  if (jac) {
    const double row0[3] = {2 * x[0], 2 * x[1], 2 * x[2]}, row1[3] = {1, 2, -1};
    for (int32_t j = 0; j < 3; ++j) {
      jac[j] = row0[j];
      jac[3 + j] = row1[j];
    }
    for (int32_t i = 2; i < asConCount; ++i)
      for (int32_t j = 0; j < 3; ++j) jac[3 * i + j] = 1.0;
  }
  return 0;
}

// Upper triangle (0,0), (0,1), (1,1), (2,2) of of Hf + y0 Hc0.
inline int32_t asHessFn(NlpEvalHandle*, const double* x, double of, const double* y, double* v) {
  const double hs = asHessScale * of, y0 = y[0];
  v[0] = hs * 3 * x[0] * x[0] + 2 * y0;
  v[1] = hs;
  v[2] = hs * 2 + 2 * y0;
  v[3] = hs + 2 * y0;
  return 0;
}

struct ASFixture {
  CtxFixture f;
  NlpEvalHandle handle{};
  double xl[3] = {-1e20, -1e20, 0.0}, xu[3] = {1e20, 1e20, 5.0};
  std::vector<double> cl, cu;
  std::vector<int32_t> rowStart, cols;
  int32_t hessStart[4] = {0, 1, 3, 4}, hessRows[4] = {0, 0, 1, 2};
  char varType[3] = {'F', 'F', 'R'};
  std::vector<char> conType;
  std::vector<double> rx, sx, rmult;
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpASWork w{};
  int32_t initRc = -1, startRc = -1;

  // The start point x0 and the bounds of the rows after the first two.
  // hessType: the options' HESSTYPE; init = false leaves nlpASInit and nlpASStart to
  // the test.
  explicit ASFixture(std::vector<double> x0 = {0.8, -0.3, 0.4},
                     std::vector<std::pair<double, double>> rowBounds = {},
                     int32_t hessType = NLP_HESS_EXACT, bool init = true) {
    asHessScale = 1.0;
    const int32_t m = 2 + static_cast<int32_t>(rowBounds.size());
    asConCount = m;
    cl = {1.0, 1.0};
    cu = {4.0, 1.0};
    conType = {'R', 'E'};
    for (const auto& b : rowBounds) {
      cl.push_back(b.first);
      cu.push_back(b.second);
      conType.push_back('R');
    }
    for (int32_t i = 0; i <= m; ++i) rowStart.push_back(3 * i);
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < 3; ++j) cols.push_back(j);
    rx = x0;
    sx = x0;
    rmult.assign(m, 0.0);
    problem.n = 3;
    problem.m = m;
    problem.xl = xl;
    problem.xu = xu;
    problem.cl = cl.data();
    problem.cu = cu.data();
    problem.jacNnz = 3 * m;
    problem.jacRowStart = rowStart.data();
    problem.jacCol = cols.data();
    problem.hessNnz = 4;
    problem.hessPattern = {hessStart, hessRows};
    problem.objFn = asObjFn;
    problem.conFn = asConFn;
    problem.hessFn = asHessFn;
    problem.varType = varType;
    problem.conType = conType.data();
    options.HESSTYPE = hessType;
    options.algorithm = NLP_ALG_ACTIVE_SET;
    options.feasTol = 1e-6;
    options.optTol = 1e-6;
    options.maxIter = 100;
    options.timeLimit = 1e9;
    result.x = rx.data();
    result.startX = sx.data();
    result.conMult = rmult.data();
    f.ctx.evalHandle = &handle;
    f.ctx.problem = &problem;
    f.ctx.options = &options;
    f.ctx.result = &result;
    if (!init) return;
    int32_t err = 0;
    initRc = nlpASInit(&f.ctx, &problem, &options, &result, &w, &err);
    if (initRc == 0) startRc = nlpASStart(&f.ctx, &w);
  }
  ~ASFixture() {
    nlpASFree(&f.ctx, &w);
    EXPECT_EQ(f.blocks(), 0);
    asHessScale = 1.0;
    asConCount = 2;
  }
  ASFixture(const ASFixture&) = delete;
  ASFixture& operator=(const ASFixture&) = delete;
};
