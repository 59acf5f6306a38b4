// Host helper functions: lengths, Park-Miller, timer difference, traceback collection, task
// wait, journal-line formatting, atomics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/FakeHost.h"
#include "core/nlpCore.h"
#include "shell/NlpExtension.h"
#include "shell/nlpInstOps.h"

namespace {

int64_t parkMillerOracle(uint64_t x) { return static_cast<int64_t>((x * 397204094ull) % 2147483647ull); }

TEST(HostHelpers, LengthsOfNullAreZero) {
  EXPECT_EQ(nlpStrLen(nullptr), 0);
  EXPECT_EQ(nlpWStrLen(nullptr), 0);
  EXPECT_EQ(nlpStrLen("abc"), 3);
  EXPECT_EQ(nlpWStrLen(u"abcd"), 4);
}

TEST(HostHelpers, FabsClearsTheSignBit) {
  EXPECT_FALSE(std::signbit(nlpFabs(-0.0)));
  EXPECT_FALSE(std::signbit(nlpFabs(-std::nan(""))));
  EXPECT_TRUE(std::isnan(nlpFabs(-std::nan(""))));
  EXPECT_EQ(nlpFabs(-2.5), 2.5);
}

TEST(ParkMiller, KnownSequenceFromOne) {
  fake::Host h;
  int64_t state = 1;
  EXPECT_EQ(nlpParkMillerNext(&state), 397204094);
  EXPECT_EQ(nlpParkMillerNext(&state), 2083249653);
  EXPECT_EQ(nlpParkMillerNext(&state), 858616159);
  EXPECT_EQ(state, 858616159);
}

TEST(ParkMiller, OnlyTheLowWordIsTheState) {
  fake::Host h;
  int64_t state = static_cast<int64_t>(0x500000001ull);  // low word 1
  EXPECT_EQ(nlpParkMillerNext(&state), 397204094);
  EXPECT_EQ(state, 397204094);  // the upper half is cleared
}

TEST(ParkMiller, ZeroStateIsSeededFromTheClock) {
  fake::Host h;
  // The first read gives 0 hundredths and is read again; the second gives 12.34 s.
  h.clockReads = {0.001, 12.34};
  int64_t state = 0;
  int64_t r = nlpParkMillerNext(&state);
  EXPECT_EQ(r, parkMillerOracle(static_cast<uint64_t>(12.34 * 100.0)));
  EXPECT_NE(r, 0);
}

TEST(ParkMiller, StuckClockNeverYieldsZero) {
  fake::Host h;
  h.clockReads = {0.0};
  int64_t state = 0;
  int64_t r = nlpParkMillerNext(&state);
  EXPECT_GT(r, 0);
  EXPECT_LT(r, 2147483647);
}

TEST(ParkMiller, LargeValuesMatchTheModulus) {
  fake::Host h;
  for (uint64_t x : {2147483646ull, 4294967295ull, 123456789ull}) {
    int64_t state = static_cast<int64_t>(x);
    EXPECT_EQ(nlpParkMillerNext(&state), parkMillerOracle(x & 0xffffffffull)) << x;
  }
}

TEST(Timer, SecondsBetweenStamps) {
  fake::Host h;
  struct Case {
    uint32_t a[2], b[2];
    uint64_t f;
    double expect;
  } cases[] = {
      {{100, 5}, {1100, 5}, 1000, 1.0},
      // equal high parts, low part wrapped: (bLow - aLow) mod 2^32 / f
      {{0xFFFFFF00u, 5}, {0x100u, 5}, 512, 1.0},
      // high part moved by one while the low part wrapped: no whole seconds
      {{0xFFFFFF00u, 5}, {0x100u, 6}, 512, 1.0},
      // two high steps without wrap: 2 * 2^32 / 1e6 = 8589.934592 s -> 8589 whole seconds
      {{0, 5}, {0, 7}, 1000000, 8589.0},
  };
  for (const Case& c : cases) {
    h.frequency = c.f;
    h.systemOps.frequency = c.f;
    EXPECT_DOUBLE_EQ(nlpTimerSeconds(c.a, c.b), c.expect);
  }
  h.timer[0] = 77;
  h.timer[1] = 9;
  uint32_t s[2];
  nlpTimerStamp(s);
  EXPECT_EQ(s[0], 77u);
  EXPECT_EQ(s[1], 9u);
}

TEST(Clock, ReadsBothValues) {
  fake::Host h;
  h.clockReads = {10.5};
  h.clockSecond = 2.0;
  double second = 0.0;
  EXPECT_EQ(nlpClock(&second), 10.5);
  EXPECT_EQ(second, -2.0);
  EXPECT_EQ(nlpClockElapsed(), 8.5);
}

TEST(Traceback, CollectionEdgeCases) {
  fake::Host h;
  fake::Task* t = fake::currentTask();
  t->iface.hasTraceback = 1;
  struct Case {
    std::vector<std::string> lines;
    int32_t limit;
    int64_t capacity;
    std::string expect;
  } cases[] = {
      // an empty first line is skipped: no separator before the first line taken
      {{"", "first", "second"}, 0, 100, "first\n    second"},
      // limit 1 allows two lines
      {{"a", "b", "c", "d"}, 1, 100, "a\n    b"},
      // a buffer smaller than the first line holds its first bytes only
      {{"abcdefgh", "x"}, 0, 3, "abc"},
      // a separator that exhausts the buffer ends the collection
      {{"first", "second"}, 0, 7, "first\n "},
      // empty lines in the middle are skipped too
      {{"a", "", "b"}, 0, 100, "a\n    b"},
  };
  for (const Case& c : cases) {
    h.tracebackLines = c.lines;
    std::vector<char> buf(static_cast<size_t>(c.capacity) + 8, '#');
    int64_t used = -1;
    nlpTracebackCollect(&t->iface, c.limit, buf.data(), c.capacity, &used, "\n    ", 5);
    EXPECT_EQ(used, static_cast<int64_t>(c.expect.size()));
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(used)), c.expect);
    EXPECT_EQ(buf[static_cast<size_t>(used)], '#');  // nothing terminated
  }
  // No traceback on the task: no walk, 0 bytes.
  t->iface.hasTraceback = 0;
  char buf[16];
  int64_t used = -1;
  nlpTracebackCollect(&t->iface, 0, buf, 16, &used, "\n    ", 5);
  EXPECT_EQ(used, 0);
}

