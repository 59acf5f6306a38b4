// Entry points, the extension and instance objects, prepare and release, the stop test.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/FakeHost.h"
#include "host/HostPool.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"
#include "shell/nlpSolveRoutes.h"

namespace {

// Both entry calls store the host's table in the global nlpHostServices. The first succeeds on an
// all-null table, so it needs no service from it. The second call moves the global off the local
// table again.
TEST(Entry, VersionAndTable) {
  fake::Host h;
  NlpHostServices other{};
  int64_t major = 0, minor = 0;
  EXPECT_EQ(zvextver(&other, &major, &minor), 0);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(nlpHostServices, &other);
  EXPECT_EQ(zvextent(&h.table), 0);  // the last table wins
  EXPECT_EQ(nlpHostServices, &h.table);
}

TEST(Extension, DescriptionVersionsAndDestroy) {
  fake::Host h;
  NlpExtension* ext = zvkavedi(nullptr, nullptr);
  ASSERT_NE(ext, nullptr);
  const char* want = "Plimex general nonlinear programming solver";
  // Pins the length used by the memcmp below, which compares 43 bytes and no terminator. The five
  // bytes up to 48 must then be zero padding.
  ASSERT_EQ(std::strlen(want), 43u);
  EXPECT_EQ(std::memcmp(ext->description, want, 43), 0);
  for (int i = 43; i < 48; i++) EXPECT_EQ(ext->description[i], 0) << i;
  // The host reads the slots by word position.
  void** words = reinterpret_cast<void**>(ext);
  EXPECT_EQ(words[0], nullptr);
  EXPECT_EQ(words[5], nullptr);
  EXPECT_EQ(words[9], ext->pool);
  int64_t a = 0, b = 0, c = 0;
  EXPECT_EQ(ext->interfaceVersion(ext, &a, &b, &c), 0);
  EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({7, 1, 1}));
  EXPECT_EQ(ext->moduleVersion(ext, &a, &b, &c), 0);
  // The module version is separate from the interface version 7, 1, 1, and the two callbacks must
  // not be mixed up.
  EXPECT_EQ(std::vector<int64_t>({a, b, c}), std::vector<int64_t>({1, 4, 0}));
  ASSERT_EQ(h.poolNames.back(), "kavedi extension pool");
  // The extension lives in one pool of its own, so destroying the extension must bring the count
  // to zero.
  EXPECT_EQ(h.livePools.size(), 1u);
  EXPECT_EQ(ext->destroy(ext), 0);
  EXPECT_TRUE(h.livePools.empty());
}

// Creation can fail at two points: with no pool yet, or with a pool already made that has to be
// destroyed again. Both must return null.
TEST(Extension, FailedCreationLeavesNothing) {
  fake::Host h;
  h.failPools.insert("kavedi extension pool");
  EXPECT_EQ(zvkavedi(nullptr, nullptr), nullptr);
  h.failPools.clear();
  // Pool creation counts as the first allocation, so 2 hits the object itself.
  hostPoolFailAfter(2);  // the pool is made, the object allocation fails
  EXPECT_EQ(zvkavedi(nullptr, nullptr), nullptr);
  hostPoolFailAfter(0);
  EXPECT_TRUE(h.livePools.empty());
}

