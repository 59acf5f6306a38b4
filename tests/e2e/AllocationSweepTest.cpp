// Every solve path under the host's k-th-allocation failure switch, for every k until
// the solve no longer reaches the k-th allocation: nothing may crash, leak a pool, or
// report success for a run that lost an allocation.
#include <gtest/gtest.h>

#include <cstring>

#include "host/HostJournal.h"
#include "host/HostPool.h"
#include "host/HostSolver.h"
#include "problems/TestProblem.h"

namespace {

struct PathCase {
  const char* problem;
  int32_t algorithm;
};

TEST(AllocationSweep, EverySolvePathFailsHonestly) {
  const PathCase paths[] = {{"rosenbrock", 1}, {"hs035", 1}, {"hs071", 2}, {"hs071", 4},
                            {"hs071", 5},     {"hs071", 6}, {"hs071", 9}, {"hs071", 7},
                            {"infeasible", 7}};
  for (const PathCase& c : paths) {
    SCOPED_TRACE(testing::Message() << c.problem << " algorithm " << c.algorithm);
    const HostProblem p = testProblemDescribe(*testProblemFind(c.problem));
    HostSolveOptions so;
    so.options = hostDefaultOptions();
    so.options.algorithm = c.algorithm;
    so.options.maxIter = 50;
    const HostSolveResult ref = hostSolve(p, so);  // also loads the library once
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    const int64_t pools = hostPoolLiveCount();
    bool reachedEnd = false;
    int64_t k = 1;
    for (; k < 2000 && !reachedEnd; ++k) {
      hostPoolFailAfter(k);
      const HostSolveResult r = hostSolve(p, so);
      hostPoolFailAfter(0);
      EXPECT_EQ(hostPoolLiveCount(), pools) << "k " << k;
      // The failure never fired: the run is the reference run.
      reachedEnd = r.error.empty() && r.returnCode == ref.returnCode && r.status == ref.status &&
                   r.iterations == ref.iterations && r.x.size() == ref.x.size() &&
                   std::memcmp(r.x.data(), ref.x.data(), r.x.size() * sizeof(double)) == 0;
      if (!reachedEnd && r.error.empty() && r.returnCode == 0) {
        // A run that lost an allocation may only end as the reference does when the
        // allocation was one it could do without; it must never invent a solution.
        EXPECT_EQ(r.valid, ref.valid) << "k " << k;
        EXPECT_EQ(r.status, ref.status) << "k " << k;
      }
    }
    EXPECT_TRUE(reachedEnd) << "still failing at k " << k;
    EXPECT_GT(k, 2) << "no allocation was failed";
  }
}

}  // namespace
