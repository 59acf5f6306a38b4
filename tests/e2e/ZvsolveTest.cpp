// The command-line program: listing, usage errors, and an exit status that
// follows the solve's return code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "problems/TestProblem.h"

namespace {

// Result of one run of the program. The tests below start it through zvsolve, then compare
// exitCode and search the captured text in out; jsonInt picks single numbers out of that text.
struct ProgramRun {
  int exitCode;
  std::string out;
};

// Runs zvsolve with args; out holds its standard output, or with errOnly its
// standard error alone.
ProgramRun zvsolve(const std::string& args, bool errOnly = false) {
  // The order of the redirections matters: 2>&1 first points standard error at the pipe, and only
  // then is standard output discarded. The other way round both streams would go to /dev/null.
  std::string cmd = std::string(ZVSOLVE_PATH) + " " + args +
                    (errOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
  FILE* p = popen(cmd.c_str(), "r");
  // An exit code of -1 stays in place when popen fails, and it matches none of the codes the tests
  // expect.
  ProgramRun r{-1, {}};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command and returns a wait status, not the exit code, so it has to be
  // unpacked. An end other than a normal exit is reported as -1.
  int st = pclose(p);
  r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The integer after "key": in a one-line JSON object; INT32_MIN when absent.
int jsonInt(const std::string& json, const std::string& key) {
  // The leading quote keeps "status" from matching inside "soln_status". The 4 added below covers
  // two quotes, the colon and the space: for return_code the number starts 11 + 4 = 15 characters
  // after the match. stoi stops at the comma that follows, but throws if the value is not a
  // number, such as null.
  auto at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(json.substr(at + key.size() + 4));
}

TEST(Zvsolve, ListsEveryProblemNameFirst) {
  ProgramRun r = zvsolve("--list");
  EXPECT_EQ(r.exitCode, 0);
  // The space after the name keeps a longer name from standing in for a shorter one: "wood " is
  // not found in "wood_free".
  for (const TestProblem& t : testProblems())
    EXPECT_NE(r.out.find(std::string(t.name) + " "), std::string::npos) << t.name;
  EXPECT_EQ(r.out.rfind("rosenbrock ", 0), 0u);
  // Every description starts in one column, also after names longer than 12.
  size_t column = std::string::npos, lines = 0;
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    // The first space ends the name, and the next character that is not a space starts the
    // description. The first line sets the column that the others must share.
    const size_t desc = line.find_first_not_of(' ', line.find(' '));
    if (column == std::string::npos) column = desc;
    EXPECT_EQ(desc, column) << line;
    ++lines;
    // A final newline moves at to the end of the text, so no empty last line is counted; a last
    // line without a newline ends the loop too.
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_EQ(lines, testProblems().size());
}

TEST(Zvsolve, UsageErrorsExitWithTwo) {
  for (const char* args : {"no_such_problem", "hs071 --no-such-option", "hs071 --max-iter",
                           "hs071 --max-iter ten", "hs071 --opt-tol -1", "hs071 hs035",
                           "hs071 --formulation 5", "hs071 --penalty -1"}) {
    ProgramRun r = zvsolve(args, true);
    EXPECT_EQ(r.exitCode, 2) << args;
    // One line on standard error that names what is wrong.
    ASSERT_FALSE(r.out.empty()) << args;
    // The first newline must also be the last character. On empty output both sides would be npos
    // and compare equal, which is why emptiness is ruled out first.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << args << ": " << r.out;
    EXPECT_EQ(r.out.rfind("zvsolve: ", 0), 0u) << r.out;
  }
  EXPECT_NE(zvsolve("no_such_problem", true).out.find("no_such_problem"), std::string::npos);
  EXPECT_NE(zvsolve("hs071 --no-such-option", true).out.find("--no-such-option"),
            std::string::npos);
}

// Algorithm 2 takes no general constraints and hs035 has one, so this run ends without a solution
// and shows how the empty fields are printed.
TEST(Zvsolve, JsonHoldsExactlyTheNamedFields) {
  ProgramRun r = zvsolve("hs035 --json --algorithm 2");
  const char* keys[] = {"problem",       "algorithm", "status",     "soln_status",
                        "return_code",   "objective", "iterations", "infeasibility",
                        "opt_error",     "solve_time", "x"};
  // One object on one line, the keys in this order and no others.
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  size_t at = 0, count = 0;
  for (const char* k : keys) {
    // Each search starts at the previous key, so a key printed out of order is not found.
    size_t next = r.out.find("\"" + std::string(k) + "\": ", at);
    ASSERT_NE(next, std::string::npos) << k << " in " << r.out;
    at = next;
  }
  // Counting every quote-colon-space catches keys beyond the list, which the ordered search would
  // pass over.
  for (size_t p = r.out.find("\": "); p != std::string::npos; p = r.out.find("\": ", p + 1))
    ++count;
  EXPECT_EQ(count, std::size(keys));
  EXPECT_NE(r.out.find("\"problem\": \"hs035\""), std::string::npos);
  EXPECT_NE(r.out.find("\"status\": \"InternalError\""), std::string::npos) << r.out;
  // No solution: nothing made up.
  EXPECT_NE(r.out.find("\"objective\": null"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"x\": []"), std::string::npos) << r.out;
}

TEST(Zvsolve, AlgorithmEightAnnouncesItselfAndFails) {
  // A solve that is refused exits with 1, unlike the 2 of a usage error.
  ProgramRun r = zvsolve("rosenbrock --algorithm 8");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("The Filter Linesearch Interior Point algorithm is used."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Return code:       7"), std::string::npos) << r.out;
}

TEST(Zvsolve, ExitStatusFollowsTheReturnCode) {
  for (const char* args : {"hs071 --json", "rosenbrock --json --algorithm 8",
                           "hs035 --json --algorithm 42 --max-iter 5"}) {
    ProgramRun r = zvsolve(args);
    ASSERT_NE(r.out.find("\"problem\""), std::string::npos) << args << ": " << r.out;
    int rc = jsonInt(r.out, "return_code");
    // Without this stop a missing key would pass for a nonzero return code and agree with an exit
    // code of 1.
    ASSERT_NE(rc, INT32_MIN) << r.out;
    EXPECT_EQ(r.exitCode, rc == 0 ? 0 : 1) << args;
  }
  // Algorithm 8 and codes outside 1..9 are not available: return code 7.
  EXPECT_EQ(jsonInt(zvsolve("hs035 --json --algorithm 42").out, "return_code"), 7);
}

TEST(Zvsolve, TrustRegionCodesWithEveryHessianKind) {
  for (const char* args : {"wood --json --algorithm 2", "wood --json --algorithm 3",
                           "hs038 --json --algorithm 2 --hess-type 2",
                           "hs038 --json --algorithm 3 --hess-type 10",
                           "wood --json --algorithm 3 --hess-type 12",
                           "wood --json --algorithm 2 --hess-type 2"}) {
    ProgramRun r = zvsolve(args);
    EXPECT_EQ(r.exitCode, 0) << args << ": " << r.out;
    // The exit code alone does not show convergence: a run that stops at its iteration limit also
    // has return code 0.
    EXPECT_NE(r.out.find("\"status\": \"Optimal\""), std::string::npos) << args << ": " << r.out;
  }
  EXPECT_EQ(zvsolve("wood --hess-type 0", true).exitCode, 2);
}

TEST(Zvsolve, FormulationRunsTheFeasibilitySeek) {
  ProgramRun r = zvsolve("hs071 --formulation 2 --penalty 50");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("The problem is reformulated for the feasibility seek."), std::string::npos)
      << r.out;
  // The run must report both ends of the detour, the reformulation and the way back to the problem
  // as given.
  EXPECT_NE(r.out.find("mapped back to the original problem"), std::string::npos) << r.out;
}

}  // namespace

TEST(Zvsolve, MultistartHybridAndConcurrentOptions) {
  struct Case {
    const char* args;
    int exitCode, solnStatus, iterations;  // iterations INT32_MIN: not checked
  };
  // The first two rows expect as many iterations as --ms-max-local 3 and --ms-pick-solve 2 name.
  const Case cases[] = {
      {"hs071 --multistart --ms-technique 0 --ms-max-local 3 --ms-print-level 0 --json", 0, 10, 3},
      {"hs071 --multistart --ms-technique 0 --ms-max-local 4 --ms-pick-solve 2 --box-half-width 1 --json", 0,
       10, 2},
      {"hs021 --algorithm 4 --hybrid --json", 0, 10, INT32_MIN},
      {"hs021 --algorithm 9 --json", 0, 10, INT32_MIN},
  };
  for (const Case& c : cases) {
    ProgramRun r = zvsolve(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(jsonInt(r.out, "soln_status"), c.solnStatus) << c.args;
    if (c.iterations != INT32_MIN) {
      EXPECT_EQ(jsonInt(r.out, "iterations"), c.iterations) << c.args;
    }
  }
  for (const char* bad : {"hs071 --ms-max-local x", "hs071 --box-half-width -1",
                          "hs071 --ms-print-level"})
    EXPECT_EQ(zvsolve(bad).exitCode, 2) << bad;
}
