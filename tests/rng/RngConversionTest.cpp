// Uniform conversions, redraw limits, dumps and builders: a scripted
// generator feeds chosen raw outputs to the shared conversions.
#include <deque>

#include "RngTestUtil.h"
#include "rng/rngGenCommon.h"

namespace {

// Feeds chosen raw outputs to the shared uniform conversions and compares the resulting doubles
// bit for bit. script() loads a queue, a fallback value and a zeroed draw counter; the conversion
// templates are instantiated over scripted64 and scripted32, so each draw they make comes from
// that queue and is counted. The queue, fallback and counter are globals, so script() has to run
// before each measurement. The later tests leave the script aside and check state dumps, the
// method tables filled by the builders, and how the Mersenne Twisters treat a zero output.
std::deque<uint64_t> gScript;
uint64_t gFallback = 0;
int gDraws = 0;

// Ignores its state argument, which is why the tests can pass nullptr. The draw is counted before
// the queue is looked at, so fallback outputs count too.
uint64_t scripted64(void*) {
  ++gDraws;
  if (gScript.empty()) return gFallback;
  uint64_t v = gScript.front();
  gScript.pop_front();
  return v;
}
// Keeps the low 32 bits of the scripted value, so the 32-bit cases are written as small numbers
// and not shifted up.
uint32_t scripted32(void* s) { return static_cast<uint32_t>(scripted64(s)); }

using Out64 = RngOut64<scripted64>;
using Out32 = RngOut32<scripted32>;
using Out31 = RngOut32<scripted32, 31>;

// An empty list with a fallback models a generator stuck on one value. Clearing gDraws here makes
// later counts cover just the draws since this call.
void script(std::initializer_list<uint64_t> v, uint64_t fallback = 0) {
  gScript.assign(v);
  gFallback = fallback;
  gDraws = 0;
}

struct ConvCase {
  const char* name;
  RngUniformFn fn;
  uint64_t raw;
  double expect;
};

}  // namespace

TEST_F(RngTest, ConversionsOfChosenOutputs) {
  const uint64_t top = ~0ull;
  // The first two raw values both round to 2^64 as doubles, so plain scaling would give 1, outside
  // the half-open range. The expected results equal the low ten bits moved to the top: all ones
  // gives 1 - 2^-10, while 2^64 - 1024 has those bits zero and gives 0.
  const ConvCase cases[] = {
      {"64ClosedOpen max", Out64::u64ClosedOpen, top, (0x1p64 - 0x1p54) * 0x1p-64},
      {"64ClosedOpen 2^64-1024", Out64::u64ClosedOpen, top - 1023, 0.0},
      {"64ClosedOpen 1", Out64::u64ClosedOpen, 1, 0x1p-64},
      {"Default max", Out64::uDefault, top, 1.0},
      {"64OpenClosed max", Out64::u64OpenClosed, top, 1.0},
      {"64OpenClosed 0", Out64::u64OpenClosed, 0, 0x1p-64},
      {"64Odd max", Out64::u64Odd, top, static_cast<double>(top << 54) * 0x1p-64},
      {"64Odd 0", Out64::u64Odd, 0, 0x1p-64},
      {"53Odd 0", Out64::u53Odd, 0, 0x1p-53},
      {"53OpenClosed max", Out64::u53OpenClosed, top, 1.0},
      {"53ClosedOpen max", Out64::u53ClosedOpen, top, 1.0 - 0x1p-53},
      {"53Round max", Out64::u53Round, top, 1.0},
      {"53Round 2^11", Out64::u53Round, 2048, 2 * 0x1p-53},
      {"32Round max", Out32::u32Round, 0xffffffffu, 1.0},
      {"32Round 1", Out32::u32Round, 1, 0x1p-31},
      {"32Mid 0", Out32::u32Mid, 0, 0.5 * 0x1p-32},
      {"32OpenClosed max", Out32::u32OpenClosed, 0xffffffffu, 1.0},
      {"32ClosedOpen 0", Out32::u32ClosedOpen, 0, 0.0},
      {"31 scale", Out31::u32ClosedOpen, 2147483646u, 2147483646.0 * 0x1p-31},
  };
  for (const ConvCase& c : cases) {
    script({c.raw});
    EXPECT_EQ(c.fn(nullptr), c.expect) << c.name;
    // A count of one shows that these forms convert the first output and never redraw, even for 0
    // or the maximum.
    EXPECT_EQ(gDraws, 1) << c.name;
  }
}

