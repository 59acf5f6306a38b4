// The log handler's routing and the exception frames.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "support/FakeHost.h"
#include "host/HostPool.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"

namespace {

// Runs a journal-backed log handler and the exception frames against a fake host, checking what
// the fake journal recorded and what is left in pools and extensions. The fixture tests share one
// host, one journal and a pool that SetUp makes and TearDown destroys, so a handler placed in that
// pool has to be destroyed inside the test body. The frame tests make their own host and pass
// nlpExcProtect a lambda that raises a code through the current task, then look at the return
// code, the frame and the task's handler list. The last test joins both halves: a trapped code is
// reported through a handler into the journal.
struct LogFixture : ::testing::Test {
  fake::Host h;
  fake::Journal* jnl = nullptr;
  NlpHostPool* pool = nullptr;
  void SetUp() override {
    jnl = h.makeJournal("log");
    pool = hostPoolCreate("caller");
  }
  void TearDown() override { pool->destroy(pool); }
};

// With 0 as the third spec field no message source is attached, so even severities 100 and 101 are
// journaled by id as Message entries. Those two are mapped to 1 and the others keep their number.
TEST_F(LogFixture, SeverityRoutingWithoutMessageSource) {
  JnlLogHandlerSpec spec = {&jnl->iface, pool, 0};
  JnlLogHandler* lh = nlpJnlLogHandlerCreate(&spec);
  ASSERT_NE(lh, nullptr);
  EXPECT_EQ(lh->ownsPool, 0);
  EXPECT_EQ(lh->textsExt, nullptr);
  struct Case {
    int64_t severity, expectSeverity;
  } cases[] = {{101, 1}, {100, 1}, {3, 3}, {2, 2}, {4, 4}, {0, 0}};
  for (const Case& c : cases) {
    // Emptied each round, so that a size of 1 proves the call wrote exactly one entry.
    jnl->entries.clear();
    lh->message(lh, c.severity, 0x937fc815u, 1, 2.0);
    ASSERT_EQ(jnl->entries.size(), 1u);
    EXPECT_EQ(jnl->entries[0].kind, fake::Entry::Message);
    EXPECT_EQ(jnl->entries[0].level, c.expectSeverity) << c.severity;
    EXPECT_EQ(jnl->entries[0].id, 0x937fc815);
  }
  // Print: levels 100 and 101 become 1, others pass; the flags word passes.
  struct PCase {
    int64_t level, expect;
  } pcases[] = {{100, 1}, {101, 1}, {2, 2}, {4, 4}};
  for (const PCase& c : pcases) {
    jnl->entries.clear();
    lh->print(lh, c.level, u"n=%d %hs", 9, 17, "x");
    ASSERT_EQ(jnl->entries.size(), 1u);
    EXPECT_EQ(jnl->entries[0].level, c.expect);
    EXPECT_EQ(jnl->entries[0].flags, 9);
    EXPECT_EQ(jnl->entries[0].text, "n=17 x");
  }
  // Forward: the journal's append with (other, 1, last).
  jnl->entries.clear();
  fake::Journal* other = h.makeJournal("other");
  int marker = 0;
  lh->forward(lh, &other->iface, 55, &marker);
  ASSERT_EQ(jnl->entries.size(), 1u);
  EXPECT_EQ(jnl->entries[0].kind, fake::Entry::Append);
  EXPECT_EQ(jnl->entries[0].level, 1);
  EXPECT_EQ(jnl->entries[0].id, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&other->iface)));
  // The fake journal keeps the last pointer in the flags field, so the comparison is on the
  // address of marker and not on its content.
  EXPECT_EQ(jnl->entries[0].flags, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&marker)));
  // Destroy frees the block into the caller's pool and leaves the pool.
  EXPECT_EQ(hostPoolBlockCount(pool), 1);
  lh->destroy(lh);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
  EXPECT_EQ(h.livePools.count(pool), 0u);  // not a pool of the fake table: still alive
}

