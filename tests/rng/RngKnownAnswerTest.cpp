// Known answers of the generators: the standard library's Mersenne Twisters,
// Random123's published Threefry vectors, pcg-cpp's reference engines,
// MurmurHash3's reference values and the values the generators publish.
#include <pcg_random.hpp>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "RngTestUtil.h"
#include "rng/rngSeed.h"

namespace {

// Checks generators against values obtained independently: reference engines, a vector file,
// separate recurrences and fixed numbers. Each test builds a method table in an RngGen, seeds its
// state through the table, then draws or reads the state words directly. Seeding comes first where
// a sequence is compared, and stream, subkey and position setters act on the state that seeding
// left behind. Tests that reach into the state depend on its word layout, so a changed layout
// breaks them even when the outputs stay right.
struct SeqCase {
  const char* name;
  void (*build)(RngMethod*);
  uint64_t seed;
  // Selects both the seeding call and the width of the draws, so a 32-bit row is seeded and read
  // through 32-bit calls alone.
  bool seed32;
  uint64_t expect[3];
};

}  // namespace

TEST_F(RngTest, MersenneTwistersMatchTheStandardLibrary) {
  std::mt19937 ref32(5489u);
  std::mt19937_64 ref64(5489u);
  RngGen mt32(rngBuildMt32), mt64(rngBuildMt64);
  mt32.m.seedU32(mt32.st, 5489u);
  mt64.m.seedU64(mt64.st, 5489u);
  uint32_t a = 0;
  uint64_t b = 0;
  // 10000 draws pass through 16 full blocks of 624 words and 32 of 312, so the regeneration of the
  // state is tested many times and not just the first block.
  for (int i = 0; i < 10000; ++i) {
    a = mt32.u32();
    b = mt64.u64();
    uint32_t r32 = ref32();
    uint64_t r64 = ref64();
    ASSERT_EQ(a, r32) << i;
    ASSERT_EQ(b, r64) << i;
  }
  // The C++ standard fixes the 10000th output of both engines for seed 5489, so these two lines
  // hold the library's reference to account as well.
  EXPECT_EQ(a, 4123659995u);
  EXPECT_EQ(b, 9981545732273789042ull);
}

TEST_F(RngTest, GeneratorSequencesFromTheirSeeds) {
  const SeqCase cases[] = {
      {"MT32", rngBuildMt32, 5489, true, {3499211612u, 581869302u, 3890346734u}},
      {"MT1998", rngBuildMt1998, 4357, true, {3510405877u, 4290933890u, 2191955339u}},
      {"MTHYBRID 1998", rngBuildMtHybrid, 5489, true, {876359936u, 1965004871u, 1393879085u}},
      {"MTHYBRID 2002", rngBuildMtHybrid, 0x12340000u, true, {2681334973u, 4257145661u, 174067208u}},
      {"MT64", rngBuildMt64, 5489, false,
       {14514284786278117030ull, 4620546740167642908ull, 13109570281517897720ull}},
      {"XOR64", rngBuildXor64, 1, false,
       {5180492295206395165ull, 12380297144915551517ull, 13389498078930870103ull}},
      {"XOR128", rngBuildXor128, 1, false,
       {8466297048576200614ull, 5400308766119613544ull, 5628130420517081314ull}},
      {"XOR1024", rngBuildXor1024, 1, false,
       {6137374756707582766ull, 755445370904402477ull, 1377691103877164839ull}},
      {"XOR4096", rngBuildXor4096, 1, false,
       {7570168824501625346ull, 8065653740699014672ull, 890929645070627215ull}},
      {"XORGENS", rngBuildXorgens, 1, false,
       {13282407956253574712ull, 7557322358563246340ull, 14991082624209354397ull}},
      {"FRY2X64", rngBuildFry2x64, 5, false,
       {0x9d450479318886b6ull, 0xa1671685bfb57f2dull, 0xe0922efd26a37d87ull}},
      {"FRY4X64", rngBuildFry4x64, 5, false,
       {0x3526d95dcbf4c5acull, 0xa0293e6141cee168ull, 0x52fb64339d3cf339ull}},
      {"FRY2X32", rngBuildFry2x32, 5, true, {0xf7d714a3u, 0x63ef7823u, 0xb268750bu}},
      {"PCG32I", rngBuildPcg32i, 5, true, {0x713185b8u, 0x403b0f14u, 0x52da0936u}},
      {"MH3", rngBuildMh3, 5, false, {0xd66ad737d54c5575ull, 0x16531304d8af5066ull, 0x746f6ce9d03f3216ull}},
      {"PELMO", rngBuildPelmo, 1, true, {397204094u, 2083249653u, 858616159u}},
  };
  for (const SeqCase& c : cases) {
    SCOPED_TRACE(c.name);
    RngGen g(c.build);
    if (c.seed32) g.m.seedU32(g.st, static_cast<uint32_t>(c.seed));
    else g.m.seedU64(g.st, c.seed);
    // The conditional widens the 32-bit draw to 64 bits, so both kinds compare with the same
    // expected array.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.seed32 ? g.u32() : g.u64(), c.expect[i]) << i;
  }
}