TEST_F(RngTest, BranchFreeConversionRoundsLikeTheCompiler) {
  RngGen g(rngBuildXor64);
  g.m.seedU64(g.st, 3);
  // Near 2^63 doubles lie 2048 apart, so 2^63 + 1024 is a tie that goes to the even neighbour
  // 2^63, while 2^63 + 1025 rounds up to 2^63 + 2048. 2^53 + 1 is the same kind of tie one unit
  // above the exact integers.
  const uint64_t edges[] = {0, 1, ~0ull, ~0ull - 1023, ~0ull - 1024, 1ull << 63, (1ull << 63) + 1024,
                            (1ull << 63) + 1025, (1ull << 53) + 1, 0xfffffffffffff800ull};
  for (uint64_t x : edges) EXPECT_EQ(rngU64ToDouble(x), static_cast<double>(x)) << x;
  for (int i = 0; i < 100000; ++i) {
    const uint64_t x = g.u64();
    ASSERT_EQ(rngU64ToDouble(x), static_cast<double>(x)) << x;
  }
}

TEST_F(RngTest, RedrawRulesOfTheOpenConversions) {
  // A hundred zero outputs: the 32-bit and 53-bit open forms give up after 98 redraws.
  script({}, 0);
  EXPECT_EQ(Out32::u32Open(nullptr), 0.0);
  // One first draw plus 98 redraws makes 99; the result is then 0 although the form is called
  // open.
  EXPECT_EQ(gDraws, 99);
  // 2047 fills just the 11 low bits that a 53-bit value drops from a 64-bit output, so it counts
  // as zero here and runs into the same limit.
  script({}, 2047);
  EXPECT_EQ(Out64::u53Open(nullptr), 0.0);
  EXPECT_EQ(gDraws, 99);
  script({0, 0, 5});
  EXPECT_EQ(Out32::u32Open(nullptr), 5 * 0x1p-32);
  // The 64-bit open form redraws 0 and values that round to 1.
  script({0, ~0ull, ~0ull - 1023, 12345});
  // 0 is refused, and both ~0 and 2^64 - 1024 round to 2^64, hence to 1. The fourth output is the
  // first one strictly inside the interval.
  EXPECT_EQ(Out64::u64Open(nullptr), 12345 * 0x1p-64);
  EXPECT_EQ(gDraws, 4);
  // A generator stuck at 0 makes it give up with the missing value instead of hanging.
  script({}, 0);
  EXPECT_TRUE(rngIsMissing(Out64::u64Open(nullptr)));
  // Unlike the 99 above, this limit is the total number of draws, the first one included.
  EXPECT_EQ(gDraws, kRngRedrawLimit);
}

TEST_F(RngTest, FullPrecisionUniform) {
  script({}, 0);
  EXPECT_EQ(Out64::uFull(nullptr), 0.0);
  // Sixteen zero outputs are 1024 leading zero bits; after them the conversion settles for exactly
  // 0, which also bounds the loop for a stuck generator.
  EXPECT_EQ(gDraws, 16);
  script({~0ull});
  // The top bit is already set, so no second output is needed, and 64 one bits round up to 2^64,
  // giving exactly 1.
  EXPECT_EQ(Out64::uFull(nullptr), 1.0);
  EXPECT_EQ(gDraws, 1);
  // One leading zero: one more output fills the low bit.
  script({1ull << 62, 1ull << 63});
  // 2^62 shifted left by one leaves the low bit free, and the top bit of the second output fills
  // it. Scaled by 2^-65 the result is 0.25; the draw count below shows that the second output was
  // taken.
  EXPECT_EQ(Out64::uFull(nullptr), std::ldexp(static_cast<double>((1ull << 63) | 1), -65));
  EXPECT_EQ(gDraws, 2);
  // Zero outputs push the exponent down by 64 each.
  script({0, 1ull << 63});
  // The first output adds 64 to the negative exponent, so the second gives 2^63 * 2^-128 = 2^-65.
  EXPECT_EQ(Out64::uFull(nullptr), 0x1p-65);
}