TEST_F(LogFixture, OwnPoolIsMadeAndDestroyed) {
  JnlLogHandlerSpec spec = {&jnl->iface, nullptr, 0};
  JnlLogHandler* lh = nlpJnlLogHandlerCreate(&spec);
  ASSERT_NE(lh, nullptr);
  EXPECT_EQ(lh->ownsPool, 1);
  EXPECT_EQ(h.poolNames.back(), "JnlLogHandler");
  EXPECT_EQ(h.poolAttr0.back(), 1);
  // The fixture's own pool is alive here too but is not in livePools, so the count of 1 is the
  // handler's pool alone.
  EXPECT_EQ(h.livePools.size(), 1u);
  lh->destroy(lh);
  EXPECT_TRUE(h.livePools.empty());
  // A failing block allocation destroys the own pool.
  hostPoolFailAfter(2);
  EXPECT_EQ(nlpJnlLogHandlerCreate(&spec), nullptr);
  hostPoolFailAfter(0);
  EXPECT_TRUE(h.livePools.empty());
}

TEST_F(LogFixture, MessageSourceFormatsTableMessages) {
  JnlLogHandlerSpec spec = {&jnl->iface, nullptr, 0x80000001u};
  h.sourceText = u"row text";
  JnlLogHandler* lh = nlpJnlLogHandlerCreate(&spec);
  ASSERT_NE(lh, nullptr);
  ASSERT_NE(lh->msgSource, nullptr);
  EXPECT_EQ(h.extensionsLive, 2);  // zvtexts2 and its source
  // Severity 101 with a source attached gives a Print entry holding the source's text, at level 1,
  // instead of a Message entry with the id.
  lh->message(lh, 101, 0x937fcbf1u, 3);
  ASSERT_EQ(jnl->entries.size(), 1u);
  EXPECT_EQ(jnl->entries[0].kind, fake::Entry::Print);
  EXPECT_EQ(jnl->entries[0].level, 1);
  EXPECT_EQ(jnl->entries[0].flags, 4);
  EXPECT_EQ(jnl->entries[0].text, "row text");
  // Truncated: the first 1024 characters still print.
  h.sourceText = std::u16string(1500, u'a');
  h.sourceStatus = NLP_HOST_TRUNCATED;
  EXPECT_EQ(lh->message(lh, 100, 1, 0), 0u);
  EXPECT_EQ(jnl->entries.back().text.size(), 1024u);
  // Another status is returned as is, nothing printed.
  h.sourceStatus = NLP_HOST_NAME_NOT_FOUND;
  size_t n = jnl->entries.size();
  EXPECT_EQ(lh->message(lh, 100, 1, 0), NLP_HOST_NAME_NOT_FOUND);
  EXPECT_EQ(jnl->entries.size(), n);
  // Other severities still go by id.
  lh->message(lh, 3, 77);
  EXPECT_EQ(jnl->entries.back().kind, fake::Entry::Message);
  lh->destroy(lh);
  EXPECT_EQ(h.extensionsLive, 0);
  EXPECT_TRUE(h.livePools.empty());
}

// Creation fails at two depths: the extension does not load, or it loads but yields no source. In
// the second case the loaded extension has to be released again, which the live count of 0 checks.
TEST_F(LogFixture, FailedMessageSourceLeavesNothing) {
  JnlLogHandlerSpec spec = {&jnl->iface, nullptr, 0x80000000u};
  h.failLoads.insert(u"zvtexts2");
  EXPECT_EQ(nlpJnlLogHandlerCreate(&spec), nullptr);
  h.failLoads.clear();
  h.noSource = true;
  EXPECT_EQ(nlpJnlLogHandlerCreate(&spec), nullptr);
  // The same failure with a caller's pool: the handler's block must go back, but the pool itself
  // must survive because TearDown still destroys it.
  JnlLogHandlerSpec inPool = {&jnl->iface, pool, 0x80000000u};
  EXPECT_EQ(nlpJnlLogHandlerCreate(&inPool), nullptr);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
  EXPECT_EQ(h.extensionsLive, 0);
  EXPECT_TRUE(h.livePools.empty());
}

// ---- exception frames ------------------------------------------------------------------

void raise(uint32_t code) {
  // The task offers the code to its registered handlers. The call returns here only if they all
  // decline; otherwise control leaves for the nlpExcProtect whose frame took the code.
  NlpHostTask* t = nlpHostServices->currentTask(nlpHostServices);
  t->raise(t, code);
}

