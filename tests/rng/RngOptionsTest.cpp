// Host options and the message gate: severity override, shown level,
// budgets, invalid values (which once recursed without end), tracing, and
// automatic seeding from the option, RDRAND and the clock.
#include <cmath>

#include "RngTestUtil.h"
#include "nlp_host.h"
#include "rng/rngOptions.h"
#include "rng/rngSeed.h"

namespace {
// Sets host options on the fake host, sends messages through rngMessage and reads back what
// reached the journal, what was stored in the options and which trace lines were written. A test
// with several cases calls rngFakeReset between them, because options, journal entries and spent
// budgets would otherwise carry over into the next case. The message tests come first, then the
// option and string helpers, and last the automatic seeds, which read an option, the clock or the
// processor.
const uint32_t kInfo = 0x8c7fe000u, kNote = 0x8c7fe001u, kWarn = 0x8c7fe002u, kError = 0x8c7fe003u;

// Sends one message per severity in rising order, so the counts show where the threshold lies and
// entry 0 of a fully shown journal is the informational one.
void issueAll() {
  rngMessage(1, kInfo);
  rngMessage(2, kNote);
  rngMessage(3, kWarn);
  rngMessage(4, kError);
}
}  // namespace

TEST_F(RngTest, GateShowsErrorsByDefault) {
  issueAll();
  auto msgs = rngFakeMessages();
  // Fatal on purpose: the next lines index msgs[0], which must not happen on an empty vector.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, kError);
  EXPECT_EQ(msgs[0].severity, 4);
  EXPECT_EQ(rngFakeInt("OSENV.QEX_RNG_ERROR_LIMIT"), 100);
  // The hidden note left no budget behind, so a message stopped by the threshold spends nothing.
  EXPECT_FALSE(rngFakeHas("OSENV.QEX_RNG_NOTE_LIMIT"));
}

TEST_F(RngTest, GateThresholdAndSeverityOverride) {
  // Lower case and trailing blanks are accepted in the option value.
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"note  ");
  issueAll();
  EXPECT_EQ(rngFakeCount(kInfo), 0);
  EXPECT_EQ(rngFakeCount(kNote), 1);
  EXPECT_EQ(rngFakeCount(kWarn), 1);
  EXPECT_EQ(rngFakeCount(kError), 1);
  rngFakeReset();
  rngFakeSetText("OSENV.QEX_RNG_SEVERITY", u"Error");
  issueAll();
  // The override raises the informational message to severity 4, which carries it past the default
  // threshold.
  EXPECT_EQ(rngFakeCount(kInfo), 1);
  EXPECT_EQ(rngFakeMessages()[0].severity, 4);
  rngFakeReset();
  // Shown informational messages reach the journal as notes.
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"ALL");
  issueAll();
  ASSERT_EQ(rngFakeMessages().size(), 4u);
  EXPECT_EQ(rngFakeMessages()[0].severity, 2);
  rngFakeReset();
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"none");
  issueAll();
  EXPECT_TRUE(rngFakeMessages().empty());
}

TEST_F(RngTest, GateWithoutAJournalIssuesNothing) {
  rngFakeJournalOn(false);
  EXPECT_EQ(rngMessage(4, kError), 0);
  // With the journal off the error budget is not touched either.
  EXPECT_FALSE(rngFakeHas("OSENV.QEX_RNG_ERROR_LIMIT"));
  rngFakeUninstall();
  EXPECT_EQ(rngMessage(4, kError), 0);
  // With no host installed the lookup falls back to the caller's default.
  EXPECT_EQ(zvnrdget("zvbug.RNGSEED", 0, 3.5), 3.5);
}

TEST_F(RngTest, InvalidShownLevelIsReportedOnceAndEmptied) {
  // The gate reads this option for every message, the report included.
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"loud");
  issueAll();
  // Four messages give one report, because the bad value is replaced by empty text and later reads
  // find nothing to complain about.
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_KEYWORD), 1);
  EXPECT_EQ(rngFakeText("OSENV.QEX_RNG_MESSAGES"), u"");
  // Once emptied, the option acts as unset: errors are shown and warnings are hidden.
  EXPECT_EQ(rngFakeCount(kError), 1);
  EXPECT_EQ(rngFakeCount(kWarn), 0);
  rngFakeReset();
  rngFakeSetText("OSENV.QEX_RNG_SEVERITY", u"chatty");
  rngMessage(1, kInfo);
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_KEYWORD), 1);
  // An unknown override leaves the message at its own severity 1, below the default threshold.
  EXPECT_EQ(rngFakeCount(kInfo), 0);
}