TEST(Extension, BuildIdentificationRecord) {
  // One word longer than the record, as a guard behind its end.
  uint64_t buf[NLP_VERCN_WORDS + 1];
  // A non-zero fill makes the zero checks below mean that those words were written, and lets the
  // guard word show an overrun.
  std::memset(buf, 0xAB, sizeof buf);
  EXPECT_EQ(zvvercn1(buf), 0);
  EXPECT_EQ(buf[0], 0u);
  uint32_t header[2];
  // Word 1 packs two 32-bit values. Copying the bytes reads them without an aliasing cast.
  std::memcpy(header, &buf[1], 8);
  EXPECT_EQ(header[0], 1u);
  EXPECT_EQ(header[1], 11u);
  for (int w : {2, 3, 4, 22, 23, 24, 25}) EXPECT_EQ(buf[w], 0u) << w;
  EXPECT_EQ(buf[NLP_VERCN_WORDS], 0xABABABABABABABABull);  // 26 words, no more
  // These words hold the addresses of C strings as integers, so this works only for words known to
  // carry a pointer.
  auto text = [&](int w) { return std::string(reinterpret_cast<const char*>(buf[w])); };
  EXPECT_EQ(text(7), "");
  EXPECT_EQ(text(13), "version");
  EXPECT_EQ(text(14), "::");
  EXPECT_EQ(text(16).size(), 65u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // text is held to its length alone.
  EXPECT_EQ(text(16).rfind("QEX_VERSION_HOTFIX_NUMBER=", 0), 0u);
  EXPECT_EQ(text(18).size(), 65u);
  EXPECT_EQ(text(18).rfind("VERCON_IMAGE_DESCRIPTION=", 0), 0u);
}

// Creating an instance loads one further extension, kept in tuneExt. The instance owns it, so the
// live count goes from 1 to 0 on destroy, before the extension itself goes.
TEST(Instance, CreateAndDestroy) {
  fake::Host h;
  NlpExtension* ext = zvkavedi(nullptr, nullptr);
  NlpInstance* inst = ext->createInstance(ext);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->node, -1);
  EXPECT_NE(inst->tuneExt, nullptr);
  EXPECT_EQ(inst->destroy, nlpInstDestroy);
  EXPECT_NE(inst->prepare, nullptr);
  EXPECT_NE(inst->solve, nullptr);
  EXPECT_NE(inst->release, nullptr);
  EXPECT_NE(inst->collectRemoteOutput, nullptr);
  EXPECT_EQ(h.extensionsLive, 1);
  inst->destroy(inst);
  EXPECT_EQ(h.extensionsLive, 0);
  nlpInstDestroy(nullptr);  // nothing
  ext->destroy(ext);
  EXPECT_TRUE(h.livePools.empty());
}

TEST(Instance, NoInstanceWithoutZvtune) {
  fake::Host h;
  NlpExtension* ext = zvkavedi(nullptr, nullptr);
  // Set only after the extension exists, since the load happens in createInstance.
  h.failLoads.insert(u"zvtune");
  EXPECT_EQ(ext->createInstance(ext), nullptr);
  EXPECT_EQ(h.livePools.size(), 1u);  // only the extension's
  // The last pool created was the instance's, so the failure came after it was made. The count of
  // 1 above therefore proves it was cleaned up.
  EXPECT_EQ(h.poolNames.back(), "kavedi instance pool");
  ext->destroy(ext);
  EXPECT_TRUE(h.livePools.empty());
}

TEST(Instance, SolveAndCollectAnswerHonestlyUntilAvailable) {
  fake::Host h;
  NlpExtension* ext = zvkavedi(nullptr, nullptr);
  NlpInstance* inst = ext->createInstance(ext);
  NlpResult res{};
  // Set by hand because prepare has not run. The solve still needs somewhere to write status 20.
  inst->result = &res;
  EXPECT_EQ(inst->solve(inst, nullptr, nullptr, nullptr), 7);
  EXPECT_EQ(res.soln_status, 20);
  EXPECT_EQ(inst->collectRemoteOutput(inst), 0);  // not distributed: nothing to collect
  inst->destroy(inst);
  ext->destroy(ext);
}

// A prepared instance with host records and a log handler of the test's own.
struct PrepareFixture : ::testing::Test {
  fake::Host h;
  NlpExtension* ext = nullptr;
  NlpInstance* inst = nullptr;
  NlpProblem problem{};
  NlpOptions options{};
  NlpResult result{};
  NlpEnv env{};
  // Context i gets handle i, so a test here may ask for at most four contexts.
  NlpEvalHandle handles[4]{};
  NlpEvalHandle* handlePtrs[4] = {&handles[0], &handles[1], &handles[2], &handles[3]};
  fake::Journal* envJournal = nullptr;
  JnlLogHandler* envLog = nullptr;
  // Holds the host's log handler outside the instance's pools, so the handler survives a release
  // and can be compared afterwards.
  NlpHostPool* testPool = nullptr;

