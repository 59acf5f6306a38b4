// Distributed multistart protocol on the in-process communicator (N nodes as threads): the
// exchange (shares, the cut of the box, seeds), the gather (best node by the feasibility
// rule, fetch of its solution, the summary at the root), the root's collection, and every
// failure path ending on every node without a hang and without a stale transfer left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>

#include "host/HostJournal.h"
#include "host/HostPool.h"
#include "core/nlpHostHelpers.h"
#include "multistart/NlpMSDistSettings.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/nlpMSDist.h"
#include "multistart/nlpMSDistComm.h"
#include "multistart/nlpMSWire.h"
#include "shell/nlpInstOps.h"
#include "support/DistTestNode.h"

namespace {

using Nodes = std::vector<std::unique_ptr<DistTestNode>>;

// N nodes over the box [lo, hi]; every node's instance names `lead`.
Nodes makeNodes(fake::CommNet& net, int32_t lead, std::vector<double> lo, std::vector<double> hi,
                int32_t m = 0) {
  Nodes nodes;
  for (int64_t k = 0; k < net.nodes(); ++k)
    nodes.push_back(std::make_unique<DistTestNode>(net, k, lead, lo, hi, m));
  return nodes;
}

// The first word from the lead to the root, as the host sends it before the solve.
void hostFirstWord(DistTestNode& lead, int32_t word) {
  NlpHostCommOps* ops = lead.inst.comm->ops;
  uint8_t b[4];
  nlpWirePutI32(b, word);
  ASSERT_EQ(ops->send(ops, b, 4, ops->rootNode(ops), 0), 0u);
}

// Transfers from one node to another whose first four bytes are the kind k (one-word
// transfers only: kinds carry no other 4-byte payload from the lead to a node).
int countKind(const std::vector<fake::CommMessage>& log, int64_t from, int64_t to, int32_t kind) {
  int count = 0;
  for (const auto& m : log)
    if (m.from == from && m.to == to && m.bytes.size() == 4 && nlpWireGetI32(m.bytes.data()) == kind)
      ++count;
  return count;
}

struct RunCodes {
  std::vector<int32_t> begin, finish;
  int32_t collect = -1;
};

// The whole protocol: every solving node begins (technique t), optionally runs `body`, and
// finishes; the root collects.  Returns the codes per node.
RunCodes runProtocol(fake::CommNet& net, Nodes& nodes, int32_t technique,
                     const std::function<int32_t(int64_t, DistTestNode&)>& body,
                     int32_t leadFirstWord = 0) {
  const int64_t root = net.nodes() - 1;
  const int32_t lead = nodes[0]->inst.node;
  RunCodes codes;
  codes.begin.assign(size_t(net.nodes()), -1);
  codes.finish.assign(size_t(net.nodes()), -1);
  hostFirstWord(*nodes[size_t(lead)], leadFirstWord);
  net.run([&](int64_t k) {
    DistTestNode& node = *nodes[size_t(k)];
    if (k == root) {
      codes.collect = nlpInstCollectRemoteOutput(&node.inst);
      return;
    }
    NlpMSDistHandlerSave save{};
    int32_t rc = nlpMSDistBegin(&node.inst, technique, 0, &save);
    codes.begin[size_t(k)] = rc;
    if (rc == 0 && body) rc = body(k, node);
    codes.finish[size_t(k)] = nlpMSDistFinish(&node.inst, rc, &save);
  });
  return codes;
}

TEST(MSDist, SharesAndTechniqueTwoBoxes) {
  struct Case {
    int32_t maxLocal;
    std::vector<int32_t> shares;
  } cases[] = {{100, {34, 33, 33}}, {0, {0, 0, 0}}, {2, {1, 1, 0}}};
  for (const Case& c : cases) {
    fake::CommNet net(4);
    Nodes nodes = makeNodes(net, 0, {-1, -2}, {1, 2});
    std::vector<int32_t> shares(3, -1), seeds(3, 0);
    std::vector<std::vector<double>> lows(3);
    for (auto& n : nodes) n->options.msMaxLocal = c.maxLocal;
    runProtocol(net, nodes, 2, [&](int64_t k, DistTestNode& node) {
      shares[size_t(k)] = node.inst.distSettings->solveShare;
      seeds[size_t(k)] = node.inst.distSettings->nodeSeed;
      lows[size_t(k)].assign(node.inst.distSettings->lower, node.inst.distSettings->lower + 2);
      EXPECT_EQ(node.inst.distSettings->upper[1], 2.0);
      EXPECT_EQ(nlpMSDistStartX(&node.inst), node.result.startX);  // technique 2 keeps it
      return 0;
    });
    EXPECT_EQ(shares, c.shares) << c.maxLocal;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lows[size_t(k)], (std::vector<double>{-1, -2}));
    EXPECT_EQ(std::set<int32_t>(seeds.begin(), seeds.end()).size(), 3u);
    EXPECT_FALSE(net.stuck());
    EXPECT_EQ(net.pending(), 0u);
  }
}