TEST_F(RngTest, ErrorBudget) {
  for (int i = 0; i < 105; ++i) rngMessage(4, kError);
  // The first error leaves 100 in the unset budget and the next hundred bring it to 0, so 101
  // appear. The last four are dropped and the stored value rests at -1 instead of counting further
  // down.
  EXPECT_EQ(rngFakeCount(kError), 101);
  EXPECT_EQ(rngFakeInt("OSENV.QEX_RNG_ERROR_LIMIT"), -1);
  // The note that the budget reached 0 is a note, hidden by default.
  rngFakeReset();
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"notes");
  rngFakeSetInt("OSENV.QEX_RNG_ERROR_LIMIT", 2);
  for (int i = 0; i < 4; ++i) rngMessage(4, kError);
  // The budget goes 2, 1, 0: two errors pass, the spent note is issued once, and the third and
  // fourth errors are dropped.
  EXPECT_EQ(rngFakeCount(kError), 2);
  EXPECT_EQ(rngFakeCount(RNG_MSG_BUDGET_SPENT), 1);
}

TEST_F(RngTest, NoteBudgetReachingZeroDoesNotRecurse) {
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"note");
  rngFakeSetInt("OSENV.QEX_RNG_NOTE_LIMIT", 1);
  // This note takes the budget from 1 to 0. The report of that is itself a note on the same
  // budget, so it must not set off another report.
  rngMessage(2, kNote);
  rngMessage(2, kNote);
  EXPECT_EQ(rngFakeCount(kNote), 1);
  EXPECT_EQ(rngFakeInt("OSENV.QEX_RNG_NOTE_LIMIT"), -1);
}

TEST_F(RngTest, BudgetTextValues) {
  rngFakeSetText("OSENV.QEX_RNG_ERROR_LIMIT", u"  7.000  ");
  // Returns what is left after this call: 7 less 1 is 6, and the text is replaced by that integer.
  EXPECT_EQ(zvnrlimit("OSENV.QEX_RNG_ERROR_LIMIT", 0, 100), 6);
  EXPECT_EQ(rngFakeInt("OSENV.QEX_RNG_ERROR_LIMIT"), 6);
  rngFakeSetText("OSENV.QEX_RNG_NOTE_LIMIT", u"-3");
  // Any negative budget collapses to -1; -3 does not become -4.
  EXPECT_EQ(zvnrlimit("OSENV.QEX_RNG_NOTE_LIMIT", 0, 100), -1);
  rngFakeSetText("OSENV.QEX_RNG_NOTE_LIMIT", u"99999999999999999999");
  // A twenty-digit number is too big for 64 bits. It counts as 2^53, less the one just spent, and
  // is not reported as a bad number.
  EXPECT_EQ(zvnrlimit("OSENV.QEX_RNG_NOTE_LIMIT", 0, 100), (int64_t{1} << 53) - 1);
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_NUMBER), 0);
  // 7.5 is invalid: reported, counted as 100.
  rngFakeSetText("OSENV.QEX_RNG_NOTE_LIMIT", u"7.5");
  EXPECT_EQ(zvnrlimit("OSENV.QEX_RNG_NOTE_LIMIT", 0, 100), 99);
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_NUMBER), 1);
  // Without an option name there is nothing to spend, so the default comes back unchanged.
  EXPECT_EQ(zvnrlimit(nullptr, 0, 17), 17);
}

TEST_F(RngTest, InvalidErrorBudgetIsStoredBeforeItIsReported) {
  // The report is an error and spends this very budget.
  rngFakeSetText("OSENV.QEX_RNG_ERROR_LIMIT", u"lots");
  rngMessage(4, kError);
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_NUMBER), 1);
  EXPECT_EQ(rngFakeCount(kError), 1);
  // The default of 100 replaces the text first; then the report and the original error take one
  // each, leaving 98.
  EXPECT_EQ(rngFakeInt("OSENV.QEX_RNG_ERROR_LIMIT"), 98);
}

TEST_F(RngTest, BudgetStoredAsTextWhenTheStoreRefusesIntegers) {
  rngFakeRefuseIntSet(true);
  rngFakeSetText("OSENV.QEX_RNG_ERROR_LIMIT", u"5");
  rngMessage(4, kError);
  // 5 less 1, written as text because the integer store was refused.
  EXPECT_EQ(rngFakeText("OSENV.QEX_RNG_ERROR_LIMIT"), u"4");
  EXPECT_EQ(rngFakeCount(kError), 1);
}