  // Gives a valid single-context, printing set-up. Tests change options or env first and then call
  // prepare(), which passes the records as they stand.
  void SetUp() override {
    ext = zvkavedi(nullptr, nullptr);
    inst = ext->createInstance(ext);
    ASSERT_NE(inst, nullptr);
    envJournal = h.makeJournal("env");
    testPool = hostPoolCreate("test");
    JnlLogHandlerSpec spec = {&envJournal->iface, testPool, 0};
    envLog = nlpJnlLogHandlerCreate(&spec);
    env.log = envLog;
    env.evalHandles = handlePtrs;
    options.numContexts = 1;
    options.printLevel = 1;
    options.algorithm = 5;
    options.HESSTYPE = 1;  // the host's default kind
    options.lmHistory = 6;  // the host's defaults for the history and the seek
    options.infinity = 1e20;
    options.Penltparm = 100.0;
  }
  // Release runs even when prepare failed or the test has released already, so it must cope with
  // an instance that holds nothing. The instance goes before the extension that made it, and
  // testPool takes envLog with it.
  void TearDown() override {
    inst->release(inst);
    inst->destroy(inst);
    ext->destroy(ext);
    testPool->destroy(testPool);
    EXPECT_TRUE(h.livePools.empty());
    // The only journal that may still be alive is the test's own. A private one left over from a
    // solve fails here.
    EXPECT_TRUE(h.liveJournals.empty() ||
                (h.liveJournals.size() == 1 && *h.liveJournals.begin() == envJournal));
  }
  int32_t prepare() { return inst->prepare(inst, "TEST", &problem, &options, &result, &env); }
};

TEST_F(PrepareFixture, ContextsAreFilled) {
  int called = 0;
  // The callback must be a plain function pointer, so its lambda cannot capture. It reaches the
  // local counter through this static, which is set anew on each run.
  static int* calledPtr;
  calledPtr = &called;
  env.interruptFn = [](void* arg) -> int32_t {
    (*calledPtr)++;
    // The answer depends on the argument alone, so the test switches the interrupt on and off by
    // changing interruptArg.
    return arg != nullptr;
  };
  env.interruptArg = nullptr;
  env.iterReport = [](NlpEvalHandle*, int32_t, double, double, double, const double*, void*,
                      void*) -> int32_t { return 0; };
  options.numContexts = 3;
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->numContexts, 3);
  EXPECT_EQ(h.poolNames.back(), "kavedi solver pool");
  EXPECT_EQ(inst->log, envLog);
  for (int i = 0; i < 3; i++) {
    NlpContext* ctx = inst->contexts[i];
    EXPECT_EQ(ctx->pool, inst->solverPool);
    EXPECT_EQ(ctx->evalHandle, &handles[i]);
    EXPECT_EQ(ctx->tuneExt, inst->tuneExt);
    EXPECT_EQ(ctx->iterReport, env.iterReport);
    EXPECT_EQ(ctx->stopTest, nlpCtxStopTest);
    // Only the first context writes to the host's log; the others stay silent.
    EXPECT_EQ(ctx->log, i == 0 ? envLog : nullptr);
    EXPECT_EQ(ctx->journal, nullptr);
  }
  // Stop test bits: neither, interrupt only, flag only, both.
  NlpContext* ctx = inst->contexts[0];
  EXPECT_EQ(ctx->stopTest(ctx), 0);
  // Changes the context's own copy of the argument and leaves env.interruptArg null. Bit 1 is the
  // interrupt and bit 2 the flag, so both together give 3.
  ctx->interruptArg = ctx;
  EXPECT_EQ(ctx->stopTest(ctx), 1);
  nlpCtxRequestStop(ctx);
  EXPECT_EQ(ctx->stopTest(ctx), 3);
  ctx->interruptArg = nullptr;
  EXPECT_EQ(ctx->stopTest(ctx), 2);
  EXPECT_GT(called, 0);
  // False although the stop flag of context 0 is still set: this question goes to the host's
  // interrupt only.
  EXPECT_FALSE(nlpCtxInterruptRequested(inst));
  // Changed after prepare and still seen, so the instance reads the host's env record itself and
  // not a copy. The record must stay alive as long as the instance uses it.
  env.interruptArg = &env;
  EXPECT_TRUE(nlpCtxInterruptRequested(inst));
}