TEST_F(RngTest, PelmoMatchesTheParkMillerRecurrence) {
  // An independent evaluation of s * 397204094 mod (2^31 - 1).
  RngGen g(rngBuildPelmo);
  g.m.seedU32(g.st, 1);
  uint64_t s = 1;
  for (int i = 0; i < 1000; ++i) {
    // s stays below 2^31 and the multiplier below 2^29, so the product stays below 2^60 and cannot
    // overflow before the remainder is taken.
    s = s * 397204094ull % 2147483647ull;
    ASSERT_EQ(g.u32(), s) << i;
  }
  RngGen c(rngBuildPelmo);
  c.m.seedU32(c.st, 1);
  // The classic form divides by the modulus 2^31 - 1, while the open form below multiplies by
  // 2^-31. The same first state therefore gives two slightly different doubles.
  EXPECT_EQ(c.m.uniformClassic(c.st), 397204094.0 / 2147483647.0);
  RngGen o(rngBuildPelmo);
  o.m.seedU32(o.st, 1);
  EXPECT_EQ(o.m.uniformOpen(o.st), 397204094.0 * 0x1p-31);
  // A state equal to the modulus is congruent to 0 and the step maps it to 0, a value the
  // multiplication can never leave.
  uint32_t st = 2147483647u;
  EXPECT_EQ(rngParkMillerStep(&st), 0.0);
  EXPECT_EQ(st, 0u);
}

TEST_F(RngTest, ThreefryBlocksMatchRandom123Vectors) {
  std::ifstream in(RNG_KAT_VECTORS);
  ASSERT_TRUE(in.good()) << "missing " << RNG_KAT_VECTORS << " (package librandom123-doc)";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    int rounds = 0;
    ls >> name >> rounds;
    if (rounds != 20) continue;
    // The round count before this is decimal, the counter, key and result words after it are
    // hexadecimal, so the base changes only here.
    ls >> std::hex;
    if (name == "threefry2x64" || name == "threefry4x64") {
      const int n = name == "threefry2x64" ? 2 : 4;
      uint64_t ctr[4], key[4], expect[4];
      for (int i = 0; i < n; ++i) ls >> ctr[i];
      for (int i = 0; i < n; ++i) ls >> key[i];
      for (int i = 0; i < n; ++i) ls >> expect[i];
      RngGen g(n == 2 ? rngBuildFry2x64 : rngBuildFry4x64);
      uint64_t* w = g.as<uint64_t>();  // counter, key, block, blockIndex
      // Writes counter and key straight into the state, bypassing the seeding that would derive
      // its own key. The first draw then has to compute the block from exactly these words.
      for (int i = 0; i < n; ++i) {
        w[i] = ctr[i];
        w[n + i] = key[i];
      }
      for (int i = 0; i < n; ++i) EXPECT_EQ(g.u64(), expect[i]) << line;
      if (n == 4) {
        uint64_t out[4];
        // Calls the block function directly as well, so a mismatch can be told apart from an error
        // in the way draws step through a block.
        rngFry4x64Block(out, 20, ctr, key);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expect[i]) << line;
      }
      ++checked;
    } else if (name == "threefry2x32") {
      uint32_t v[6];
      for (uint32_t& x : v) ls >> x;
      RngGen g(rngBuildFry2x32);
      uint32_t* w = g.as<uint32_t>();
      // The line holds two counter words, two key words and two results; the first four match the
      // order of the state.
      for (int i = 0; i < 4; ++i) w[i] = v[i];
      EXPECT_EQ(g.u32(), v[4]) << line;
      EXPECT_EQ(g.u32(), v[5]) << line;
      ++checked;
    }
  }
  // Without this count a file with other names or round numbers would match nothing and the test
  // would still pass.
  EXPECT_EQ(checked, 9);
}

