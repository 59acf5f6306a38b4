// TestProblem.cpp - the registry of built-in test problems.
#include "problems/TestProblem.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "problems/problemsBounded.h"
#include "problems/problemsClassic.h"
#include "problems/problemsDegenerate.h"
#include "problems/problemsEdge.h"
#include "problems/problemsGen.h"
#include "problems/problemsHS.h"
#include "problems/problemsHSMore.h"
#include "problems/problemsHSRest.h"
#include "problems/problemsHard.h"
#include "problems/problemsLarge.h"
#include "problems/problemsLeastSquares.h"
#include "problems/problemsMultimodal.h"
#include "problems/problemsMGH.h"
#include "problems/problemsMGHMore.h"
#include "problems/problemsScalable.h"
#include "problems/problemsScaled.h"
#include "problems/problemsSpecial.h"

// Builds the table of built-in problems once, on first use, and answers lookups, pattern setup and
// classification against it. The by-name lookups go through testProblems(), so the first caller of
// any of them pays for constructing every problem. A caller finds an entry, optionally has it
// rebuilt at another size, then passes it to testProblemDescribe for the solver. The table is not
// modified after construction, so pointers and references into it stay valid until static
// destruction.
const std::vector<TestProblem>& testProblems() {
  static const std::vector<TestProblem> all = {
      problemRosenbrock(), problemWood(), problemHs006(), problemHs035(), problemHs040(),
      problemHs071(), problemExtRosenbrock(10), problemPowellSingular(),
      problemWoodUnconstrained(), problemBeale(), problemHelicalValley(),
      problemBrownBadlyScaled(), problemTrigonometric(kTrigonometricN),
      problemVariablyDimensioned(10), problemL1Quadratic(), problemMisra1a(),
      // constrained
      problemHs007(), problemHs014(), problemHs021(), problemHs039(), problemHs043(),
      problemHs076(), problemHs100(), problemHs106(), problemHs108(), problemHs113(),
      problemHs116(), problemHs118(), problemLPSmall(), problemLPInfeasible(), problemLPUnbounded(), problemInfeasible(),
      problemUnbounded(),
      problemMaxProduct(),
      // bounds only, and a saddle
      problemHs001(), problemHs002(), problemHs003(), problemHs004(), problemHs005(),
      problemHs025(), problemHs038(), problemHs045(), problemHs110(), problemSaddle(),
      // scalable (registered small; testProblemFindSized builds them at any size)
      problemOptControl(500), problemHangingChain(500), problemBoundedChain(kBoundedChainN),
      problemLPPathCover(kLPPathCoverN),
      // many local minima (multistart)
      problemSixHumpCamel(), problemBranin(), problemRastrigin(2), problemLevy(2),
      problemGomezLevy(), problemWellChain(100)};
  // The lambda runs once, after the list above is complete, and starts from a copy of it. Its push
  // order fixes the listing order, so a new group belongs where it should be listed.
  static const std::vector<TestProblem> withMore = [] {
    std::vector<TestProblem> v = all;
    for (auto& p : problemsHSMore()) v.push_back(p);
    for (auto& p : problemsMGHMore()) v.push_back(p);
    for (auto& p : problemsHSRest()) v.push_back(p);
    for (auto& p : problemsDegenerate()) v.push_back(p);
    v.push_back(problemDupChain(kDupChainN));
    for (auto& p : {problemObstacle(kObstacleNx), problemBratuControl(kBratuControlNx),
                    problemBroydenLeastSquares(kBroydenLsN), problemPortfolio(kPortfolioN),
                    problemManyRows(kManyRowsN)})
      v.push_back(p);
    for (auto& p : problemsScaled()) v.push_back(p);
    for (auto& p : problemsHard()) v.push_back(p);
    v.push_back(problemDenseRows(kDenseRowsN));
    for (auto& p : problemsGenerated()) v.push_back(p);
    v.push_back(problemExtPowellSingular(kExtPowellN));
    v.push_back(problemSolidFuel(kSolidFuelNx));
    for (auto& p : problemsEdge()) v.push_back(p);
    v.push_back(problemSplitChain(kDupChainN));
    return v;
  }();
  return withMore;
}

// Repeated names return the same pointer, so the list grows only with distinct names. Each string
// has its own heap allocation because growth of the vector would otherwise move the strings and
// could invalidate pointers already handed out. The list is never deleted, which keeps names
// usable even during static destruction, and the lock covers both search and insertion.
const char* testProblemStoredName(const std::string& name) {
  static auto* names = new std::vector<std::unique_ptr<std::string>>();
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  for (const auto& t : *names)
    if (*t == name) return t->c_str();
  names->push_back(std::make_unique<std::string>(name));
  return names->back()->c_str();
}

bool testProblemHasOptimum(const TestProblem& p) { return !std::isnan(p.fStar); }

// A registered name takes precedence over the generated family, which is asked only when the table
// has no match. With n <= 0, or for an entry without a sized builder, out becomes a copy of the
// registered problem and the requested size is ignored.
bool testProblemFindSized(const std::string& name, int64_t n, TestProblem& out) {
  const TestProblem* p = testProblemFind(name);
  if (!p) return problemGeneratedFind(name, n, out);
  out = n > 0 && p->sized ? p->sized(n) : *p;
  return true;
}

// Compares text, not pointers, in table order, so the first of two equal names would win. Callers
// get a pointer into the shared table and must copy the entry before changing it.
const TestProblem* testProblemFind(const std::string& name) {
  for (const TestProblem& p : testProblems())
    if (name == p.name) return &p;
  return nullptr;
}

const char* testProblemDefault() { return "hs071"; }

// Needs p.n set beforehand and replaces any earlier pattern. For n = 3 the starts become 0, 1, 2,
// 3 and the rows 0, 1, 2, so the Hessian callback must write exactly one value per variable, in
// variable order.
void testProblemDiagonalHessian(TestProblem& p) {
  p.hessColStart.resize(p.n + 1);
  p.hessRow.resize(p.n);
  for (int32_t j = 0; j <= p.n; ++j) p.hessColStart[j] = j;
  for (int32_t j = 0; j < p.n; ++j) p.hessRow[j] = j;
}

// One finite bound on either side is enough to return false. Bounds set to kTestInf (1e20) pass
// the 1e19 limit.
bool testProblemUnconstrained(const TestProblem& p) {
  if (p.m != 0) return false;
  for (int32_t j = 0; j < p.n; ++j)
    if (p.xl[j] > -1e19 || p.xu[j] < 1e19) return false;
  return true;
}

// Copies the vectors and callbacks, so the result does not depend on t staying alive. The
// reference data (fStar, xStar, expect) and l1Weight are not carried over; a caller that needs
// them must keep the TestProblem.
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
  // Without constraints the callback is empty, and the field then keeps its HostProblem default.
  if (t.constraints) p.constraints = t.constraints;
  p.hessian = t.hessian;
  p.maximize = t.maximize;
  p.linearRows = t.linearRows;
  p.numTerms = t.numTerms;
  p.termJacRowStart = t.termJacRowStart;
  p.termJacCol = t.termJacCol;
  p.terms = t.terms;
  return p;
}
