// Parallel multistart: selection constants, duplicates, seeds, quotas, status names, and
// whole runs of both techniques on worker threads with a fake local solver (snaps to the
// nearest integer point of a lattice function whose global minimum is at the origin).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstddef>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/HostPool.h"
#include "host/HostServices.h"
#include "host/HostTask.h"
#include "core/nlpCore.h"
#include "multistart/NlpMSJobBoard.h"
#include "multistart/NlpMSMinimum.h"
#include "multistart/NlpMSSampleState.h"
#include "multistart/NlpMSSingleState.h"
#include "multistart/NlpMSWorkerState.h"
#include "multistart/nlpMSLogLine.h"
#include "multistart/nlpMSSelect.h"
#include "solve/nlpSolvePaths.h"
#include "support/CtxFixture.h"
#include "MSRunFixture.h"

namespace {

TEST(MSSelect, DistanceFactorAndCriticalDistance) {
  const double lo[2] = {0, 0}, up[2] = {1, 1};
  const double f = nlpMSDistFactor(2, lo, up);
  EXPECT_NEAR(f, 0.7819, 5e-5);
  EXPECT_NEAR(nlpMSCritDist(f, 100, 2), 0.1678, 5e-5);
  EXPECT_EQ(nlpMSDistFactor(1, lo, up), 0.0);
  EXPECT_EQ(nlpMSCritDist(f, 1, 2), 0.0);
}

// Mirror images are distinct minima: a symmetric objective (Rastrigin's) has a minimum
// at -x for every minimum at x, each in its own basin.
TEST(MSMinimum, DuplicateTestComparesSignedValues) {
  struct Case {
    double a, b;
    double xa[2], xb[2];
    int32_t dup;
  } cases[] = {{5.0, 5.0004, {1, 1}, {1, 1}, 1},   {5.0, 5.001, {1, 1}, {1, 1}, 0},
               {-3.0, 3.0, {1, -2}, {-1, 2}, 0},   {1e-9, 5e-5, {0, 0}, {0, 0}, 1},
               {1.0, 1.0, {1, 2}, {1, 2.01}, 0},   {0.995, 0.995, {1, 0}, {-1, 0}, 0},
               {-2.0, -2.0002, {-1, 3}, {-1, 3}, 1}, {1e-9, -5e-5, {0, 1e-5}, {0, -1e-5}, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(nlpMSIsDuplicate(2, c.a, c.xa, c.b, c.xb, 1e-4), c.dup) << c.a << " " << c.b;
}

TEST(MSLog, StatusNames) {
  nlpHostServices = hostServices();
  struct Case {
    int32_t status, rc;
    const char* name;
  } cases[] = {{10, 0, "Optimal"},      {14, 0, "LocalInfeas"},   {19, 0, "Aborted"},
               {20, 2, "FunEvalError"}, {20, 4, "NumericError"},  {20, 5, "OutOfMemory"},
               {20, 8, "InternalError"}, {20, 6, "Failed"},        {3, 0, "Unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(nlpMSStatusName(c.status, c.rc), c.name);
  char16_t buf[11];
  nlpMSLogField(nlpMissingValue(), buf);
  EXPECT_EQ(std::u16string(buf), u"         .");
}

TEST(MSSample, SamplesPerJobBySizeClass) {
  NlpProblem p{};
  p.objKind = 1;
  p.n = 30;
  EXPECT_EQ(nlpMSSamplesPerJob(&p), 200);
  p.n = 5;
  EXPECT_EQ(nlpMSSamplesPerJob(&p), 100);
  p.n = 1000;
  p.numNonlinear = 3000;
  EXPECT_EQ(nlpMSSamplesPerJob(&p), 50);
}

TEST(MSWorker, SeedsFollowParkMiller) {
  MSRun r(2);
  // Two workers from seed 1: 397204094 and 397204094^2 mod (2^31 - 1).
  r.options.seed = 1;
  NlpMSSampleState st{};
  ASSERT_EQ(nlpMSInitSampleState(&r.inst, &st), 0);
  NlpMSWorkerState w0{}, w1{};
  double lo[2] = {-4, -4}, up[2] = {4, 4};
  r.ctx[0].options = &st.head.localOptions;
  r.ctx[1].options = &st.head.localOptions;
  ASSERT_EQ(nlpMSInitWorker(&w0, &st.head, 0, &r.ctx[0], lo, up, 1), 0);
  ASSERT_EQ(nlpMSInitWorker(&w1, &st.head, 1, &r.ctx[1], lo, up, 1), 0);
  EXPECT_EQ(w0.stream.requestedSeed, 397204094.0);
  EXPECT_EQ(w1.stream.requestedSeed, 2083249653.0);
  EXPECT_EQ(st.head.seed, 2083249653);
  nlpMSFreeWorker(&w0);
  nlpMSFreeWorker(&w1);
  nlpMSFreeSampleState(&st);
}

// Each worker's records sit on cache lines no other worker's records touch, are
// zero-filled, and each holds its own worker state.
TEST(MSWorker, RecordsOfDifferentWorkersShareNoCacheLine) {
  for (int32_t W : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << "W " << W);
    MSRun r(1);
    std::vector<NlpMSWorker*> w(size_t(W), nullptr);
    ASSERT_EQ(nlpMSWorkerRecords(&r.ctx[0], W, w.data()), 0);
    struct Span {
      uintptr_t first, last;  // cache lines (64 bytes) of a worker's two records
    };
    std::vector<Span> spans;
    for (int32_t k = 0; k < W; ++k) {
      const auto* a = reinterpret_cast<const unsigned char*>(w[size_t(k)]);
      const auto* b = reinterpret_cast<const unsigned char*>(w[size_t(k)]->workerState);
      ASSERT_NE(b, nullptr);
      // The worker record and its state do not overlap.
      EXPECT_TRUE(b >= a + sizeof(NlpMSWorker) || a >= b + sizeof(NlpMSWorkerState));
      const size_t ws = offsetof(NlpMSWorker, workerState);
      for (size_t i = 0; i < sizeof(NlpMSWorker); ++i) {
        if (i >= ws && i < ws + sizeof(void*)) continue;  // the one field set
        ASSERT_EQ(a[i], 0) << "worker byte " << i;
      }
      for (size_t i = 0; i < sizeof(NlpMSWorkerState); ++i) ASSERT_EQ(b[i], 0) << i;
      const uintptr_t lo = std::min(uintptr_t(a), uintptr_t(b));
      const uintptr_t hi = std::max(uintptr_t(a) + sizeof(NlpMSWorker),
                                    uintptr_t(b) + sizeof(NlpMSWorkerState)) - 1;
      spans.push_back({lo / 64, hi / 64});
    }
    for (size_t k = 0; k < spans.size(); ++k)
      for (size_t j = k + 1; j < spans.size(); ++j)
        EXPECT_TRUE(spans[k].last < spans[j].first || spans[j].last < spans[k].first)
            << "workers " << k << " and " << j;
  }
  MSRun r(1);
  NlpMSWorker* none = nullptr;
  EXPECT_EQ(nlpMSWorkerRecords(&r.ctx[0], 0, &none), 5);
}

TEST(MSSingle, QuotaPerWorker) {
  struct Case {
    int32_t W, quota, total;
  } cases[] = {{8, 13, 104}, {3, 34, 102}};
  for (const Case& c : cases) {
    MSRun r(c.W, 2);
    r.options.msMaxLocal = 0;  // the default cap of 100
    NlpMSSingleState st{};
    ASSERT_EQ(nlpMSSingleInit(&r.inst, &st), 0);
    EXPECT_EQ(st.quota, c.quota);
    EXPECT_EQ(st.quotaTotal, c.total);
    nlpMSSingleFreeSampleState(&st);
  }
}

// Whole runs: the global minimum at the origin is found on any worker count, the cap
// holds, every host object is gone afterwards.
TEST(MSFrame, ClusterRunsFindTheGlobalMinimum) {
  for (int32_t technique : {1, 2}) {
    for (int32_t W : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message() << "technique " << technique << " W " << W);
      const int64_t live = hostSyncLiveCount();
      MSRun r(W, technique);
      // The single pass draws around the start point: it needs more draws to reach the
      // origin's basin (its samples, hence its answer, do not depend on the timing).
      if (technique == 2) r.options.msMaxLocal = 200;
      EXPECT_EQ(r.solve(), 0);
      EXPECT_EQ(r.result.soln_status, NLP_STATUS_OPTIMAL);
      EXPECT_EQ(r.result.valid, 1);
      EXPECT_EQ(r.x[0], 0.0);
      EXPECT_EQ(r.x[1], 0.0);
      EXPECT_NEAR(r.result.objective, msLattice(2, r.x), 1e-12);
      EXPECT_GE(r.result.msSolves, 1);
      EXPECT_LE(r.result.msSolves, r.options.msMaxLocal);
      EXPECT_GT(r.result.solveTime, 0.0) << "the run's time reaches the result";
      EXPECT_EQ(hostSyncLiveCount(), live);
    }
  }
}

TEST(MSFrame, CapOfOneSolve) {
  MSRun r(3);
  r.options.msMaxLocal = 1;
  EXPECT_EQ(r.solve(), 0);
  EXPECT_EQ(r.result.msSolves, 1);
}

TEST(MSFrame, SameSeedSameAnswerWithOneWorker) {
  MSRun a(1), b(1);
  ASSERT_EQ(a.solve(), 0);
  ASSERT_EQ(b.solve(), 0);
  EXPECT_EQ(a.result.msSolves, b.result.msSolves);
  EXPECT_EQ(a.result.msSamples, b.result.msSamples);
  EXPECT_EQ(a.result.objective, b.result.objective);
}

// Local solves that end out of turn: every fourth one started waits until a solve started
// after it has ended (a bounded wait, so that a solve alone in its batch goes on), so the
// workers finish their solves in another order than the master issued them.
std::mutex gLateMutex;
std::condition_variable gLateCv;
int32_t gLateStarted = 0, gLateFinished = 0;
int32_t lateRun(NlpContext* ctx, const double* x0) {
  {
    std::unique_lock<std::mutex> g(gLateMutex);
    const int32_t mine = gLateStarted++, before = gLateFinished;
    if (mine % 4 == 0)
      gLateCv.wait_for(g, std::chrono::milliseconds(50), [&] { return gLateFinished > before; });
  }
  const int32_t rc = msLatticeSnap(ctx, x0);
  {
    std::lock_guard<std::mutex> g(gLateMutex);
    ++gLateFinished;
  }
  gLateCv.notify_all();
  return rc;
}

// The rows of a multistart log (the lines that end in a status name), in order.
std::vector<std::string> logRowsOf(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 7 && line.compare(line.size() - 7, 7, "Optimal") == 0) rows.push_back(line);
  return rows;
}

// The outcomes of a run's local solves are recorded in the order the master issued the
// solves, whatever order the workers end them in: the same seed and worker count give the
// same log, the same stop (duplicates in a row are counted in that order) and the same
// answer.  Recorded in the order they ended, the late solves' rows came after later ones.
TEST(MSFrame, LocalSolvesAreRecordedInTheOrderIssued) {
  for (int32_t technique : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "technique " << technique);
    CtxFixture fa, fb;
    MSRun a(4, technique), b(4, technique);
    a.inst.log = fa.ctx.log;
    b.inst.log = fb.ctx.log;
    a.options.msPrintLevel = b.options.msPrintLevel = 2;
    a.options.msMaxLocal = b.options.msMaxLocal = 60;
    b.routes.localSolverRun = lateRun;
    gLateStarted = gLateFinished = 0;
    ASSERT_EQ(a.solve(), 0);
    ASSERT_EQ(b.solve(), 0);
    ASSERT_GT(gLateStarted, 4) << "the late run solved";
    const std::vector<std::string> ra = logRowsOf(fa.text()), rb = logRowsOf(fb.text());
    ASSERT_EQ(int32_t(ra.size()), a.result.msSolves) << fa.text();
    EXPECT_EQ(ra, rb) << fa.text() << fb.text();
    EXPECT_EQ(a.result.msSolves, b.result.msSolves);
    EXPECT_EQ(a.result.msMinima, b.result.msMinima);
    EXPECT_EQ(a.result.msSamples, b.result.msSamples);
    EXPECT_EQ(a.result.objective, b.result.objective);
    EXPECT_EQ(a.x[0], b.x[0]);
    EXPECT_EQ(a.x[1], b.x[1]);
  }
}

TEST(MSFrame, ThreadThatFailsToStartGivesSevenAndCleanShutdown) {
  const int64_t live = hostSyncLiveCount();
  MSRun r(3);
  hostThreadFailAfter(2);
  EXPECT_EQ(r.solve(), 7);
  hostThreadFailAfter(0);
  EXPECT_EQ(r.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(hostSyncLiveCount(), live);
}

// Each worker makes its context's local solver on its own thread, so that the W set-ups run
// side by side; one that fails ends the run as out of memory, and nothing is left behind.
std::mutex gMakeMutex;
std::vector<std::thread::id> gMakers;
int32_t gMakeFailAt = -1;  // the set-up of this call number (from 0) fails
int32_t recordingCreate(NlpContext*) {
  std::lock_guard<std::mutex> g(gMakeMutex);
  gMakers.push_back(std::this_thread::get_id());
  return static_cast<int32_t>(gMakers.size()) - 1 == gMakeFailAt ? NLP_RC_NO_MEMORY : 0;
}

TEST(MSFrame, WorkersMakeTheirLocalSolversOnTheirOwnThreads) {
  for (int32_t technique : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "technique " << technique);
    gMakers.clear();
    gMakeFailAt = -1;
    MSRun r(3, technique);
    r.routes.localSolverCreate = recordingCreate;
    EXPECT_EQ(r.solve(), 0);
    EXPECT_EQ(r.result.soln_status, NLP_STATUS_OPTIMAL);
    ASSERT_EQ(gMakers.size(), 3u);
    for (const std::thread::id& t : gMakers) EXPECT_NE(t, std::this_thread::get_id());
    EXPECT_NE(gMakers[0], gMakers[1]);
    EXPECT_NE(gMakers[1], gMakers[2]);
    EXPECT_NE(gMakers[0], gMakers[2]);
  }
}

TEST(MSFrame, LocalSolverSetUpThatFailsOnAWorkerGivesFive) {
  for (int32_t failAt : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "failing set-up " << failAt);
    const int64_t live = hostSyncLiveCount();
    gMakers.clear();
    gMakeFailAt = failAt;
    MSRun r(3);
    r.routes.localSolverCreate = recordingCreate;
    EXPECT_EQ(r.solve(), 5);
    gMakeFailAt = -1;
    EXPECT_EQ(r.result.soln_status, NLP_STATUS_FAILURE);
    EXPECT_EQ(hostSyncLiveCount(), live);
  }
}