TEST_F(RngTest, ThreefryCounterKeyAndPosition) {
  RngGen g(rngBuildFry2x64);
  g.m.seedU64(g.st, 5);
  EXPECT_EQ(g.as<uint64_t>()[3], 0xe8b4b3b1c77c4573ull);
  RngGen h(rngBuildFry2x32);
  h.m.seedU32(h.st, 5);
  EXPECT_EQ(h.as<uint32_t>()[3], 0x5ceb4d08u);
  // Counter 0, key 0 through the position setter.
  RngGen z(rngBuildFry2x64);
  // No seed is given, so the key words must still be zero from the RngGen itself for the two
  // values below to come out.
  z.m.setPositionU64(z.st, 0);
  EXPECT_EQ(z.u64(), 0xc2b6e3a8c2c69865ull);
  EXPECT_EQ(z.u64(), 0x6f81ed42f350084dull);
  // Position 5 is word 1 of counter 2; the next draw is word 0 of counter 3.
  RngGen p(rngBuildFry2x64), q(rngBuildFry2x64);
  p.m.seedU64(p.st, 5);
  q.m.seedU64(q.st, 5);
  // With two words per counter, 5 = 2 * 2 + 1. q starts at 4 and throws one word away, so both
  // generators stand at the same place.
  p.m.setPositionU64(p.st, 5);
  q.m.setPositionU64(q.st, 4);  // word 0 of counter 2
  q.u64();
  EXPECT_EQ(p.u64(), q.u64());
  EXPECT_EQ(p.u64(), q.u64());
  EXPECT_EQ(p.as<uint64_t>()[0], 3u);
  // A stream value applied twice restores the key; a double that reduces to 0 sets nothing.
  RngGen k(rngBuildFry4x64);
  k.m.seedU64(k.st, 9);
  // Words 0 to 3 hold the counter and 4 to 7 the key, so this is the second key word, the one a
  // stream value changes.
  const uint64_t key1 = k.as<uint64_t>()[5];
  EXPECT_EQ(k.m.setStreamU64(k.st, 77), 2);
  EXPECT_NE(k.as<uint64_t>()[5], key1);
  k.m.setStreamU64(k.st, 77);
  EXPECT_EQ(k.as<uint64_t>()[5], key1);
  // 0.5 is cut to the integer 0, which leaves the key alone, yet the call returns 1 and not 0.
  EXPECT_EQ(k.m.setStreamDouble(k.st, 0.5), 1);
  EXPECT_EQ(k.as<uint64_t>()[5], key1);
  EXPECT_EQ(k.m.setSubkeyU64(k.st, 0), 2);
  RngGen f(rngBuildFry2x32);
  EXPECT_EQ(f.m.setSubkeyU64(f.st, 0), 1);
  // Equal halves fold to seed 0, not to an automatic seed.
  f.m.seedU64(f.st, 0x0000000500000005ull);
  // The two halves are combined by exclusive or, and 5 ^ 5 = 0. The key word below then has to be
  // the fixed value for seed 0, which an automatic seed would not give.
  EXPECT_EQ(f.as<uint32_t>()[2], 0u);
  EXPECT_EQ(f.as<uint32_t>()[3], rngFmix32(1));
}