// The class is a bit that is matched against a frame's mask: 1 for codes 1 to 3, 10 and 11, and 2
// for the other codes tried, 0 included.
TEST(ExcFrame, ClassTable) {
  for (int64_t code : {1, 2, 3, 10, 11}) EXPECT_EQ(nlpExcClass(code), 1) << code;
  for (int64_t code : {0ll, 4ll, 9ll, 12ll, 63ll, 64ll, 65ll, 66ll, 74ll, 75ll, 0xC0000091ll, 0xE0000001ll})
    EXPECT_EQ(nlpExcClass(code), 2) << code;
}

// A frame takes a code when its mask shares a bit with the code's class. Code 10 has class 1, so
// mask 2 declines it while masks 1 and 3 trap it; code 12 has class 2, so mask 1 declines it.
TEST(ExcFrame, MaskDecidesWhetherTheFrameTakesTheCode) {
  fake::Host h;
  struct Case {
    int32_t mask;
    uint32_t code;
    bool trapped;
  } cases[] = {
      {2, 10, false}, {1, 10, true},  {3, 10, true},  {1, 12, false}, {2, 12, true},
      {1, 64, false}, {2, 64, true},  {1, 66, false}, {2, 0xE0000001u, true},
      {1, 0xC0000091u, false}, {3, 0xC0000091u, true},
  };
  for (const Case& c : cases) {
    NlpExcFrame frame;
    nlpExcFrameInit(&frame, c.mask, nullptr);
    bool after = false;
    // The counter keeps growing over the rounds, so each round compares with its own starting
    // value.
    int64_t recovered = h.recoveredCalls;
    int32_t rc = nlpExcProtect(&frame, nullptr, [&] {
      raise(c.code);
      after = true;  // reached only when the frame declined
    });
    EXPECT_EQ(rc, c.trapped ? NLP_EXC_TRAPPED : NLP_EXC_NONE) << c.mask << " " << c.code;
    EXPECT_EQ(after, !c.trapped);
    EXPECT_EQ(h.recoveredCalls, recovered + (c.trapped ? 1 : 0));
    if (c.trapped) {
      EXPECT_EQ(static_cast<uint32_t>(frame.code), c.code);
    }
    // The handler must be gone whether the region was trapped or ran to its end; a leftover one
    // would point at a frame that dies with this round.
    EXPECT_TRUE(fake::currentTask()->handlers.empty());
  }
}

TEST(ExcFrame, NestedFramesPassOnWhatTheyDecline) {
  fake::Host h;
  NlpExcFrame outer, inner;
  nlpExcFrameInit(&outer, 2, nullptr);
  nlpExcFrameInit(&inner, 1, nullptr);
  // A marker value: if it is still there afterwards, the assignment from the inner nlpExcProtect
  // never ran.
  int innerRc = -5;
  bool innerRest = false;
  // Its destructor sets the flag, so a jump out of the region that skipped destructors would leave
  // the flag false.
  struct Guard {
    bool* flag;
    ~Guard() { *flag = true; }
  };
  bool unwound = false;
  int32_t rc = nlpExcProtect(&outer, nullptr, [&] {
    innerRc = nlpExcProtect(&inner, nullptr, [&] {
      Guard g{&unwound};
      EXPECT_EQ(fake::currentTask()->handlers.size(), 2u);
      raise(12);  // class 2: the inner frame declines, the outer takes it
      innerRest = true;
    });
  });
  EXPECT_EQ(rc, NLP_EXC_TRAPPED);
  EXPECT_EQ(outer.code, 12);
  EXPECT_EQ(innerRc, -5);  // the inner region never returned
  EXPECT_FALSE(innerRest);
  EXPECT_TRUE(unwound);  // C++ frames of the region were unwound
  EXPECT_TRUE(fake::currentTask()->handlers.empty());
  // The inner frame takes what it accepts; the outer region continues.
  bool outerRest = false;
  // Both frames are used again without a new nlpExcFrameInit, and their masks still hold. Code 10
  // has class 1, which the inner mask 1 accepts, so the outer region never notices it.
  rc = nlpExcProtect(&outer, nullptr, [&] {
    innerRc = nlpExcProtect(&inner, nullptr, [&] { raise(10); });
    outerRest = true;
  });
  EXPECT_EQ(rc, NLP_EXC_NONE);
  EXPECT_EQ(innerRc, NLP_EXC_TRAPPED);
  EXPECT_TRUE(outerRest);
}