TEST(MSDist, TwoSolvingNodesHalveTheWidestCoordinate) {
  for (int32_t lead : {0, 1}) {
    fake::CommNet net(3);
    // Coordinates 1 and 2 are equally widest: the lower index is cut.
    Nodes nodes = makeNodes(net, lead, {0, -4, 10}, {1, 4, 18});
    std::vector<std::vector<double>> lo(2), hi(2);
    std::vector<const double*> starts(2);
    for (auto& n : nodes) n->options.msMaxLocal = 10;
    RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t k, DistTestNode& node) {
      lo[size_t(k)].assign(node.inst.distSettings->lower, node.inst.distSettings->lower + 3);
      hi[size_t(k)].assign(node.inst.distSettings->upper, node.inst.distSettings->upper + 3);
      starts[size_t(k)] = nlpMSDistStartX(&node.inst);
      return 0;
    });
    EXPECT_EQ(lo[0], (std::vector<double>{0, -4, 10})) << lead;
    EXPECT_EQ(hi[0], (std::vector<double>{1, 0, 18})) << lead;
    EXPECT_EQ(lo[1], (std::vector<double>{0, 0, 10})) << lead;
    EXPECT_EQ(hi[1], (std::vector<double>{1, 4, 18})) << lead;
    // Only the lead adds the caller's start point; no host record was changed.
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(starts[size_t(k)] != nullptr, k == lead) << lead << " " << k;
      EXPECT_EQ(nodes[size_t(k)]->result.startX, nodes[size_t(k)]->startX.data());
    }
    EXPECT_EQ(codes.collect, 0);
    EXPECT_EQ(net.pending(), 0u);
  }
}

TEST(MSDist, OpenBoundsBecomeABoxAroundTheStart) {
  fake::CommNet net(2);
  Nodes nodes = makeNodes(net, 0, {-DBL_MAX, -DBL_MAX, 1, -1e20}, {DBL_MAX, 3, DBL_MAX, 1e20});
  nodes[0]->startX = {10, 0, 0, 0};
  nodes[0]->options.boxHalfWidth = 4;
  std::vector<double> lo, hi;
  runProtocol(net, nodes, 2, [&](int64_t, DistTestNode& node) {
    lo.assign(node.inst.distSettings->lower, node.inst.distSettings->lower + 4);
    hi.assign(node.inst.distSettings->upper, node.inst.distSettings->upper + 4);
    return 0;
  });
  EXPECT_EQ(lo, (std::vector<double>{8, -1, 1, -1e20}));
  EXPECT_EQ(hi, (std::vector<double>{12, 3, 5, 1e20}));
}