TEST_F(RngTest, PcgMatchesTheReferenceEnginesOneStepLater) {
  // Our output is taken after the step; pcg-cpp's once_insecure engines take
  // it before, so ours equals the reference started one step later.
  RngGen g(rngBuildPcg64i);
  g.m.seedU64(g.st, 5);
  g.m.setStreamU64(g.st, 7);
  // The increment is 2 * 7 + 1 = 15, odd as the recurrence needs for a full period, and the state
  // is seed plus increment, 5 + 15 = 20.
  EXPECT_EQ(g.as<uint64_t>()[0], 20u);
  EXPECT_EQ(g.as<uint64_t>()[1], 15u);
  pcg64_once_insecure ref;
  // The engine reads multiplier, increment and state in this order, so the reference starts from
  // the very state checked above.
  std::istringstream("6364136223846793005 15 20") >> ref;
  ref();  // the output of state 20, which ours never gives
  const uint64_t expect[3] = {0x1c94d0aabf476f25ull, 0x9fb370585e6ff500ull, 0xb18df198d3e28218ull};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g.u64(), expect[i]);
  EXPECT_EQ(g.u32(), 0xe59762edu);
  RngGen g2(rngBuildPcg64i);
  g2.m.seedU64(g2.st, 5);
  g2.m.setStreamU64(g2.st, 7);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(g2.u64(), ref()) << i;

  RngGen h(rngBuildPcg32i);
  h.m.seedU32(h.st, 5);
  pcg32_once_insecure ref32;
  std::istringstream("747796405 1 6") >> ref32;
  ref32();
  for (int i = 0; i < 3; ++i) h.u32();
  EXPECT_EQ(h.u64(), 0x074c2b31e921934dull);
  RngGen h2(rngBuildPcg32i);
  h2.m.seedU32(h2.st, 5);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(h2.u32(), ref32()) << i;
  // The top bit of a 64-bit stream value is lost; a zero value sets nothing.
  RngGen s(rngBuildPcg64i);
  s.m.seedU64(s.st, 5);
  // Doubling 2^63 overflows to 0, so the increment is 0 + 1 = 1 and the state 5 + 1 = 6.
  EXPECT_EQ(s.m.setStreamU64(s.st, 1ull << 63), 2);
  EXPECT_EQ(s.as<uint64_t>()[0], 6u);
  EXPECT_EQ(s.as<uint64_t>()[1], 1u);
  EXPECT_EQ(s.m.setStreamU64(s.st, 0), 0);
  s.m.seedU64(s.st, ~0ull);
  // The seed 2^64 - 1 plus the increment 1 wraps to 0; such a state is accepted and not replaced.
  EXPECT_EQ(s.as<uint64_t>()[0], 0u);
}

TEST_F(RngTest, MurmurHashReferenceValues) {
  EXPECT_EQ(rngMurmur3Hash32("", 0, 0), 0u);
  EXPECT_EQ(rngMurmur3Hash32("", 0, 1), 0x514e28b7u);
  EXPECT_EQ(rngMurmur3Hash32("Hello, world!", 13, 0x9747b28cu), 0x24884cbau);
  EXPECT_EQ(rngMurmur3Hash32("\xff\xff\xff\xff", 4, 0), 0x76293b50u);
  EXPECT_EQ(rngMurmur3Hash32("\x21\x43\x65\x87", 4, 0x5082edee), 0x2362f9deu);
  EXPECT_EQ(rngMurmur3Hash32("\x21\x43\x65", 3, 0), 0x7e4a8634u);
  EXPECT_EQ(rngMurmur3Hash32("\x21\x43", 2, 0), 0xa0f7b07au);
  EXPECT_EQ(rngMurmur3Hash32("\x21", 1, 0), 0x72661cf4u);
  // The 64-bit finaliser is a bijection with fmix(0) = 0 and the published constants.
  EXPECT_EQ(rngFmix64(0), 0u);
  RngGen m(rngBuildMh3);
  m.m.seedU64(m.st, 5);
  // The first output is the finaliser of the seed itself, so the state is hashed before any step
  // shows.
  EXPECT_EQ(m.u64(), rngFmix64(5));
}