TEST_F(RngTest, StateDumps) {
  const uint64_t w64[3] = {1, 2, 3};
  // The second argument is how many words to print and the third how many exist; equal counts
  // leave out the closing remark.
  rngDumpWords64(w64, 3, 3);
  auto lines = rngFakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format, u"   %3i: %16llx  %3i: %16llx  %3i: %16llx");
  EXPECT_EQ(lines[0].level, 0);
  rngFakeClearJournal();
  const uint32_t w32[9] = {};
  // Five of nine words: a full line of four, a line with the one left over, then the remark about
  // the rest.
  rngDumpWords32(w32, 5, 9);
  lines = rngFakeLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].format, u"   %3i: %8x  %3i: %8x  %3i: %8x  %3i: %8x");
  EXPECT_EQ(lines[1].format, u"   %3i: %8x");
  EXPECT_EQ(lines[2].format, u"        Further elements omitted.");
  rngFakeClearJournal();
  rngDumpWords32(w32, 0, 9);
  lines = rngFakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].format, u"        Further elements omitted.");
  rngFakeClearJournal();
  rngFakeJournalOn(false);
  // With no default journal in the table the dump has to return quietly. rngFakeLines reads the
  // host's own journal, not the table's pointer, so a stray line would still show up.
  rngDumpWords32(w32, 5, 9);
  rngFakeJournalOn(true);
  EXPECT_TRUE(rngFakeLines().empty());
}

