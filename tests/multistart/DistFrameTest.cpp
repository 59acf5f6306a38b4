// Whole distributed multistart runs through the threaded frame on the in-process
// communicator: two solving nodes of two workers each and the root, with a fake local
// solver (support/MSLattice.h: the nearest integer point of a lattice function whose
// global minimum is the origin).  A node whose run fails must say so, with the run's code, not the gather's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/HostTask.h"
#include "multistart/nlpMSWire.h"
#include "shell/nlpInstOps.h"
#include "support/DistTestNode.h"
#include "support/MSLattice.h"

namespace {

// A local solve that raises a host exception (trapped by the worker: its job fails).
int32_t raisingRun(NlpContext*, const double*) {
  NlpHostTask* t = hostCurrentTask();
  t->raise(t, 0xC0000005u);
  return 0;
}

// One solving node of a run whose lead is node 0: W workers, cap 60.
struct FrameNode : MSLatticeRun {
  FrameNode(fake::CommNet& net, int64_t node, int32_t workers, bool raising)
      : MSLatticeRun(workers, 1, raising ? raisingRun : msLatticeSnap) {
    options.msMaxLocal = 60;
    result.boundMult = nullptr;
    inst.comm = net.comm(node);
    inst.node = 0;
  }
};

struct FrameRun {
  std::vector<int32_t> codes;
  int32_t collect = -1;
  std::string rootText;
};

// The solving nodes run the frame, the last node of net collects as the root.
FrameRun runFrame(fake::CommNet& net, std::vector<std::unique_ptr<FrameNode>>& nodes,
                  DistTestNode& root) {
  FrameRun out;
  out.codes.assign(nodes.size(), -1);
  uint8_t word[4];
  nlpWirePutI32(word, 0);  // the host's first word: a solve takes place
  NlpHostCommOps* lead = nodes[0]->inst.comm->ops;
  EXPECT_EQ(lead->send(lead, word, 4, lead->rootNode(lead), 0), 0u);
  net.run([&](int64_t k) {
    if (k == net.nodes() - 1) {
      out.collect = nlpInstCollectRemoteOutput(&root.inst);
      return;
    }
    out.codes[size_t(k)] = nlpMSClusterSolve(&nodes[size_t(k)]->inst);
  });
  out.rootText = root.text();
  return out;
}

TEST(MSDistFrame, TwoNodesBringTheGlobalMinimumToTheLead) {
  fake::CommNet net(3);
  std::vector<std::unique_ptr<FrameNode>> nodes;
  for (int64_t k = 0; k < 2; ++k) nodes.push_back(std::make_unique<FrameNode>(net, k, 2, false));
  DistTestNode root(net, 2, 0, {-4, -4}, {4, 4}, 0);
  const FrameRun r = runFrame(net, nodes, root);
  EXPECT_EQ(r.codes, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(r.collect, 0);
  EXPECT_FALSE(net.stuck());
  EXPECT_EQ(net.pending(), 0u);
  // The lead holds the better of the two nodes' answers: the origin.
  const NlpResult& lead = nodes[0]->result;
  EXPECT_EQ(lead.valid, 1);
  EXPECT_NEAR(lead.objective, 0.18, 1e-12);
  EXPECT_EQ(nodes[0]->x[0], 0.0);
  EXPECT_EQ(nodes[0]->x[1], 0.0);
  EXPECT_LE(lead.objective, nodes[1]->result.objective);
  // Node 1 samples only its half of the cut coordinate; the lead's counts sum both nodes.
  EXPECT_GE(nodes[1]->x[0], 0.0);
  EXPECT_GE(lead.msSolves, nodes[1]->result.msSolves);
  EXPECT_LE(lead.msSolves, 60);
  EXPECT_EQ(lead.seedUsed, 7);
}

TEST(MSDistFrame, ANodeWhoseRunFailsReportsItsOwnCode) {
  fake::CommNet net(3);
  std::vector<std::unique_ptr<FrameNode>> nodes;
  nodes.push_back(std::make_unique<FrameNode>(net, 0, 2, false));
  nodes.push_back(std::make_unique<FrameNode>(net, 1, 2, true));
  DistTestNode root(net, 2, 0, {-4, -4}, {4, 4}, 0);
  const FrameRun r = runFrame(net, nodes, root);
  // Node 1's master failed (a trapped exception in a job: 7); the gather that followed went
  // well and must not turn that into success.
  EXPECT_EQ(r.codes[1], 7);
  EXPECT_EQ(nodes[1]->result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_NE(r.rootText.find("failed on node 1 with return code 7"), std::string::npos)
      << r.rootText;
  // The lead and the root still finish, with the lead's own answer.
  EXPECT_EQ(r.codes[0], 0);
  EXPECT_EQ(r.collect, 0);
  EXPECT_EQ(nodes[0]->result.valid, 1);
  EXPECT_FALSE(net.stuck());
  EXPECT_EQ(net.pending(), 0u);
}

}  // namespace