TEST_F(RngTest, SubkeyCountersStepByTheKey) {
  RngGen g(rngBuildSubkey32);
  g.m.seedU32(g.st, 10);
  g.m.setStreamU32(g.st, 3);
  // From 10 with key 3 the counter runs 7, 4, 1, then 1 - 3 wraps to 2^32 - 2 = 4294967294. The
  // output is the counter after the step.
  const uint32_t expect[4] = {7, 4, 1, 4294967294u};
  for (uint32_t e : expect) EXPECT_EQ(g.u32(), e);
  RngGen h(rngBuildSubkey32);
  h.m.seedU32(h.st, 10);
  h.m.setStreamU32(h.st, 3);
  // A 64-bit draw takes two 32-bit steps and puts the first in the high half; the state is left at
  // the second, 4.
  EXPECT_EQ(h.u64(), (uint64_t{7} << 32) | 4u);
  EXPECT_EQ(h.as<uint32_t>()[0], 4u);
  // A zero key would stop the counter, so it is refused with 0 and the old key 3 stays.
  EXPECT_EQ(h.m.setStreamU32(h.st, 0), 0);
  EXPECT_EQ(h.as<uint32_t>()[1], 3u);
  RngGen w(rngBuildSubkey64);
  w.m.seedU64(w.st, 100);
  w.m.setStreamU64(w.st, 1ull << 40);
  // 100 - 2^40 wraps modulo 2^64, and its high half is 2^32 - 256 = 4294967040.
  EXPECT_EQ(w.u32(), static_cast<uint32_t>((100 - (1ull << 40)) >> 32));
}

TEST_F(RngTest, SeedWidthsAndFolds) {
  // SeedU32(1) of a 64-bit state equals SeedU64(1); MT64 likewise for 5489.
  for (auto build : {rngBuildXor64, rngBuildXor128, rngBuildXor1024, rngBuildXor4096, rngBuildXorgens,
                     rngBuildMt64, rngBuildPcg64i, rngBuildMh3, rngBuildFry4x64}) {
    RngGen a(build), b(build);
    EXPECT_EQ(a.m.seedU32(a.st, 5489), 1);
    EXPECT_EQ(b.m.seedU64(b.st, 5489), 2);
    // Compares the whole buffer, index and unused bytes included, so both RngGen objects have to
    // start from the same contents.
    EXPECT_EQ(std::memcmp(a.st, b.st, sizeof a.st), 0) << a.m.keyword;
  }
  // SeedU64 of a 32-bit MT folds the halves.
  RngGen a(rngBuildMt32), b(rngBuildMt32);
  // The halves are joined by exclusive or: 0xdeadbeef ^ 0xcafebabe = 0x14530451, the seed given to
  // b.
  a.m.seedU64(a.st, 0xdeadbeefcafebabeull);
  b.m.seedU32(b.st, 0x14530451u);
  EXPECT_EQ(std::memcmp(a.st, b.st, 2500), 0);
  // XORGENS seeding leaves the index at 63.
  RngGen x(rngBuildXorgens);
  x.m.seedU64(x.st, 1);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(x.st + 520), 63);
  // NextU32 of a 64-bit method is the high half of the next output.
  for (auto build : {rngBuildXor64, rngBuildXor128, rngBuildXorgens, rngBuildMt64, rngBuildMh3}) {
    RngGen p(build), q(build);
    p.m.seedU64(p.st, 77);
    q.m.seedU64(q.st, 77);
    EXPECT_EQ(p.u32(), static_cast<uint32_t>(q.u64() >> 32)) << p.m.keyword;
    // A 32-bit draw uses up a whole 64-bit output and drops its low half, so both generators are
    // still in step afterwards.
    EXPECT_EQ(p.u64(), q.u64()) << p.m.keyword;
  }
}

TEST_F(RngTest, MersenneSecondKeyAndStreamMixing) {
  RngGen a(rngBuildMt32), b(rngBuildMt32);
  a.m.seedU32(a.st, 5489);
  b.m.seedU32(b.st, 5489);
  EXPECT_EQ(a.m.setSubkeyU32(a.st, 0), 0);
  // The low 32 bits of this value are zero, and for a 32-bit state that counts as no stream at
  // all, whatever the high half holds.
  EXPECT_EQ(a.m.setStreamU64(a.st, 0x500000000ull), 0);
  EXPECT_EQ(std::memcmp(a.st, b.st, 2500), 0);
  EXPECT_EQ(a.m.setStreamU32(a.st, 3), 2);
  const uint32_t* wa = a.as<uint32_t>();
  const uint32_t* wb = b.as<uint32_t>();
  int changed = 0;
  for (int i = 0; i < 624; ++i) changed += wa[i] != wb[i];
  EXPECT_EQ(changed, 624);
  // The index still stands at the end of the block, so the first draw regenerates from the mixed
  // words and returns none of them directly.
  EXPECT_EQ(wa[624], 624);
  // Word 0 = MurmurHash3 of (0, 15, 3) seeded with the old word.
  const uint8_t bytes[12] = {0, 0, 0, 0, 15, 0, 0, 0, 3, 0, 0, 0};
  // b was never mixed, so its word 0 is the old word that served as hash seed. The twelve bytes
  // are the 32-bit words 0, 15 and 3 in little-endian order.
  EXPECT_EQ(wa[0], rngMurmur3Hash32(bytes, 12, wb[0]));
  RngGen c(rngBuildMt64), d(rngBuildMt64);
  c.m.seedU64(c.st, 5489);
  d.m.seedU64(d.st, 5489);
  c.m.setSubkeyU64(c.st, 9);
  const uint64_t words[3] = {0, 255, 9};
  EXPECT_EQ(c.as<uint64_t>()[0], rngMurmur3Hash64Words(words, 3, d.as<uint64_t>()[0]));
}

