// TestProblem.cpp - the registry of built-in test problems.
#include "problems/TestProblem.h"

#include "problems/problemsClassic.h"

const std::vector<TestProblem>& testProblems() {
  static const std::vector<TestProblem> all = {
      problemRosenbrock(), problemWood(), problemHs006(), problemHs035(), problemHs040(),
      problemHs071()};
  return all;
}

const TestProblem* testProblemFind(const std::string& name) {
  for (const TestProblem& p : testProblems())
    if (name == p.name) return &p;
  return nullptr;
}

const char* testProblemDefault() { return "hs071"; }
