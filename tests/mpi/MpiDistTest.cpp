// Distributed multistart over the host's MPI communicator, run under mpirun with 3 and 4
// processes: the protocol on real transfers (shares, the best node's solution at the lead,
// the summary at the root), a whole solve through the host on every process, and a node
// whose solves all fail.  Every process runs every test; the last process is the root.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstring>

#include "host/HostComm.h"
#include "host/HostSolver.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/nlpMSDist.h"
#include "problems/TestProblem.h"
#include "shell/nlpInstOps.h"
#include "support/DistTestNode.h"

namespace {

NlpHostComm* theComm = nullptr;

int64_t own() { return theComm->ops->ownNode(theComm->ops); }
int64_t root() { return theComm->ops->rootNode(theComm->ops); }
int64_t nodes() { return theComm->ops->nodeCount(theComm->ops); }

TEST(MpiDist, ProtocolOverRealTransfers) {
  DistTestNode node(theComm, 0, {-6, -1}, {6, 1}, 1);
  node.options.msMaxLocal = 100;
  node.options.seed = 5;
  const int64_t solving = nodes() - 1;
  if (own() == root()) {
    EXPECT_EQ(nlpInstCollectRemoteOutput(&node.inst), 0);
    EXPECT_NE(node.text().find("Random seed used by the multistart: 5."), std::string::npos)
        << node.text();
    EXPECT_NE(node.text().find("Number of starting points sampled: " +
                               std::to_string(100 * (solving - 1)) + "."),
              std::string::npos)
        << node.text();
    return;
  }
  if (own() == 0) {
    const int32_t word = 0;
    ASSERT_EQ(theComm->ops->send(theComm->ops, &word, 4, root(), 0), 0u);
  }
  NlpMSDistHandlerSave save{};
  int32_t rc = nlpMSDistBegin(&node.inst, 1, 0, &save);
  ASSERT_EQ(rc, 0);
  const NlpMSDistSettings* s = node.inst.distSettings;
  const int64_t share = 100 / solving + (own() < 100 % solving ? 1 : 0);
  EXPECT_EQ(s->solveShare, share);
  const double width = 12.0 / double(solving);
  EXPECT_DOUBLE_EQ(s->lower[0], -6 + width * double(own()));
  EXPECT_DOUBLE_EQ(s->upper[0], -6 + width * double(own() + 1));
  // Every node but the lead has a solution; the highest node's is the best.
  if (own() != 0) node.solved(-double(own()), 0.0, 10.0 * double(own()));
  EXPECT_EQ(nlpMSDistFinish(&node.inst, 0, &save), 0);
  if (own() == 0) {
    EXPECT_EQ(node.result.objective, -double(solving - 1));
    EXPECT_EQ(node.x[0], 10.0 * double(solving - 1));
    EXPECT_EQ(node.result.seedUsed, 5);
  }
}

// Whole solves through the host: every process calls hostSolve; process `failing` (or none)
// has an objective that always fails.
HostSolveResult solveEverywhere(int64_t failing) {
  const TestProblem* t = testProblemFind("hs071");
  EXPECT_NE(t, nullptr);
  HostProblem p = testProblemDescribe(*t);
  if (own() == failing) p.objective = [](const double*, double*, double*) { return 1; };
  HostSolveOptions so;
  so.options = hostDefaultOptions();
  so.comm = theComm;
  so.leadNode = 0;
  return hostSolve(p, so);
}

TEST(MpiDist, WholeSolveReachesTheLeadAndTheRoot) {
  HostSolveResult r = solveEverywhere(-1);
  ASSERT_EQ(r.error, "");
  if (own() == root()) {
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_NE(r.log.find("further"), std::string::npos) << r.log;
  } else {
    EXPECT_EQ(r.returnCode, 0) << r.log;
    if (own() == 0) {
      EXPECT_EQ(r.status, NLP_STATUS_OPTIMAL);
      EXPECT_NEAR(r.objective, 17.0140173, 1e-4);
    }
  }
}

TEST(MpiDist, ANodeWhoseSolvesFailLeavesTheRestToFinish) {
  // Node 1's objective always fails: it ends without a solution (status Failed) and tells
  // the lead so; the lead still returns the other nodes' best, the root its summary.
  HostSolveResult r = solveEverywhere(1);
  ASSERT_EQ(r.error, "");
  if (own() == root()) {
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_NE(r.log.find("Objective value of the solution returned: 17.01"), std::string::npos)
        << r.log;
  } else if (own() == 1) {
    EXPECT_EQ(r.status, NLP_STATUS_FAILURE);
    EXPECT_EQ(r.valid, 0);
  } else if (own() == 0) {
    EXPECT_EQ(r.returnCode, 0) << r.log;
    EXPECT_EQ(r.valid, 1);
    EXPECT_NEAR(r.objective, 17.0140173, 1e-4);
  }
}

TEST(MpiDist, SameGlobalOptimumAsTheThreadedRun) {
  // Multimodal problems with many local minima: the threaded run on each process alone and
  // the distributed run over all of them (two worker threads each, one seed) reach the same
  // published global minimum at the lead.
  for (const char* name : {"rastrigin", "levy"}) {
    const TestProblem* t = testProblemFind(name);
    ASSERT_NE(t, nullptr) << name;
    HostSolveOptions so;
    so.options = hostDefaultOptions();
    so.options.multistart = 1;
    so.options.msParallel = 1;
    so.options.msTechnique = 1;
    so.options.numContexts = 2;
    so.options.seed = 17;
    so.options.msMaxLocal = 100;
    so.recordLog = false;
    const HostSolveResult threaded = hostSolve(testProblemDescribe(*t), so);
    so.comm = theComm;
    so.leadNode = 0;
    const HostSolveResult dist = hostSolve(testProblemDescribe(*t), so);
    ASSERT_EQ(dist.error, "") << name;
    if (own() != 0) continue;
    const double tol = 1e-6 * std::fmax(1.0, std::fabs(t->fStar));
    EXPECT_EQ(threaded.returnCode, 0) << name;
    EXPECT_EQ(dist.returnCode, 0) << name;
    EXPECT_EQ(dist.valid, 1) << name;
    EXPECT_NEAR(threaded.objective, t->fStar, tol) << name;
    EXPECT_NEAR(dist.objective, threaded.objective, tol) << name;
    // The lead's counts sum every node's; the cap holds over the whole run.
    EXPECT_GT(dist.msSolves, 0) << name;
    EXPECT_LE(dist.msSolves, 100) << name;
    EXPECT_EQ(dist.seedUsed, 17) << name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string error;
  theComm = hostCommCreate(&error);
  if (!theComm) {
    std::fprintf(stderr, "no communicator: %s\n", error.c_str());
    return 1;
  }
  int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  hostCommFree(&theComm);
  hostCommFinalize();
  return anyFailed;
}