TEST_F(RngTest, MethodTableHeaders) {
  struct Row {
    void (*build)(RngMethod*);
    const char* keyword;
    uint32_t flags;
    int32_t outputBits;
    int64_t stateBytes;
    uint64_t maxStream;
    // Can exceed stateBytes, because the index and other bookkeeping count here. MT32 has 624
    // words in 2496 bytes and a 4-byte index behind them, together 2500.
    int32_t describe;
  };
  const Row rows[] = {
      {rngBuildXor64, "XOR64", 0x1017, 64, 8, 0, 8},
      {rngBuildXor128, "XOR128", 0x1017, 64, 16, 0, 16},
      {rngBuildXor1024, "XOR1024", 0x1017, 64, 128, 0, 136},
      {rngBuildXor4096, "XOR4096", 0x1017, 64, 512, 0, 520},
      {rngBuildXorgens, "XORGENS", 0x1013, 64, 0, 0, 528},
      {rngBuildFry2x64, "FRY2X64", 0x1557, 64, 16, ~0ull, 56},
      {rngBuildFry2x32, "FRY2X32", 0xaaf, 32, 8, 0xffffffffull, 28},
      {rngBuildRdrand, "RDRAND", 0x3801, 0, 0, 0, 0},
      {rngBuildSubkey32, "SUBKEY32", 0x82f, 32, 4, 0xffffffffull, 8},
      {rngBuildSubkey64, "SUBKEY64", 0x1057, 64, 8, ~0ull, 16},
      {rngBuildPelmo, "PELMO", 0x80a, 31, 0, 0, 4},
      {rngBuildPcg64i, "PCG64I", 0x1057, 64, 8, 0x7fffffffffffffffull, 16},
      {rngBuildPcg32i, "PCG32I", 0x82f, 32, 4, 0x7fffffffull, 8},
      {rngBuildMh3, "MH3", 0x1017, 64, 8, 0, 8},
      {rngBuildMt64, "MT64", 0x1157, 64, 2496, ~0ull, 2504},
      {rngBuildMt1998, "MT1998", 0x28af, 32, 2496, 0xffffffffull, 2500},
      {rngBuildMt32, "MT32", 0x28af, 32, 2496, 0xffffffffull, 2500},
      {rngBuildMtHybrid, "MTHYBRID", 0x28af, 32, 2496, 0xffffffffull, 2500},
      {rngBuildFry4x64, "FRY4X64", 0x1557, 64, 32, ~0ull, 104},
  };
  for (const Row& r : rows) {
    RngMethod m;
    r.build(&m);
    SCOPED_TRACE(r.keyword);
    EXPECT_STREQ(m.keyword, r.keyword);
    EXPECT_EQ(m.flags, r.flags);
    EXPECT_EQ(m.outputBits, r.outputBits);
    EXPECT_EQ(m.stateBytes, r.stateBytes);
    EXPECT_EQ(m.maxStream, r.maxStream);
    EXPECT_EQ(m.describe(), r.describe);
    EXPECT_EQ(m.keywordCapacity, 16);
    EXPECT_EQ(m.descriptionCapacity, 64);
    EXPECT_EQ(m.wideKeyword[0], static_cast<char16_t>(r.keyword[0]));
    // Every method can step and convert; the slots of the other width stay empty.
    EXPECT_NE(m.uniformOpen, nullptr);
    EXPECT_NE(m.uniformClosedOpen, nullptr);
    const bool native64 = (m.flags & RNG_CAP_OUT64) != 0;
    const bool native32 = (m.flags & RNG_CAP_OUT32) != 0;
    EXPECT_EQ(m.uniform64Open != nullptr, native64);
    EXPECT_EQ(m.uniform32Open != nullptr, native32);
    // The width-neutral slot must be the same function as the slot of the native width, so callers
    // may use either and get the same draws.
    EXPECT_EQ(m.uniformOpen, native64 ? m.uniform64Open : m.uniform32Open);
    // The flag and the pointer must agree in both directions, since a caller may test one and then
    // rely on the other.
    EXPECT_EQ(m.setPositionU64 != nullptr, (m.flags & RNG_CAP_POSITION64) != 0);
    EXPECT_EQ(m.setPositionU32 != nullptr, (m.flags & RNG_CAP_POSITION32) != 0);
  }
  RngMethod pelmo;
  rngBuildPelmo(&pelmo);
  EXPECT_STREQ(pelmo.description, "");
  EXPECT_NE(pelmo.uniformClassic, nullptr);
}

TEST_F(RngTest, MersenneZeroOutputs) {
  // The classic uniform is x times the largest double below 2^-32.
  RngGen g(rngBuildMt32);
  g.m.seedU32(g.st, 5489);
  EXPECT_EQ(g.m.uniformClassic(g.st), 3499211612.0 * 0x1.fffffffffffffp-33);
  // A word that tempers to 0 (the word 0) is skipped by the 32-bit methods:
  // the next word's output comes instead and the index moves by two.
  RngGen h(rngBuildMt32);
  h.m.seedU32(h.st, 5489);
  // g has already drawn once through uniformClassic, so this draw brings h to the same index and
  // the two states match.
  h.u32();
  int32_t* gi = reinterpret_cast<int32_t*>(g.st + 2496);
  int32_t* hi = reinterpret_cast<int32_t*>(h.st + 2496);
  // The index points at the word the next draw reads. Tempering is built from shifts, masks and
  // exclusive ors, so a zero word gives a zero output.
  g.as<uint32_t>()[*gi] = 0;
  const int32_t before = *gi;
  h.u32();
  // h's first draw was the output that g now skips, so its second is what g must return from a
  // single call.
  const uint32_t expect = h.u32();
  EXPECT_EQ(g.u32(), expect);
  EXPECT_EQ(*gi, before + 2);
  EXPECT_EQ(*hi, before + 2);
  // MT64 returns the zero.
  RngGen m(rngBuildMt64);
  m.m.seedU64(m.st, 5489);
  m.u64();
  m.as<uint64_t>()[1] = 0;
  EXPECT_EQ(m.u64(), 0u);
}