TEST(MSDist, NodeSeedsJumpAheadAndNoTwoWorkerStreamsMeet) {
  // Against the plain Park-Miller step applied (k + 1) 2^20 times.
  for (int32_t seed : {1, 12345, 2147483646}) {
    for (int32_t k : {0, 1}) {
      int64_t state = seed;
      for (int64_t i = 0; i < (int64_t(k) + 1) << 20; ++i) nlpParkMillerNext(&state);
      EXPECT_EQ(nlpMSNodeSeed(seed, k), state) << seed << " " << k;
    }
  }
  // Worker j of node k draws from PM^(j+1)(node seed): 16 nodes of 64 workers, all distinct,
  // and none equal to the run seed's own first workers.
  std::set<int64_t> streams;
  for (int32_t k = 0; k < 16; ++k) {
    int64_t s = nlpMSNodeSeed(7, k);
    for (int32_t j = 0; j < 64; ++j) streams.insert(nlpParkMillerNext(&s));
  }
  EXPECT_EQ(streams.size(), 16u * 64u);
  int64_t s = 7;
  for (int32_t j = 0; j < 64; ++j) EXPECT_EQ(streams.count(nlpParkMillerNext(&s)), 0u);
}

TEST(MSDist, BestNodeSolutionReachesTheLeadAndTheRootPrintsTheSummary) {
  fake::CommNet net(4);
  Nodes nodes = makeNodes(net, 0, {-5, -5}, {5, 5}, 1);
  for (auto& n : nodes) n->options.msPrintLevel = 2;
  nodes[0]->options.seed = 42;
  RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t k, DistTestNode& node) {
    // The lead has nothing; node 1 is feasible at 3, node 2 feasible at -1 (the best).
    if (k == 1) node.solved(3.0, 0.0, 100.0);
    if (k == 2) node.solved(-1.0, 1e-9, 200.0);
    NlpMSLogRecord rec;
    nlpMSLogRecordFill(&rec, node.result.valid, 7, 1.0, node.result.objective, 1e-9,
                       node.result.infeas, ' ', node.result.valid ? "Optimal" : "Failed");
    return nlpMSDistSendLogRecord(&node.inst, &rec);
  });
  for (int k = 0; k < 3; ++k) EXPECT_EQ(codes.finish[size_t(k)], 0) << k;
  EXPECT_EQ(codes.collect, 0);
  DistTestNode& lead = *nodes[0];
  EXPECT_EQ(lead.result.valid, 1);
  EXPECT_EQ(lead.result.objective, -1.0);
  EXPECT_EQ(lead.x, (std::vector<double>{200, 201}));
  EXPECT_EQ(lead.conMult, (std::vector<double>{0}));
  EXPECT_EQ(lead.result.seedUsed, 42);  // the lead's own seed, not the node's
  EXPECT_EQ(lead.result.msSolves, 20);  // the two nodes with a valid result
  EXPECT_EQ(lead.result.msSamples, 200);
  const auto log = net.log();
  EXPECT_EQ(countKind(log, 0, 2, NLP_MS_MSG_SEND_SOLUTION), 1);
  EXPECT_EQ(countKind(log, 0, 1, NLP_MS_MSG_NOT_WANTED), 1);
  EXPECT_EQ(net.pending(), 0u);
  const std::string root = nodes[3]->text();
  EXPECT_NE(root.find("Random seed used by the multistart: 42."), std::string::npos) << root;
  EXPECT_NE(root.find("Number of starting points sampled: 200."), std::string::npos) << root;
  EXPECT_NE(root.find("Number of distinct local optima found: 6."), std::string::npos) << root;
  EXPECT_NE(root.find("Optimal"), std::string::npos) << root;
  EXPECT_EQ(nodes[3]->options.numContexts, 1);
}

TEST(MSDist, NodesWithoutSolutionNeverGetAStaleAnswer) {
  // Node 1 sends 17 and node 2 is feasible: node 1 must receive nothing, so a second
  // protocol run over the same communicator starts clean.
  fake::CommNet net(4);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  for (int round = 0; round < 2; ++round) {
    for (auto& n : nodes) n->reset();
    RunCodes codes = runProtocol(net, nodes, 2, [&](int64_t k, DistTestNode& node) {
      if (k != 1) node.solved(k == 0 ? 5.0 : 4.0, 0.0, double(k));
      return 0;
    });
    for (int k = 0; k < 3; ++k) EXPECT_EQ(codes.finish[size_t(k)], 0) << round << " " << k;
    EXPECT_EQ(codes.collect, 0);
    EXPECT_EQ(countKind(net.log(), 0, 1, NLP_MS_MSG_NOT_WANTED), 0);
    EXPECT_EQ(nodes[0]->result.objective, 4.0);
    EXPECT_EQ(net.pending(), 0u);
    EXPECT_FALSE(net.stuck());
  }
}

