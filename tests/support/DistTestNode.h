// DistTestNode.h - one node of a distributed multistart for the protocol tests: the host's
// records of a small problem, an instance with its solver pool and context 0, a recording
// journal behind the instance's log handler, and the node's end of a fake communicator.
#pragma once

#include <cfloat>
#include <string>
#include <vector>

#include "host/HostJournal.h"
#include "host/HostLogHandler.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "host/HostSolver.h"
#include "core/NlpContext.h"
#include "core/NlpInstance.h"
#include "support/FakeComm.h"

struct DistTestNode {
  std::vector<double> xl, xu, startX, x, conMult, boundMult;
  NlpProblem problem{};
  NlpOptions options = hostDefaultOptions();
  NlpResult result{};
  NlpHostPool* pool = nullptr;
  NlpHostJournal* journal = nullptr;
  HostLogHandler* log = nullptr;
  NlpContext ctx{};
  NlpContext* contexts[1] = {&ctx};
  NlpInstance inst{};

  // n variables in [lo_j, hi_j], m rows; lead = the instance's node; comm of node `node`.
  DistTestNode(fake::CommNet& net, int64_t node, int32_t lead, std::vector<double> lo,
               std::vector<double> hi, int32_t m)
      : DistTestNode(net.comm(node), lead, std::move(lo), std::move(hi), m) {}
  // The same over any communicator (the MPI one of the host).
  DistTestNode(NlpHostComm* comm, int32_t lead, std::vector<double> lo, std::vector<double> hi,
               int32_t m)
      : xl(std::move(lo)), xu(std::move(hi)) {
    nlpHostServices = hostServices();
    const int32_t n = static_cast<int32_t>(xl.size());
    problem.n = n;
    problem.m = m;
    problem.xl = xl.data();
    problem.xu = xu.data();
    startX.assign(n, 0.0);
    reset();
    pool = hostPoolCreate("dist test solver pool");
    journal = hostJournalCreate("dist test journal", hostServices(), nullptr);
    log = hostLogHandlerCreate(journal);
    ctx.pool = pool;
    ctx.problem = &problem;
    ctx.options = &options;
    ctx.result = &result;
    inst.problem = &problem;
    inst.options = &options;
    inst.result = &result;
    inst.log = reinterpret_cast<JnlLogHandler*>(log);
    inst.comm = comm;
    inst.node = lead;
    inst.solverPool = pool;
    inst.contexts = contexts;
    inst.numContexts = 1;
  }
  ~DistTestNode() {
    hostLogHandlerFree(&log);
    journal->destroy(journal);
    pool->destroy(pool);
  }
  DistTestNode(const DistTestNode&) = delete;
  DistTestNode& operator=(const DistTestNode&) = delete;

  // The result as the host hands it over: no solution, missing values.
  void reset() {
    const int32_t n = problem.n, m = problem.m;
    x.assign(n, nlpMissingValue());
    conMult.assign(m, nlpMissingValue());
    boundMult.assign(n, nlpMissingValue());
    result = NlpResult{};
    result.startX = startX.data();
    result.x = x.data();
    result.conMult = m ? conMult.data() : nullptr;
    result.objective = nlpMissingValue();
    result.optError = nlpMissingValue();
    result.infeas = nlpMissingValue();
  }

  // A valid local result: objective f, infeasibility v, x_j = base + j, conMult_i = -i.
  void solved(double f, double v, double base, int32_t status = NLP_STATUS_OPTIMAL) {
    result.valid = 1;
    result.soln_status = status;
    result.objective = f;
    result.infeas = v;
    result.optError = 1e-9;
    result.iterations = 7;
    for (int32_t j = 0; j < problem.n; ++j) x[j] = base + j;
    for (int32_t i = 0; i < problem.m; ++i) conMult[i] = -i;
    result.msSolves = 10;
    result.msSamples = 100;
    result.msDiscarded = 1;
    result.msMinima = 3;
  }
  std::string text() const { return hostJournalText(journal); }
};
