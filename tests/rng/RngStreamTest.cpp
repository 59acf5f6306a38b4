// Method selection and the random stream: keywords, aliases, the method
// option, seeds, stream numbers, statuses, messages and the seed note.
#include <cmath>
#include <string>

#include "RngTestUtil.h"
#include "rng/rngOptions.h"
#include "rng/rngSeed.h"

namespace {

// Selects methods by keyword or host option, opens streams over them and checks the method, seed,
// stream number, status and messages that result. Selection yields a usable table even when it
// fails: an unknown word gives the default method together with a nonzero status. Most stream
// tests begin with a zeroed RngStream through rngTestOpen, while those about reinitialising change
// the request on an open stream and call rngStreamInit again. Where a state must match exactly, an
// RngGen is driven through the method's slots by hand and its bytes or draws are compared with the
// stream's.
std::string selected(const char* kw, int32_t* status = nullptr) {
  RngMethod m;
  int32_t st = rngSelectMethod(kw, -1, &m, 0);
  if (status) *status = st;
  return m.keyword;
}

}  // namespace

TEST_F(RngTest, SelectionByKeywordAndAlias) {
  struct Case {
    const char* text;
    const char* keyword;
    uint32_t status;
  };
  // Case and surrounding blanks do not matter, and several words may name one method. An unknown
  // or overlong word falls back to MTHYBRID with an error status, while null and empty text reach
  // the same method with status 0.
  const Case cases[] = {
      {"  mt  ", "MT64", 0},
      {"mthybrid", "MTHYBRID", 0},
      {"ThreeFry", "FRY4X64", 0},
      {"XOR64 ", "XOR64", 0},
      {"tf2", "FRY2X64", 0},
      {"threefry2x32", "FRY2X32", 0},
      {"pcg", "PCG64I", 0},
      {"mt2002", "MT32", 0},
      {"PELMO", "PELMO", 0},
      {"XOR65", "MTHYBRID", RNG_ST_BAD_KEYWORD},
      {"ABCDEFGHIJKLMNOP", "MTHYBRID", RNG_ST_BAD_KEYWORD},
      {"", "MTHYBRID", 0},
      {nullptr, "MTHYBRID", 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a status left unwritten cannot pass for success.
    int32_t st = -1;
    EXPECT_EQ(selected(c.text, &st), c.keyword) << (c.text ? c.text : "(null)");
    EXPECT_EQ(static_cast<uint32_t>(st), c.status) << (c.text ? c.text : "(null)");
  }
  // UTF-16 text with flag 0x1, and a null table.
  RngMethod m;
  EXPECT_EQ(rngSelectMethod(u" Subkey64", -1, &m, 1), 0);
  EXPECT_STREQ(m.keyword, "SUBKEY64");
  // Without a table to fill, the keyword is still checked and its status returned.
  EXPECT_EQ(rngSelectMethod("XOR64", -1, nullptr, 0), 0);
}

TEST_F(RngTest, SelectionByHostOption) {
  rngFakeSetText("OSENV.QEX_RNG_METHOD", u"pcg");
  int32_t st = -1;
  EXPECT_EQ(selected(nullptr, &st), "PCG64I");
  EXPECT_EQ(st, 0);
  // The option value is not trimmed.
  rngFakeSetText("OSENV.QEX_RNG_METHOD", u"pcg ");
  // Empty text defers to the option just as null does, so the bad option value decides the status.
  EXPECT_EQ(selected("", &st), "MTHYBRID");
  EXPECT_EQ(static_cast<uint32_t>(st), RNG_ST_BAD_KEYWORD);
  // A keyword given wins over the option.
  EXPECT_EQ(selected("xor128", &st), "XOR128");
}

TEST_F(RngTest, RdrandOnlyWhereTheProcessorReportsIt) {
  int32_t st = -1;
  rngFakeSetCpu(RngFakeCpu::NoRdrand);
  EXPECT_EQ(selected("hardware", &st), "MTHYBRID");
  EXPECT_EQ(static_cast<uint32_t>(st), RNG_ST_NO_RDRAND);
  rngFakeSetCpu(RngFakeCpu::None);
  EXPECT_EQ(selected("RDRAND", &st), "MTHYBRID");
  EXPECT_EQ(rngRdrandAvailable(), 0);
  // Without the instruction the draw gives 0 instead of executing it.
  EXPECT_EQ(rngRdrand64(), 0u);
  // From here on the instruction is really executed, so the machine must have it.
  if (!rngFakeMachineHasRdrand()) GTEST_SKIP() << "this processor has no RDRAND";
  rngFakeSetCpu(RngFakeCpu::Rdrand);
  EXPECT_EQ(selected("trng", &st), "RDRAND");
  EXPECT_EQ(st, 0);
  // A stream over RDRAND refuses a seed but is ready and draws hardware values.
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"warn");
  RngStream s;
  // The open itself returns 0, as rngTestOpen asserts; the refused seed shows up in s.status.
  rngTestOpen(&s, "RDRAND", 5.0);
  EXPECT_EQ(static_cast<uint32_t>(s.status), RNG_ST_SEED_REFUSED);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_REFUSED), 1);
  EXPECT_EQ(s.ready, 1);
  double a = s.variates.uniform(&s), b = s.variates.uniform(&s);
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, 1.0);
  EXPECT_NE(a, b);
}

