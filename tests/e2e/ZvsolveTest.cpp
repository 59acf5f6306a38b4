// The command-line program: listing, usage errors, and an exit status that
// follows the solve's return code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "problems/TestProblem.h"

namespace {

struct ProgramRun {
  int exitCode;
  std::string out;
};

ProgramRun zvsolve(const std::string& args) {
  std::string cmd = std::string(ZVSOLVE_PATH) + " " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ProgramRun r{-1, {}};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The integer after "key": in a one-line JSON object; INT32_MIN when absent.
int jsonInt(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(json.substr(at + key.size() + 4));
}

TEST(Zvsolve, ListsEveryProblemNameFirst) {
  ProgramRun r = zvsolve("--list");
  EXPECT_EQ(r.exitCode, 0);
  for (const TestProblem& t : testProblems())
    EXPECT_NE(r.out.find(std::string(t.name) + " "), std::string::npos) << t.name;
  EXPECT_EQ(r.out.rfind("rosenbrock ", 0), 0u);
}

TEST(Zvsolve, UsageErrorsExitWithTwo) {
  for (const char* args : {"no_such_problem", "hs071 --no-such-option", "hs071 --max-iter",
                           "hs071 --max-iter ten", "hs071 --opt-tol -1", "hs071 hs035"})
    EXPECT_EQ(zvsolve(args).exitCode, 2) << args;
}

TEST(Zvsolve, ExitStatusFollowsTheReturnCode) {
  for (const char* args : {"hs071 --json", "rosenbrock --json --algorithm 8",
                           "hs035 --json --algorithm 42 --max-iter 5"}) {
    ProgramRun r = zvsolve(args);
    ASSERT_NE(r.out.find("\"problem\""), std::string::npos) << args << ": " << r.out;
    int rc = jsonInt(r.out, "return_code");
    ASSERT_NE(rc, INT32_MIN) << r.out;
    EXPECT_EQ(r.exitCode, rc == 0 ? 0 : 1) << args;
  }
  // Algorithm 8 and codes outside 1..9 are not available: return code 7.
  EXPECT_EQ(jsonInt(zvsolve("hs035 --json --algorithm 42").out, "return_code"), 7);
}

}  // namespace