TEST(MSDist, InfeasibleBestGivesWayToALessInfeasibleNode) {
  fake::CommNet net(4);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  for (auto& n : nodes) n->options.bestPoint = 1;
  runProtocol(net, nodes, 2, [&](int64_t k, DistTestNode& node) {
    const double viol[] = {5.0, 0.5, 3.0};
    node.solved(double(k), viol[k], 10.0 * double(k), NLP_STATUS_LOCAL_INFEAS);
    return 0;
  });
  EXPECT_EQ(nodes[0]->result.infeas, 0.5);
  EXPECT_EQ(nodes[0]->x[0], 10.0);
  // Not 10, 11, 12 or 15, infeasible beyond feasTol: the failure status.
  EXPECT_EQ(nodes[0]->result.soln_status, NLP_STATUS_FAILURE);
}

TEST(MSDist, NoValidNodeSendsNoSummary) {
  fake::CommNet net(3);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  RunCodes codes = runProtocol(net, nodes, 1, nullptr);
  EXPECT_EQ(codes.collect, 0);
  EXPECT_EQ(nodes[0]->result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(countKind(net.log(), 0, 2, NLP_MS_MSG_SUMMARY), 0);
  EXPECT_EQ(nodes[2]->text().find("starting points sampled"), std::string::npos);
  EXPECT_EQ(net.pending(), 0u);
}

TEST(MSDist, SolutionCutByOneByteGivesSeven) {
  fake::CommNet net(3);
  Nodes nodes = makeNodes(net, 0, {-1, -1}, {1, 1}, 2);
  // Node 1's answer to kind 18: the length and the bytes, both one byte short.
  int answer = 0;
  net.tamper = [&](fake::CommMessage& m) {
    if (m.from != 1 || m.to != 0) return true;
    if (m.bytes.size() == 8 && answer == 0) {
      nlpWirePutI64(m.bytes.data(), nlpWireGetI64(m.bytes.data()) - 1);
      answer = 1;
    } else if (answer == 1) {
      m.bytes.pop_back();
      answer = 2;
    }
    return true;
  };
  RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t k, DistTestNode& node) {
    if (k == 1) node.solved(-2.0, 0.0, 50.0);
    return 0;
  });
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(codes.finish[0], NLP_RC_INTERNAL);
  EXPECT_EQ(codes.finish[1], 0);
  EXPECT_EQ(codes.collect, 0);
  EXPECT_TRUE(nlpIsMissing(nodes[0]->x[0]));  // nothing half-read
  EXPECT_NE(nodes[2]->text().find("failed on node 0 with return code 7"), std::string::npos);
  EXPECT_EQ(net.pending(), 0u);
}

TEST(MSDist, OversizedSolutionLengthIsRefusedWithoutAllocating) {
  fake::CommNet net(3);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  bool done = false;
  net.tamper = [&](fake::CommMessage& m) {
    if (m.from == 1 && m.to == 0 && m.bytes.size() == 8 && !done) {
      nlpWirePutI64(m.bytes.data(), int64_t(1) << 60);
      done = true;
    }
    return true;
  };
  RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t k, DistTestNode& node) {
    if (k == 1) node.solved(-2.0, 0.0, 50.0);
    return 0;
  });
  EXPECT_EQ(codes.finish[0], NLP_RC_INTERNAL);
  EXPECT_EQ(net.pending(), 0u);
  EXPECT_FALSE(net.stuck());
}

// A pool whose every allocation fails (the best node cannot serialise its solution).
NlpHostPool* failingPool() {
  static NlpHostPool pool = [] {
    NlpHostPool p{};
    p.allocate = [](NlpHostPool*, uint64_t, uint32_t) -> void* { return nullptr; };
    p.free = [](NlpHostPool*, void*) {};
    p.resize = [](NlpHostPool*, void*, uint64_t, int64_t) -> void* { return nullptr; };
    return p;
  }();
  return &pool;
}

