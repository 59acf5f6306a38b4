// TestProblem.cpp - the registry of built-in test problems.
#include "problems/TestProblem.h"

#include "problems/problemsClassic.h"
#include "problems/problemsMGH.h"

const std::vector<TestProblem>& testProblems() {
  static const std::vector<TestProblem> all = {
      problemRosenbrock(), problemWood(), problemHs006(), problemHs035(), problemHs040(),
      problemHs071(), problemExtRosenbrock(10), problemPowellSingular(),
      problemWoodUnconstrained(), problemBeale(), problemHelicalValley(),
      problemBrownBadlyScaled(), problemTrigonometric(kTrigonometricN),
      problemVariablyDimensioned(10), problemL1Quadratic()};
  return all;
}

const TestProblem* testProblemFind(const std::string& name) {
  for (const TestProblem& p : testProblems())
    if (name == p.name) return &p;
  return nullptr;
}

const char* testProblemDefault() { return "hs071"; }

bool testProblemUnconstrained(const TestProblem& p) {
  if (p.m != 0) return false;
  for (int32_t j = 0; j < p.n; ++j)
    if (p.xl[j] > -1e19 || p.xu[j] < 1e19) return false;
  return true;
}

HostProblem testProblemDescribe(const TestProblem& t) {
  HostProblem p;
  p.n = t.n;
  p.m = t.m;
  p.xl = t.xl;
  p.xu = t.xu;
  p.cl = t.cl;
  p.cu = t.cu;
  p.x0 = t.x0;
  p.jacRowStart = t.jacRowStart;
  p.jacCol = t.jacCol;
  p.hessColStart = t.hessColStart;
  p.hessRow = t.hessRow;
  p.objective = t.objective;
  if (t.constraints) p.constraints = t.constraints;
  p.hessian = t.hessian;
  return p;
}