// The fixture leaves printLevel at 1 and the test supplies a report callback, so the nulls below
// come from the multistart options and not from missing input.
TEST_F(PrepareFixture, MultistartLeavesIterReportAndLogsToTheStrategies) {
  env.iterReport = [](NlpEvalHandle*, int32_t, double, double, double, const double*, void*,
                      void*) -> int32_t { return 0; };
  options.multistart = 1;
  options.msPrintLevel = 0;
  options.numContexts = 2;
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->log, nullptr);  // msPrintLevel decides with multistart on
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(inst->contexts[i]->iterReport, nullptr);
    EXPECT_EQ(inst->contexts[i]->log, nullptr);
  }
}

// Algorithm 9 gives the second context a journal and log handler of its own, so its output stays
// apart from the first context's. A third context gets neither.
TEST_F(PrepareFixture, ConcurrentRunGivesTheSecondContextItsJournal) {
  options.algorithm = 9;
  options.numContexts = 3;
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->contexts[0]->log, envLog);
  NlpContext* c1 = inst->contexts[1];
  ASSERT_NE(c1->journal, nullptr);
  ASSERT_NE(c1->log, nullptr);
  EXPECT_EQ(c1->log->getJournal(c1->log), c1->journal);
  // The handler comes from the solver pool and goes with it, but the journal is a separate host
  // object that release has to destroy as well.
  EXPECT_EQ(c1->log->pool, inst->solverPool);
  EXPECT_EQ(inst->contexts[2]->log, nullptr);
  EXPECT_EQ(inst->contexts[2]->journal, nullptr);
  ASSERT_FALSE(h.journalAttrs.empty());
  EXPECT_EQ(h.journalAttrs.back()[1], 768000);
  // Only the low 32 bits of this word are compared; the upper half is left open.
  EXPECT_EQ(h.journalAttrs.back()[2] & 0xffffffff, 1);
  EXPECT_EQ(h.allJournals.back()->name, "kavedi solver Journal");
  // The test's journal and the private one.
  EXPECT_EQ(h.liveJournals.size(), 2u);
  // Called early to look at the result. TearDown releases again, which must then do nothing.
  inst->release(inst);
  EXPECT_EQ(h.liveJournals.size(), 1u);  // the private journal is gone
  EXPECT_EQ(inst->solverPool, nullptr);
  EXPECT_EQ(inst->contexts, nullptr);
  EXPECT_EQ(inst->numContexts, 0);
}

// The second context's private journal depends on printing being on as well as on the algorithm,
// so level 0 must not create one.
TEST_F(PrepareFixture, PrintLevelZeroIsSilentEvenForCode9) {
  options.algorithm = 9;
  options.numContexts = 2;
  options.printLevel = 0;
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->log, nullptr);
  EXPECT_EQ(inst->contexts[0]->log, nullptr);
  EXPECT_EQ(inst->contexts[1]->log, nullptr);
  EXPECT_EQ(inst->contexts[1]->journal, nullptr);
}

// The same instance is prepared twice with different print levels. If the handler of the first
// round stayed in inst->log, the second would still print at level 0.
TEST_F(PrepareFixture, LogOfAnEarlierSolveDoesNotCarryOver) {
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->log, envLog);
  inst->release(inst);
  options.printLevel = 0;
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(inst->log, nullptr);
}