TEST(MSDist, BestNodeThatCannotSerialiseReleasesTheLead) {
  fake::CommNet net(3);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  nodes[1]->inst.solverPool = failingPool();
  RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t k, DistTestNode& node) {
    if (k == 1) node.solved(-2.0, 0.0, 50.0);
    return 0;
  });
  EXPECT_EQ(codes.finish[1], NLP_RC_NO_MEMORY);
  EXPECT_EQ(codes.finish[0], NLP_RC_INTERNAL);
  EXPECT_EQ(codes.collect, 0);
  EXPECT_FALSE(net.stuck());
  EXPECT_EQ(net.pending(), 0u);
}

TEST(MSDist, LeadFailuresInTheExchangeReleaseEveryNode) {
  struct Case {
    const char* what;
    int32_t leadCode;
  } cases[] = {{"no formatting journal", NLP_RC_INTERNAL}, {"no memory", NLP_RC_NO_MEMORY}};
  for (const Case& c : cases) {
    fake::CommNet net(4);
    Nodes nodes = makeNodes(net, 0, {-1}, {1});
    if (c.leadCode == NLP_RC_INTERNAL) hostJournalFailAfter(1);
    if (c.leadCode == NLP_RC_NO_MEMORY) nodes[0]->inst.contexts = nullptr;
    std::atomic<int> ran{0};
    RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t, DistTestNode&) {
      ++ran;
      return 0;
    });
    hostJournalFailAfter(0);
    EXPECT_EQ(ran.load(), 0) << c.what;
    EXPECT_EQ(codes.begin[0], c.leadCode) << c.what;
    EXPECT_EQ(codes.finish[0], c.leadCode) << c.what;  // not overwritten by the gather
    EXPECT_EQ(codes.finish[1], NLP_RC_TRANSFER) << c.what;
    EXPECT_EQ(codes.finish[2], NLP_RC_TRANSFER) << c.what;
    EXPECT_EQ(nodes[1]->result.soln_status, NLP_STATUS_FAILURE) << c.what;
    EXPECT_EQ(codes.collect, 0) << c.what;
    EXPECT_FALSE(net.stuck()) << c.what;
    EXPECT_EQ(net.pending(), 0u) << c.what;
    EXPECT_NE(nodes[3]->text().find("failed on node 2"), std::string::npos) << c.what;
  }
}