TEST(MSFrame, TrappedExceptionInAJobGivesSeven) {
  const int64_t live = hostSyncLiveCount();
  MSRun r(2);
  gRaise = true;
  const int32_t rc = r.solve();
  gRaise = false;
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(r.result.soln_status, NLP_STATUS_FAILURE);
  EXPECT_EQ(hostSyncLiveCount(), live);
}

// A failed run asks its workers' local solves to stop; the next run on the same contexts
// must still solve.
TEST(MSFrame, RunAfterAFailedRunStillSolves) {
  MSRun r(2);
  gRaise = true;
  const int32_t rc = r.solve();
  gRaise = false;
  ASSERT_EQ(rc, 7);
  for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(nlpCtxStopTest(&r.ctx[k]), 0) << k;
  r.result = NlpResult{};
  r.result.startX = r.x0;
  r.result.x = r.x;
  r.result.boundMult = r.boundMult;
  nlpCtxRequestStop(&r.ctx[1]);  // left over from elsewhere: the run clears it too
  EXPECT_EQ(r.solve(), 0);
  EXPECT_GE(r.result.msSolves, 1);
  EXPECT_EQ(r.result.soln_status, NLP_STATUS_OPTIMAL);
  EXPECT_EQ(r.x[0], 0.0);
  EXPECT_EQ(r.x[1], 0.0);
}