TEST_F(RngTest, RdrandSlotsWithoutTheInstructionDoNotHang) {
  rngFakeSetCpu(RngFakeCpu::NoRdrand);
  RngGen g(rngBuildRdrand);
  EXPECT_EQ(g.u32(), 0u);
  EXPECT_EQ(g.u64(), 0u);
  // 0 lies outside the open interval, so a failed draw is reported as the missing value.
  EXPECT_TRUE(rngIsMissing(g.m.uniformOpen(g.st)));
}

TEST_F(RngTest, ZeroStreamOpensTheDefault) {
  RngStream s;
  rngTestOpen(&s, nullptr, 0.0);
  EXPECT_STREQ(s.methodTable.keyword, "MTHYBRID");
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.seed, 0u);
  EXPECT_EQ(s.magic, 123456789u);
  EXPECT_EQ(s.magic2, 987654321u);
  // The method and state pointers refer to the stream's own members, so a bytewise copy of a
  // stream would still point into the original.
  EXPECT_EQ(s.method, &s.methodTable);
  EXPECT_EQ(s.state, static_cast<void*>(s.stateArea));
  EXPECT_EQ(s.uniform, s.methodTable.uniformOpen);
  EXPECT_EQ(s.stateSize, 2500u);
  EXPECT_EQ(s.seedUsed, s.seed);
  EXPECT_EQ(s.seedHash, rngFmix32(static_cast<uint32_t>(s.seed)));
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE), 0);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE_SEED), 0);
  // A null stream is refused by all three entry points, but opening answers 1 where the other two
  // give a status code.
  EXPECT_EQ(rngStreamOpen(nullptr), 1);
  EXPECT_EQ(static_cast<uint32_t>(rngStreamInit(nullptr)), 0x803fc002u);
  EXPECT_EQ(static_cast<uint32_t>(rngStreamApplySeed(nullptr)), 0x803fc002u);
}

TEST_F(RngTest, StreamSeeds) {
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"all");
  RngStream s;
  rngTestOpen(&s, nullptr, 12345.0);
  EXPECT_EQ(s.seed, 12345u);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_MOVED), 0);
  // MTHYBRID seeded 12345 draws MT1998's sequence for 12345.
  RngGen ref(rngBuildMt1998);
  ref.m.seedU32(ref.st, 12345);
  // Exact equality is meant: the first draw must come from the same words, not merely a similar
  // sequence.
  EXPECT_EQ(s.variates.uniform(&s), ref.m.uniformOpen(ref.st));
  rngTestOpen(&s, nullptr, 12345.5);
  // The fraction makes 12345.5 unusable as it stands, so it is moved into 1 to 4294967293 and
  // reported once.
  EXPECT_GE(s.seed, 1u);
  EXPECT_LT(s.seed, 4294967294u);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_MOVED), 1);
  // The missing value is stored back as 0 and treated as no seed.
  rngTestOpen(&s, "XOR64", rngMissingValue());
  EXPECT_EQ(s.requestedSeed, 0.0);
  EXPECT_NE(s.seed, 0u);
  // A 64-bit method takes its seed at full width and hashes it with fmix64.
  rngTestOpen(&s, "MT64", 0x1p60);
  EXPECT_EQ(s.seed, 1ull << 60);
  EXPECT_EQ(s.seedHash, static_cast<uint32_t>(rngFmix64(s.seed)));
  // Equal seeds give equal streams.
  RngStream a, b;
  rngTestOpen(&a, "FRY2X32", 777.0);
  rngTestOpen(&b, "FRY2X32", 777.0);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(a.variates.uniform(&a), b.variates.uniform(&b));
}