// A stop asked of a context in one solve (a concurrent partner's win, a failed multistart,
// an iteration report's answer) must not end the next solve on the same instance at once.
TEST_F(PrepareFixture, StopOfAnEarlierSolveDoesNotCarryOver) {
  // Starts at a value stopTest does not return, so the 0 expected below also proves that the
  // replaced routine was called.
  static int32_t stopBits = -1;
  // A copy of the real table with one entry replaced, so the solve takes its normal path up to the
  // optimizer and the shared table stays untouched.
  NlpSolveRoutes routes = *nlpSolveRoutesReal();
  routes.lbfgsOptimize = [](NlpContext* c) -> int32_t {
    stopBits = c->stopTest(c);
    return 0;
  };
  double x[1] = {0}, xl[1] = {-1}, xu[1] = {1};
  problem.n = 1;
  problem.xl = xl;
  problem.xu = xu;
  problem.objFn = [](NlpEvalHandle*, const double* z, double* f, double* g) -> int32_t {
    *f = z[0] * z[0];
    if (g) g[0] = 2 * z[0];
    return 0;
  };
  result.x = x;
  result.startX = x;
  options.algorithm = NLP_ALG_LBFGS;
  options.numContexts = 2;
  ASSERT_EQ(prepare(), 0);
  // Set after prepare, so the solve below picks up the replaced routine.
  inst->routes = &routes;
  // The flags are raised between prepare and solve, just as an earlier solve on the same contexts
  // would leave them. The solve has to clear them before it calls the optimizer.
  nlpCtxRequestStop(inst->contexts[0]);
  nlpCtxRequestStop(inst->contexts[1]);
  inst->solve(inst, nullptr, nullptr, nullptr);
  EXPECT_EQ(stopBits, 0);
  // The second context's flag must be cleared too, not only that of the context the optimizer
  // received.
  EXPECT_EQ(nlpCtxStopTest(inst->contexts[1]), 0);
}

// Prepare must release what an earlier prepare built. Without that, the count after the second
// call would be 4.
TEST_F(PrepareFixture, PrepareTwiceReleasesTheFirstContexts) {
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(h.livePools.size(), 3u);  // extension, instance, solver pools
  ASSERT_EQ(prepare(), 0);
  EXPECT_EQ(h.livePools.size(), 3u);  // the first solver pool is gone
  EXPECT_NE(inst->solverPool, nullptr);
}

TEST_F(PrepareFixture, BadContextCountIsRejectedWithAMessage) {
  for (int32_t count : {0, -3}) {
    options.numContexts = count;
    // Remembers the count so that the check below demands exactly one new message per rejected
    // call.
    size_t before = envJournal->entries.size();
    EXPECT_EQ(prepare(), 7) << count;
    EXPECT_EQ(inst->solverPool, nullptr);
    EXPECT_EQ(inst->contexts, nullptr);
    ASSERT_EQ(envJournal->entries.size(), before + 1);
    EXPECT_EQ(envJournal->entries.back().level, 4);
    // The message must name the rejected value, such as -3.
    EXPECT_NE(envJournal->entries.back().text.find(std::to_string(count)), std::string::npos);
  }
  // Silent print level: the message goes to the host's default journal.
  options.printLevel = 0;
  options.numContexts = 0;
  EXPECT_EQ(prepare(), 7);
  // With printing off there is no instance log, yet the rejection must still reach the user, so it
  // takes the default journal.
  ASSERT_FALSE(h.defaultJournal->entries.empty());
  EXPECT_EQ(h.defaultJournal->entries.back().level, 4);
}