// A refused handler push and a missing current task give the same result. The region must not run
// in either case, since nothing would be there to catch what it raises.
TEST(ExcFrame, PushFailureRunsNothing) {
  fake::Host h;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, nullptr);
  bool ran = false;
  h.failPush = true;
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { ran = true; }), NLP_EXC_NO_PUSH);
  h.failPush = false;
  h.noTask = true;
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { ran = true; }), NLP_EXC_NO_PUSH);
  EXPECT_FALSE(ran);
}

// A negative base with a fractional exponent raises 0xE0000001; 2^3e9 and exp(710) exceed the
// double range and raise 0xC0000091. Both codes have class 2, so mask 3 traps them and mask 1 lets
// the functions return their substitute results.
TEST(ExcFrame, PowAndExpRaiseThroughTheFrames) {
  fake::Host h;
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, nullptr);
  double r = 0.0;
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { r = nlpPow(-2.0, 0.5); }), NLP_EXC_TRAPPED);
  EXPECT_EQ(static_cast<uint32_t>(frame.code), 0xE0000001u);
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { r = nlpPow(2.0, 3e9); }), NLP_EXC_TRAPPED);
  EXPECT_EQ(static_cast<uint32_t>(frame.code), 0xC0000091u);
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { r = nlpExp(710.0); }), NLP_EXC_TRAPPED);
  EXPECT_EQ(static_cast<uint32_t>(frame.code), 0xC0000091u);
  // A frame that declines class 2 lets the computation continue.
  nlpExcFrameInit(&frame, 1, nullptr);
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { r = nlpPow(-2.0, 0.5); }), NLP_EXC_NONE);
  EXPECT_EQ(r, DBL_MAX);
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { r = nlpExp(710.0); }), NLP_EXC_NONE);
  EXPECT_TRUE(std::isinf(r));
}

TEST(ExcFrame, TracebackAndReport) {
  fake::Host h;
  fake::Journal* jnl = h.makeJournal("report");
  // The description is looked up under the base id plus the exception code: for code 12 that is
  // 0x803fc212 + 12 = 0x803fc21e.
  jnl->messageTexts[0x803fc212 + 12] = u"Stack overflow";
  NlpHostPool* pool = hostPoolCreate("p");
  JnlLogHandlerSpec spec = {&jnl->iface, pool, 0};
  JnlLogHandler* lh = nlpJnlLogHandlerCreate(&spec);
  fake::currentTask()->iface.hasTraceback = 1;
  h.tracebackLines = {"frame one", "frame two"};
  // An unterminated buffer: the report must stop at the collected length.
  char tb[64];
  std::memset(tb, 'Z', sizeof tb);
  NlpExcFrame frame;
  nlpExcFrameInit(&frame, 3, lh);
  frame.traceback = tb;
  frame.tracebackCap = sizeof tb;
  EXPECT_EQ(nlpExcProtect(&frame, nullptr, [&] { raise(12); }), NLP_EXC_TRAPPED);
  // The length is 9 + 5 + 9 = 23, with no terminator counted.
  EXPECT_EQ(frame.tracebackLen, 23);  // "frame one" + "\n    " + "frame two"
  nlpExcReport(&frame);
  ASSERT_EQ(jnl->entries.size(), 4u);
  EXPECT_EQ(jnl->entries[0].level, 4);
  EXPECT_EQ(jnl->entries[0].text, "An exception was encountered: exception code = 12.");
  EXPECT_EQ(jnl->entries[1].text, "Exception code description: 'Stack overflow'.");
  EXPECT_EQ(jnl->entries[2].text, "Traceback is as follows:");
  // The collected text starts with "frame one" unindented. The report adds four spaces in front,
  // and the later line gets its indent from the separator.
  EXPECT_EQ(jnl->entries[3].text, "    frame one\n    frame two");
  // No traceback buffer or no handler: nothing.
  jnl->entries.clear();
  frame.traceback = nullptr;
  nlpExcReport(&frame);
  // The buffer is put back so that the null handler is the only reason for the second call to stay
  // silent.
  frame.traceback = tb;
  frame.log = nullptr;
  nlpExcReport(&frame);
  EXPECT_TRUE(jnl->entries.empty());
  fake::currentTask()->iface.hasTraceback = 0;
  // The handler's block lives in this pool, so the handler goes first. It is reached through lh
  // because frame.log has been cleared.
  lh->destroy(lh);
  pool->destroy(pool);
}

}  // namespace