TEST_F(RngTest, FailingStoreDoesNotRecurse) {
  // Every store of the error budget fails: each failure is an error message
  // whose own budget store fails again.
  rngFakeFailSet("OSENV.QEX_RNG_ERROR_LIMIT", 0x803fc002u);
  rngFakeFailSet("OSENV.QEX_RNG_MESSAGES", 0x803fc002u);
  // The level is invalid and cannot be emptied, so both the level check and the budget store fail
  // while one message is handled.
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"bogus");
  rngMessage(4, kError);
  EXPECT_EQ(rngFakeCount(kError), 1);
  EXPECT_GE(rngFakeCount(0x803fc002u), 1);
  // The exact number of failure reports is left open; what matters is that nesting stops after a
  // few.
  EXPECT_LE(rngFakeMessages().size(), 16u);
  // A journal that fails: its status is issued as an error and returned.
  rngFakeReset();
  rngFakeJournalStatus(0x803fc0ffu);
  EXPECT_EQ(static_cast<uint32_t>(rngMessage(4, kError)), 0x803fc0ffu);
  EXPECT_EQ(rngFakeCount(0x803fc0ffu), 1);
}

TEST_F(RngTest, OptionHelpersAndTracing) {
  char16_t buf[8];
  rngFakeSetText("some.text", u"abcdefghij");
  // A buffer of 8 holds 7 characters and the terminator, so the ten-character value is cut and the
  // cut length returned.
  EXPECT_EQ(zvnrtget("some.text", 0, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  EXPECT_EQ(zvnrtget("absent", 0, buf, 8), 0);
  EXPECT_EQ(buf[0], 0);
  rngFakeSetDouble("some.double", 2.5);
  // 11 is the exact length of the name; the calls that pass 0 rely on its terminator.
  EXPECT_EQ(zvnrdget("some.double", 11, 0.0), 2.5);
  EXPECT_EQ(zvnrdget("some.text", 0, 1.5), 1.5);  // type mismatch: reported, default
  EXPECT_EQ(rngFakeCount(NLP_HOST_TYPE_MISMATCH), 1);
  EXPECT_TRUE(rngFakeLines().size() == 1 &&
              rngFakeLines()[0].format == u"%s failed for %.*S in %hs");
  EXPECT_TRUE(rngFakeLines()[0].level == 4);
  // The words and their values come in pairs up to a null pointer. No word matches here, so the
  // third argument is returned.
  EXPECT_EQ(zvnrlook("some.text", 0, 3, u"X", 1, static_cast<const char16_t*>(nullptr)), 3);
  rngFakeSetText("some.word", u"Warn ");
  EXPECT_EQ(zvnrlook("some.word", 0, 9, u"ERROR", 4, u"WARN", 3, static_cast<const char16_t*>(nullptr)),
            3);
  // Drops the earlier trace lines but keeps the options, since some.word is looked up again below.
  rngFakeClearJournal();
  rngFakeSetText("OSENV.QEX_ZVNR_DEBUG", u"");
  zvnrlook("some.word", 0, 9, u"ERROR", 4, u"WARN", 3, static_cast<const char16_t*>(nullptr));
  auto lines = rngFakeLines();
  // One line for the value read, one for the mismatch with ERROR, one for the match with WARN and
  // one for the result.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].format, u"%hs(%.*S)='%s'");
  EXPECT_EQ(lines[1].format, u"%hs(%.*S) '%.*S' != '%.*S' %i");
  EXPECT_EQ(lines[2].format, u"%hs(%.*S) '%.*S' == '%.*S' %i");
  EXPECT_EQ(lines[3].format, u"%hs(%.*S)=%i '%.*S'");
  for (const auto& l : lines) EXPECT_EQ(l.level, 1);
}

TEST_F(RngTest, WideStringHelpers) {
  char16_t t[] = u"abz\u00e9\u017f\u0430\u1f00";
  rngWStrUpperInPlace(t, 7);
  // The long s U+017F becomes a plain S, and the Greek letter moves by 8. Each result is one unit,
  // so the conversion fits in place.
  EXPECT_EQ(std::u16string(t), u"ABZ\u00c9S\u0410\u1f08");
  EXPECT_TRUE(rngWStrEqualNoCase(u"Tf4", 3, u"TF4", 3));
  EXPECT_FALSE(rngWStrEqualNoCase(u"TF4", 3, u"TF", 2));
  EXPECT_EQ(rngWStrLenTrim(u"ab  ", 4), 2);
  EXPECT_EQ(rngUpperBuiltin(u'\u0131'), u'I');
  EXPECT_EQ(rngUpperBuiltin(u'\u2c30'), u'\u2c30');  // a page the table leaves alone
  char16_t w[4];
  EXPECT_EQ(rngTextToWide("xy", 2, w), 2);
  EXPECT_EQ(w[1], u'y');
}

TEST_F(RngTest, FixedSeedOption) {
  rngFakeSetDouble("zvbug.RNGSEED", 42.0);
  EXPECT_EQ(rngAutoSeed64(), 42u);
  EXPECT_EQ(rngAutoSeed32(), 42);
  RngStream s;
  rngTestOpen(&s, "MT64", 0.0);
  EXPECT_EQ(s.seed, 42u);
  // A zero seed through any seed slot takes the automatic seed.
  for (auto build : {rngBuildXor64, rngBuildXor128, rngBuildXor1024, rngBuildXor4096, rngBuildXorgens,
                     rngBuildFry2x64, rngBuildFry2x32, rngBuildSubkey32, rngBuildSubkey64, rngBuildPelmo,
                     rngBuildPcg64i, rngBuildPcg32i, rngBuildMh3, rngBuildMt64, rngBuildMt1998, rngBuildMt32,
                     rngBuildMtHybrid, rngBuildFry4x64}) {
    // RngGen zeroes its state area first, so bytes that seeding does not write compare equal too.
    RngGen a(build), b(build), c(build), d(build);
    a.m.seedU64(a.st, 0);
    b.m.seedU64(b.st, 42);
    c.m.seedU32(c.st, 0);
    d.m.seedU32(d.st, 42);
    EXPECT_EQ(std::memcmp(a.st, b.st, sizeof a.st), 0) << a.m.keyword;
    EXPECT_EQ(std::memcmp(c.st, d.st, sizeof c.st), 0) << c.m.keyword;
    RngGen e(build), f(build);
    // A negative seed also counts as no seed and ends in the state for 42.
    e.m.seedDouble(e.st, -5.0);
    f.m.seedDouble(f.st, 42.0);
    EXPECT_EQ(std::memcmp(e.st, f.st, sizeof e.st), 0) << e.m.keyword;
  }
}

TEST_F(RngTest, AutomaticSeedsFromClockAndHardware) {
  // Clock path (no RDRAND): 31-bit seeds, never the Park-Miller modulus.
  for (int i = 0; i < 20; ++i) {
    int32_t a = rngAutoSeed32();
    EXPECT_GE(a, 0);
    EXPECT_LT(a, 2147483647);
  }
  // Below 2^53 a seed converts to double and back without loss.
  EXPECT_LT(rngAutoSeed64(), 1ull << 53);
  if (!rngFakeMachineHasRdrand()) GTEST_SKIP() << "this processor has no RDRAND";
  rngFakeSetCpu(RngFakeCpu::Rdrand);
  uint64_t a = rngAutoSeed64(), b = rngAutoSeed64();
  // Two 53-bit values agree by chance about once in 2^53 runs.
  EXPECT_NE(a, b);
  EXPECT_LT(a, 1ull << 53);
  EXPECT_LT(rngAutoSeed32(), 2147483647);
}

TEST_F(RngTest, SeedInRange) {
  const double missing = rngMissingValue();
  EXPECT_EQ(rngSeedInRange(4294967295.0, 0xffffffffull), 4294967295.0);
  // The limit itself is kept, but one above it is mapped back into the range.
  EXPECT_EQ(rngSeedInRange(4294967296.0, 0xffffffffull), 1.0);
  EXPECT_EQ(rngSeedInRange(-1.0, 0xffffffffull), 0.0);
  EXPECT_EQ(rngSeedInRange(0.0, 0xffffffffull), 0.0);
  EXPECT_EQ(rngSeedInRange(missing, 0xffffffffull), 0.0);
  // A fraction is spread over the range: 0.5 * 4294967293 + 1 is 2147483647.5, which floors to
  // 2147483647.
  EXPECT_EQ(rngSeedInRange(0.75, 0xffffffffull), std::floor(0.5 * (4294967295.0 - 2.0) + 1.0));
  // The mapping depends on its input alone, so a moved seed can be reproduced.
  EXPECT_EQ(rngSeedInRange(12345.5, ~0ull), rngSeedInRange(12345.5, ~0ull));
  const double big = rngSeedInRange(1e300, ~0ull);
  EXPECT_GE(big, 1.0);
  EXPECT_LT(big, 9007199254740992.0 - 1.0);
  EXPECT_TRUE(rngIsMissing(missing));
  // Compared by bits because the value is a NaN and unequal to itself.
  EXPECT_EQ(rngTestBits(missing), 0xffffd10000000000ull);
}