TEST_F(RngTest, StreamNumbers) {
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"warning");
  RngStream s;
  rngTestOpen(&s, "XOR64", 1.0, 5.0);
  EXPECT_EQ(static_cast<uint32_t>(s.status), RNG_ST_STREAM_REFUSED);
  EXPECT_EQ(rngFakeCount(RNG_MSG_STREAM_REFUSED), 1);
  // A refused stream number is not fatal: the stream can still be drawn from.
  EXPECT_EQ(s.ready, 1);
  // PCG32I packs stream 5 as 5 << 21 into the increment.
  rngTestOpen(&s, "PCG32I", 1.0, 5.0);
  EXPECT_EQ(s.status, 0);
  RngGen ref(rngBuildPcg32i);
  ref.m.seedU32(ref.st, 1);
  // 5 << 21 is 10485760.
  ref.m.setStreamU32(ref.st, 5u << 21);
  EXPECT_EQ(std::memcmp(s.stateArea, ref.st, 8), 0);
  // 1024 needs an eleventh bit, one more than the shift by 21 leaves in a 32-bit word with its top
  // bit clear.
  rngTestOpen(&s, "PCG32I", 1.0, 1024.0);
  EXPECT_EQ(static_cast<uint32_t>(s.status), RNG_ST_BAD_STREAM);
  EXPECT_EQ(rngFakeCount(RNG_MSG_STREAM_LIMIT), 1);
  // Drops the messages so far, so the count after the loop belongs to the loop.
  rngFakeClearJournal();
  struct Bad {
    const char* kw;
    double r;
  };
  // A negative number, a fraction, and the first value past each width: 2^32 for MT32, 2^64 for
  // MT64 and 2^63 for PCG64I.
  for (Bad b : {Bad{"MT32", -1.0}, Bad{"MT32", 2.5}, Bad{"MT32", 4294967296.0}, Bad{"MT64", 0x1p64},
                Bad{"PCG64I", 0x1p63}}) {
    rngTestOpen(&s, b.kw, 1.0, b.r);
    EXPECT_EQ(static_cast<uint32_t>(s.status), RNG_ST_BAD_STREAM) << b.kw << " " << b.r;
    EXPECT_EQ(s.ready, 1);
  }
  EXPECT_EQ(rngFakeCount(RNG_MSG_BAD_STREAM), 5);
  // MT methods mix the stream number and second key into their words.
  RngStream k;
  // Filled by hand because rngTestOpen has no argument for the second key.
  std::memset(&k, 0, sizeof k);
  k.request = "MT32";
  k.requestedSeed = 5489;
  k.requestedStream = 3;
  k.key = 7;
  ASSERT_EQ(rngStreamOpen(&k), 0);
  RngGen mt(rngBuildMt32);
  // The seed goes first because the two later calls alter the words it has written; then come the
  // second key and the stream number.
  mt.m.seedU32(mt.st, 5489);
  mt.m.setSubkeyU32(mt.st, 7);
  mt.m.setStreamU32(mt.st, 3);
  EXPECT_EQ(std::memcmp(k.stateArea, mt.st, 2500), 0);
}

TEST_F(RngTest, SeedNoteOnlyAfterAMethodChange) {
  rngFakeSetText("OSENV.QEX_RNG_MESSAGES", u"note");
  RngStream s;
  rngTestOpen(&s, nullptr, 42.0);
  // The first open has no earlier method to differ from, so no note is due even at this level.
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE_SEED), 0);
  s.request = "pelmo";
  EXPECT_EQ(rngStreamInit(&s), 0);
  EXPECT_STREQ(s.methodTable.keyword, "PELMO");
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE_SEED), 1);
  // Unchanged request: no second note; a new method: a new note.
  EXPECT_EQ(rngStreamInit(&s), 0);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE_SEED), 1);
  s.request = "SUBKEY32";
  // A nonzero stream number selects the other form of the note.
  s.requestedStream = 2;
  rngStreamInit(&s);
  EXPECT_EQ(rngFakeCount(RNG_MSG_SEED_NOTE_STREAM), 1);
}

TEST_F(RngTest, ReinitialisingResetsCachesAndReseeds) {
  RngStream s;
  rngTestOpen(&s, "XOR128", 99.0);
  // The polar method makes normals in pairs; the second stays cached for the next call.
  const double first = s.variates.normal(&s);
  EXPECT_EQ(s.normalCached, 1);
  s.variates.gamma(&s, 2.5);
  EXPECT_EQ(rngStreamInit(&s), 0);
  EXPECT_EQ(s.normalCached, 0);
  // The reset values are negative, so no valid shape or count can match them and reuse figures
  // from before the reset.
  EXPECT_EQ(s.gammaCache.shape, -3.14159265358979323846);
  EXPECT_EQ(s.binomialCache.n, static_cast<int32_t>(0x80000001u));
  // The seed is applied afresh, so the first normal returns. Had the cache survived, the second of
  // the old pair would come out instead.
  EXPECT_EQ(s.variates.normal(&s), first);
}