TEST_F(RngTest, KeyBytesLoaders) {
  uint8_t key[17];
  for (int i = 0; i < 17; ++i) key[i] = static_cast<uint8_t>(i + 1);
  // 17 bytes over the MT words keep two 64-bit words and derive the rest.
  RngGen m(rngBuildMt64);
  m.m.seedU64(m.st, 1);
  EXPECT_EQ(m.m.setKeyBytes(m.st, key, 17, 0), 4);
  uint64_t w0, w1;
  std::memcpy(&w0, key, 8);
  std::memcpy(&w1, key + 8, 8);
  const uint64_t* w = m.as<uint64_t>();
  EXPECT_EQ(w[0], w0);
  EXPECT_EQ(w[1], w1);
  EXPECT_EQ(w[2], rngFmix64(w0));
  EXPECT_EQ(w[3], rngFmix64(w1));
  // Each derived word is the finaliser of the word two places before it, because two whole words
  // came from the key; the 17th byte is not used.
  EXPECT_EQ(w[311], rngFmix64(w[309]));
  EXPECT_EQ(*reinterpret_cast<int32_t*>(m.st + 2496), 312);
  // Results of the common algorithm.
  RngGen x(rngBuildXor128);
  EXPECT_EQ(x.m.setKeyBytes(x.st, key, 0, 0), 0);
  // 17 bytes are more than the 16-byte state, which gives 2, while the much larger MT64 state
  // above gives 4 for the same key.
  EXPECT_EQ(x.m.setKeyBytes(x.st, key, 17, 0), 2);
  EXPECT_EQ(x.m.setKeyBytes(x.st, key, 3, 2), 3);
  // Mode 2 repeats the key over the state: byte 15 is key[0], since 15 % 3 = 0.
  EXPECT_EQ(x.st[15], key[15 % 3]);
  x.as<uint64_t>()[1] = 99;
  EXPECT_EQ(x.m.setKeyBytes(x.st, key, 3, 1), 1);
  // Mode 1 leaves what the key does not reach, so the marker 99 survives. Mode 0 below pads the
  // short word with zeros and derives the next one from it.
  EXPECT_EQ(x.as<uint64_t>()[1], 99u);
  EXPECT_EQ(x.m.setKeyBytes(x.st, key, 3, 0), 4);
  EXPECT_EQ(x.as<uint64_t>()[0], 0x030201u);
  EXPECT_EQ(x.as<uint64_t>()[1], rngFmix64(0x030201u));
  RngGen p(rngBuildPcg32i);
  // Starts from all ones so that the check below proves the two bytes beyond the key were cleared.
  p.as<uint32_t>()[0] = 0xffffffffu;
  EXPECT_EQ(p.m.setKeyBytes(p.st, key, 2, 0), 4);
  EXPECT_EQ(p.as<uint32_t>()[0], 0x0201u);
  RngGen g(rngBuildXorgens);
  EXPECT_EQ(g.m.setKeyBytes(g.st, key, 1, 0), -1);
  // An empty key returns 0 even here, where a key of one byte gives -1, so the length is tested
  // before the refusal.
  EXPECT_EQ(g.m.setKeyBytes(g.st, key, 0, 0), 0);
}