TEST(MSDist, AFailedRunIsCarriedPastASuccessfulGather) {
  fake::CommNet net(3);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  RunCodes codes = runProtocol(net, nodes, 2, [&](int64_t k, DistTestNode& node) {
    if (k == 0) node.solved(1.0, 0.0, 0.0);
    return k == 1 ? NLP_RC_NO_MEMORY : 0;
  });
  EXPECT_EQ(codes.finish[0], 0);
  EXPECT_EQ(codes.finish[1], NLP_RC_NO_MEMORY);
  EXPECT_EQ(nodes[1]->result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_NE(nodes[1]->text().find("failed on node 1 with return code 5"), std::string::npos);
  EXPECT_NE(nodes[2]->text().find("failed on node 1 with return code 5"), std::string::npos);
}

TEST(MSDist, ABrokenTransportEndsEveryNode) {
  fake::CommNet net(4);
  Nodes nodes = makeNodes(net, 0, {-1, -1}, {1, 1});
  // The lead's box for node 2 cannot be sent.
  net.tamper = [](fake::CommMessage& m) { return !(m.from == 0 && m.to == 2 && m.bytes.size() == 16); };
  RunCodes codes = runProtocol(net, nodes, 1, nullptr);
  EXPECT_TRUE(net.broken());
  EXPECT_FALSE(net.stuck());
  EXPECT_EQ(codes.begin[0], NLP_RC_TRANSFER);
  EXPECT_EQ(codes.collect, NLP_RC_TRANSFER);
}

TEST(MSDist, DeclinedSolveKeepsEveryNodeInStep) {
  // The lead runs no distributed multistart (another path), node 1 does, node 2 declines too:
  // node 1 learns it has no box, everyone gathers, the best local result wins.
  fake::CommNet net(4);
  Nodes nodes = makeNodes(net, 0, {-1}, {1});
  hostFirstWord(*nodes[0], 0);
  std::vector<int32_t> codes(3, -1);
  int32_t collect = -1;
  net.run([&](int64_t k) {
    DistTestNode& node = *nodes[size_t(k)];
    if (k == 3) {
      collect = nlpInstCollectRemoteOutput(&node.inst);
    } else if (k == 1) {
      NlpMSDistHandlerSave save{};
      codes[1] = nlpMSDistFinish(&node.inst, nlpMSDistBegin(&node.inst, 1, 0, &save), &save);
    } else {
      node.solved(k == 0 ? 2.0 : 1.0, 0.0, double(k));
      codes[size_t(k)] = nlpMSDistDecline(&node.inst, 0);
    }
  });
  EXPECT_EQ(codes, (std::vector<int32_t>{0, NLP_RC_TRANSFER, 0}));
  EXPECT_EQ(collect, 0);
  EXPECT_EQ(nodes[0]->result.objective, 1.0);
  EXPECT_EQ(net.pending(), 0u);
}

TEST(MSDist, ANodeThatNeverReachedTheExchangeStillTakesItsPart) {
  // The lead's driver failed before its exchange (no exception frame: code 5) and went
  // straight to the gather; node 1 did the same; node 2 ran normally.
  for (int64_t skipping : {0, 1}) {
    fake::CommNet net(4);
    Nodes nodes = makeNodes(net, 0, {-1}, {1});
    hostFirstWord(*nodes[0], 0);
    std::vector<int32_t> codes(3, -1);
    int32_t collect = -1;
    net.run([&](int64_t k) {
      DistTestNode& node = *nodes[size_t(k)];
      if (k == 3) {
        collect = nlpInstCollectRemoteOutput(&node.inst);
      } else if (k == skipping) {
        codes[size_t(k)] = nlpMSClusterGather(&node.inst, nullptr, NLP_RC_NO_MEMORY);
        nlpMSCommSendI32(node.inst.comm, NLP_MS_MSG_NODE_DONE, 3);
      } else {
        NlpMSDistHandlerSave save{};
        const int32_t rc = nlpMSDistBegin(&node.inst, 1, 0, &save);
        if (rc == 0) node.solved(double(k), 0.0, double(k));
        codes[size_t(k)] = nlpMSDistFinish(&node.inst, rc, &save);
      }
    });
    EXPECT_EQ(codes[size_t(skipping)], NLP_RC_NO_MEMORY) << skipping;
    EXPECT_EQ(codes[2], skipping == 0 ? NLP_RC_TRANSFER : 0) << skipping;
    EXPECT_EQ(collect, 0) << skipping;
    EXPECT_FALSE(net.stuck()) << skipping;
    EXPECT_EQ(net.pending(), 0u) << skipping;
    if (skipping == 1) {
      EXPECT_EQ(nodes[0]->result.objective, 0.0);  // its own beats node 2's
    }
  }
}

TEST(MSDist, SingleSolvingNode) {
  fake::CommNet net(2);
  Nodes nodes = makeNodes(net, 0, {-3}, {3});
  nodes[0]->options.msMaxLocal = 9;
  int32_t share = -1;
  RunCodes codes = runProtocol(net, nodes, 1, [&](int64_t, DistTestNode& node) {
    share = node.inst.distSettings->solveShare;
    EXPECT_EQ(node.inst.distSettings->upper[0], 3.0);
    node.solved(0.5, 0.0, 1.0);
    return 0;
  });
  EXPECT_EQ(share, 9);
  EXPECT_EQ(codes.finish[0], 0);
  EXPECT_EQ(codes.collect, 0);
  EXPECT_EQ(nodes[0]->result.objective, 0.5);
  EXPECT_EQ(net.endpoint(0).handlerSets, 2);  // none installed, then the saved one back
}

}  // namespace