TEST(MSFrame, TimeLimitHandsEveryRecordBackUnrun) {
  MSRun r(2);
  r.options.msTimeLimit = 0.0;
  EXPECT_EQ(r.solve(), 0);
  EXPECT_EQ(r.result.msSolves, 0);
  // The start point is the best point: valid, no local solve behind it, and the status
  // names the time limit.
  EXPECT_EQ(r.result.valid, 1);
  EXPECT_EQ(r.result.soln_status, NLP_STATUS_TIME_LIMIT);
}

TEST(MSFrame, SummaryWithoutBoundMultVector) {
  MSRun r(1);
  r.result.boundMult = nullptr;  // the host may hand over none
  EXPECT_EQ(r.solve(), 0);
  EXPECT_EQ(r.result.valid, 1);
}

// Evaluations of the sampling round, counted by the worker slice of coordinate 0 (the
// split coordinate of the lattice box) they fall into.
std::atomic<int32_t> gSliceCount[8];
int32_t gSlices = 1;
int32_t countingObj(NlpEvalHandle*, const double* x, double* f, double*) {
  const int32_t k = static_cast<int32_t>(std::floor((x[0] + 4.0) / (8.0 / gSlices)));
  gSliceCount[k < 0 ? 0 : (k >= gSlices ? gSlices - 1 : k)] += 1;
  *f = msLattice(2, x);
  return 0;
}

// Each sampling job draws into the slice of the worker that runs it, so every worker must
// run exactly one job of a per-worker batch: a worker that took two (one still starting
// when the jobs were issued) left another's slice without a sample.  One round only (the
// cap of one solve ends the run at its first local-solve job); repeated, since the fault
// depended on timing.
TEST(MSFrame, EveryWorkerSamplesItsOwnSliceOncePerRound) {
  for (int32_t W : {2, 4, 8}) {
    for (int32_t rep = 0; rep < 10; ++rep) {
      SCOPED_TRACE(testing::Message() << "W " << W << " run " << rep);
      MSRun r(W);
      r.problem.objFn = countingObj;
      r.options.msMaxLocal = 1;
      r.result.startX = nullptr;  // only the workers' samples are evaluated
      gSlices = W;
      for (std::atomic<int32_t>& c : gSliceCount) c = 0;
      ASSERT_EQ(r.solve(), 0);
      const int32_t perJob = std::min(20 * r.problem.n, 200);
      for (int32_t k = 0; k < W; ++k) EXPECT_EQ(gSliceCount[k].load(), perJob) << "slice " << k;
    }
  }
}

}  // namespace