TEST(TaskWait, ChoosesTheTask) {
  fake::Host h;
  fake::Task* cur = fake::currentTask();
  int64_t before = cur->waits;
  int32_t index = -1;
  EXPECT_EQ(nlpTaskWait(nullptr, 0, nullptr, &index, 1, -1), 0u);
  EXPECT_EQ(nlpTaskWait(reinterpret_cast<NlpHostTask*>(&h.table), 0, nullptr, &index, 1, -1),
            0u);
  EXPECT_EQ(cur->waits, before + 2);
  // No current task: the fallback task; neither: 0x803fc009.
  h.noTask = true;
  EXPECT_EQ(nlpTaskWait(nullptr, 0, nullptr, &index, 0, -1), NLP_HOST_NO_TASK);
  fake::Task fallback{};
  fallback.iface.wait = cur->iface.wait;
  h.table.fallbackTask = &fallback.iface;
  EXPECT_EQ(nlpTaskWait(nullptr, 0, nullptr, &index, 0, -1), 0u);
  EXPECT_EQ(fallback.waits, 1);
}

TEST(Journal, ForwardersPassTheArguments) {
  fake::Host h;
  fake::Journal* j = h.makeJournal("j");
  EXPECT_EQ(nlpJournalPrint(&j->iface, 2, u"x=%d y=%g %hs", 0, 42, 1.5, "ok"), 0u);
  ASSERT_EQ(j->entries.size(), 1u);
  EXPECT_EQ(j->entries[0].level, 2);
  EXPECT_EQ(j->entries[0].text, "x=42 y=1.5 ok");
  EXPECT_EQ(nlpJournalMessage(&j->iface, 3, 0x937fca58u, 7), 0u);
  EXPECT_EQ(j->entries[1].kind, fake::Entry::Message);
  EXPECT_EQ(j->entries[1].level, 3);
  EXPECT_EQ(j->entries[1].id, 0x937fca58);
  char16_t buf[16];
  int64_t len = 0;
  EXPECT_EQ(nlpJournalFormatToBuffer(&j->iface, u"%d", 2, buf, 16, &len, 123), 0u);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(nlpCallSelf(&j->iface), &j->iface);
}

NlpHostStatus recordFormat(NlpHostServices* svc, void* record[2], const char16_t* fmt,
                           int64_t fmtLength, char16_t* buffer, int64_t capacity,
                           int64_t* outLength, int64_t zero, va_list args) {
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(record[1], nullptr);
  EXPECT_EQ(fmtLength, nlpWStrLen(fmt));
  std::string s = fake::format(fmt, args);
  int64_t n = 0;
  for (; n < capacity && n < static_cast<int64_t>(s.size()); n++) buffer[n] = s[n];
  *outLength = n;
  // Report which table and journal were used through the first character.
  buffer[0] = (svc == nlpHostServices) ? u'P' : u'O';
  (void)record;
  return 0;
}

TEST(Journal, LineFormattingGoesThroughTheOwnersTable) {
  fake::Host h;
  h.table.journalFormat = recordFormat;
  NlpHostServices other = h.table;
  fake::Journal* j = h.makeJournal("j");
  j->ownerWords[5] = &other;
  char16_t buf[10];
  int64_t len = 0;
  EXPECT_EQ(nlpJournalFormat(&j->iface, u"%d", 2, buf, 10, &len, 12345), 0u);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(buf[0], u'O');  // the owner's table
  EXPECT_EQ(nlpJournalFormat(nullptr, u"%d", 2, buf, 10, &len, 7), 0u);
  EXPECT_EQ(buf[0], u'P');  // the process-wide table
}

TEST(Atomics, CasAndAdd) {
  volatile int64_t w = 5;
  EXPECT_EQ(nlpAtomicCas(&w, 4, 9), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(nlpAtomicCas(&w, 5, 9), 1);
  EXPECT_EQ(w, 9);
  EXPECT_EQ(nlpAtomicAddFetch(&w, -3), 6);
}

}  // namespace