TEST_F(PrepareFixture, FailuresCleanUp) {
  options.algorithm = 9;
  options.numContexts = 3;
  // Solver pool, context array, each context, the handler of the private journal: 5.
  for (int64_t k = 1; k <= 6; k++) {
    hostPoolFailAfter(k);
    int32_t rc = prepare();
    hostPoolFailAfter(0);
    EXPECT_EQ(rc, 5) << "allocation " << k;
    EXPECT_EQ(inst->solverPool, nullptr);
    EXPECT_EQ(inst->numContexts, 0);
    EXPECT_EQ(h.livePools.size(), 2u) << k;  // extension and instance pools
    // Only the test's journal remains, so a private journal made before the failure has to be
    // destroyed as well.
    EXPECT_EQ(h.liveJournals.size(), 1u) << k;
  }
  // The journal cannot be created: 7.
  h.failJournal = true;
  // A refused journal gives 7 where a failed allocation gives 5, and the solver pool already made
  // is taken back in the same way.
  EXPECT_EQ(prepare(), 7);
  EXPECT_EQ(inst->solverPool, nullptr);
  h.failJournal = false;
  // All allocations succeed.
  EXPECT_EQ(prepare(), 0);
}

TEST_F(PrepareFixture, ReleaseDestroysASavedPool) {
  ASSERT_EQ(prepare(), 0);
  NlpHostAttr3 attr{};
  // Planted by hand as a pool set aside during a solve. Release must destroy it along with the
  // current solver pool, or the check for live pools in TearDown fails.
  inst->savedPool = h.table.createPool(&h.table, &attr, nullptr, "saved");
  inst->savedNumContexts = 1;
  inst->release(inst);
  EXPECT_EQ(inst->savedPool, nullptr);
  EXPECT_EQ(inst->savedNumContexts, 0);
}

TEST(StopFlag, SetFromAnotherThread) {
  // Zero-filled, so there is no interrupt callback; the stop test must accept that and report the
  // flag alone.
  NlpContext ctx{};
  std::thread other([&] { nlpCtxRequestStop(&ctx); });
  while (nlpCtxStopTest(&ctx) == 0) std::this_thread::yield();
  // The loop above ends only once the other thread's store becomes visible here, so a flag without
  // atomic access could leave it spinning. The join comes before ctx goes out of scope.
  other.join();
  // Reading the flag does not clear it.
  EXPECT_EQ(nlpCtxStopTest(&ctx), 2);
  nlpCtxRequestStop(nullptr);  // nothing
}

TEST(Alloc, PoolPair) {
  fake::Host h;
  NlpContext ctx{};
  ctx.pool = hostPoolCreate("ctx");
  int32_t err = 0;
  // A size of zero returns null without an error, so callers must judge success by err and not by
  // the pointer.
  EXPECT_EQ(nlpAlloc(&ctx, 0, &err), nullptr);
  EXPECT_EQ(err, 0);
  double* p = static_cast<double*>(nlpAlloc(&ctx, 10 * sizeof(double), &err));
  ASSERT_NE(p, nullptr);
  // Blocks come back zeroed, and callers may rely on that.
  for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0.0);
  EXPECT_EQ(hostPoolBlockCount(ctx.pool), 1);
  // Takes the address of the pointer so that it can set it to null, which makes the second call
  // below harmless.
  nlpFree(&ctx, &p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(hostPoolBlockCount(ctx.pool), 0);
  nlpFree(&ctx, &p);  // null tolerated
  hostPoolFailAfter(1);
  EXPECT_EQ(nlpAlloc(&ctx, 8, &err), nullptr);
  hostPoolFailAfter(0);
  EXPECT_EQ(err, 1);
  // An overflowing size fails like an allocation failure.
  EXPECT_EQ(nlpAllocSize(INT64_MAX, 8), UINT64_MAX);
  EXPECT_EQ(nlpAllocSize(-1, 8), UINT64_MAX);
  EXPECT_EQ(nlpAllocSize(3, 8), 24u);
  EXPECT_EQ(nlpAlloc(&ctx, nlpAllocSize(INT64_MAX, 8), &err), nullptr);
  // err still held 1 from the failure before and now reads 2, so one err can gather the failures
  // of several calls.
  EXPECT_EQ(err, 2);
  // The context only borrows its pool, so the test destroys it itself.
  ctx.pool->destroy(ctx.pool);
}

}  // namespace
