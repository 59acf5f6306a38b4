// Wire formats of the distributed multistart: the 80-byte log row and the 48-byte summary at
// their byte offsets (little-endian), malformed rows, and the serialised solution (sizes,
// round trip byte for byte, growth past 1024 bytes, every cut and malformed buffer refused
// without touching the result).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/HostPool.h"
#include "multistart/NlpMSCodec.h"
#include "multistart/NlpMSLogRecord.h"
#include "multistart/NlpMSSummaryRecord.h"

namespace {

// Little-endian bytes of a value, as an independent reference.
template <class T>
std::vector<uint8_t> le(T v) {
  uint64_t bits = 0;
  // On a little-endian host the copy puts a narrower value into the low bytes of bits, so the
  // shifts below read it lowest byte first: le<int32_t>(34) gives 34, 0, 0, 0.
  std::memcpy(&bits, &v, sizeof v);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < sizeof v; ++i) out.push_back(uint8_t(bits >> (8 * i)));
  return out;
}

// Compares exactly want.size() bytes from at, so the record must reach at least that far; what
// names the field in a failure.
void expectBytes(const uint8_t* at, const std::vector<uint8_t>& want, const char* what) {
  EXPECT_EQ(std::vector<uint8_t>(at, at + want.size()), want) << what;
}

TEST(MSLogRecord, FieldsAtTheirOffsets) {
  NlpMSLogRecord rec;
  // The fill pattern makes the zeros expected in the reserved bytes and the tail prove that the
  // fill function wrote them.
  std::memset(&rec, 0xAB, sizeof rec);
  nlpMSLogRecordFill(&rec, 1, 0x01020304, -1.0, 2.5, 1e-7, 3.0, '*', "BestFeasible");
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&rec);
  expectBytes(b + 0, le<int32_t>(1), "valid");
  expectBytes(b + 4, {0, 0, 0, 0}, "reserved 4");
  // 0x01020304 has four different bytes, so a wrong byte order cannot pass.
  expectBytes(b + 8, {4, 3, 2, 1}, "iterations");
  expectBytes(b + 16, le(-1.0), "sign");
  expectBytes(b + 24, std::vector<uint8_t>(8, 0), "reserved 24");
  expectBytes(b + 32, le(2.5), "objective");
  expectBytes(b + 40, le(1e-7), "optError");
  expectBytes(b + 48, le(3.0), "infeas");
  EXPECT_EQ(b[56], '*');
  // Twelve letters and the closing zero take 13 bytes, offsets 57 to 69; the ten bytes from 70
  // complete the 80-byte row.
  EXPECT_EQ(std::memcmp(b + 57, "BestFeasible", 13), 0);  // with its zero
  expectBytes(b + 70, std::vector<uint8_t>(10, 0), "tail");
  EXPECT_EQ(nlpMSLogRecordCheck(&rec), 0);
}

TEST(MSLogRecord, StatusNameIsBoundedBothWays) {
  NlpMSLogRecord rec;
  nlpMSLogRecordFill(&rec, 0, 0, 1.0, 0, 0, 0, ' ', "InternalErrorAndMore");
  EXPECT_EQ(nlpMSLogRecordCheck(&rec), 0);
  EXPECT_STREQ(rec.status, "InternalError");  // cut to 13 characters
  // Another node's record whose text runs through all 14 bytes and the reserved tail.
  std::memset(reinterpret_cast<uint8_t*>(&rec) + 57, 'A', 23);
  // 57 + 23 = 80, so no terminating zero is left up to the end of the record, and the check has to
  // refuse it rather than let a reader run past the row.
  EXPECT_EQ(nlpMSLogRecordCheck(&rec), -1);
}

TEST(MSSummaryRecord, FieldsAtTheirOffsets) {
  // All eight values differ, so two fields swapped in the pack or the unpack would show.
  NlpMSSummary s{12, -4.5, 1e-8, 2e-9, 34, 500, 7, 9};
  NlpMSSummaryRecord rec;
  std::memset(rec.bytes, 0xCD, sizeof rec.bytes);
  nlpMSSummaryRecordPack(&s, &rec);
  expectBytes(rec.bytes + 0, le<int32_t>(12), "status");
  expectBytes(rec.bytes + 4, {0, 0, 0, 0}, "reserved");
  expectBytes(rec.bytes + 8, le(-4.5), "objective");
  expectBytes(rec.bytes + 16, le(1e-8), "optError");
  expectBytes(rec.bytes + 24, le(2e-9), "infeas");
  expectBytes(rec.bytes + 32, le<int32_t>(34), "solves");
  expectBytes(rec.bytes + 36, le<int32_t>(500), "samples");
  expectBytes(rec.bytes + 40, le<int32_t>(7), "discarded");
  expectBytes(rec.bytes + 44, le<int32_t>(9), "minima");
  NlpMSSummary back{};
  nlpMSSummaryRecordUnpack(&rec, &back);
  EXPECT_EQ(back.status, 12);
  EXPECT_EQ(back.objective, -4.5);
  EXPECT_EQ(back.optError, 1e-8);
  EXPECT_EQ(back.infeas, 2e-9);
  EXPECT_EQ(back.solves, 34);
  EXPECT_EQ(back.samples, 500);
  EXPECT_EQ(back.discarded, 7);
  EXPECT_EQ(back.minima, 9);
}

// A problem and a result whose pointers lead into the struct's own vectors. A copy would still
// point into the source's vectors, so use an instance where it was built. seedValue shifts the
// doubles, so two instances of the same size but different seeds hold different points,
// multipliers and measures.
struct Solution {
  int32_t n, m;
  std::vector<double> x, conMult, boundMult;
  NlpProblem problem{};
  NlpResult result{};
  Solution(int32_t n_, int32_t m_, bool withBound, double seedValue) : n(n_), m(m_) {
    problem.n = n;
    problem.m = m;
    for (int32_t j = 0; j < n; ++j) x.push_back(seedValue + 0.25 * j);
    for (int32_t i = 0; i < m; ++i) conMult.push_back(-seedValue - i);
    if (withBound)
      for (int32_t j = 0; j < n; ++j) boundMult.push_back(seedValue * 3 + j);
    // The pointers are taken after the last push_back, since growth of a vector would move its
    // storage. Absent multipliers are a null pointer, not an empty array.
    result.x = x.data();
    result.conMult = m ? conMult.data() : nullptr;
    result.boundMult = withBound ? boundMult.data() : nullptr;
    result.soln_status = 12;
    result.iterations = 44;
    result.objective = seedValue * 7;
    result.valid = 1;
    for (int i = 0; i < 5; ++i) result.solverMeas[i] = seedValue + 100 + i;
    result.optError = seedValue + 1e-3;
    result.solverMeas2[0] = 5;
    result.solverMeas2[1] = 6;
    result.infeas = seedValue * 1e-9;
    result.objValue = seedValue * 8;
    result.msSolves = 11;
    result.msSamples = 222;
    result.msDiscarded = 3;
    result.msMinima = 4;
    result.seedUsed = 5555;
  }
};

// The codec is built from pool, and members are initialised in declaration order, so pool has to
// stay declared before codec.
struct CodecFixture : ::testing::Test {
  NlpHostPool* pool = hostPoolCreate("codec test pool");
  NlpMSCodec codec{pool};
  ~CodecFixture() override { pool->destroy(pool); }
  // Copies the serialised bytes out and gives the buffer back to the pool it came from, so the
  // tests can expect a block count of zero at the end.
  std::vector<uint8_t> serialise(const Solution& s, int32_t tag) {
    uint8_t* buf = nullptr;
    uint64_t len = 0;
    EXPECT_EQ(nlpMSSerializeSolution(&codec, &s.problem, &s.result, tag, &buf, &len), 0);
    std::vector<uint8_t> out(buf, buf + len);
    pool->free(pool, buf);
    return out;
  }
};

TEST_F(CodecFixture, SizesAndByteForByteRoundTrip) {
  // The sizes run from 128 bytes with no vectors at all to 128 + 2400 + 56 + 2400 = 4984 bytes for
  // n = 300 and m = 7, which forces the buffer to grow past 1024.
  struct Case {
    int32_t n, m;
    bool bound;
  } cases[] = {{3, 2, false}, {3, 2, true}, {4, 0, false}, {0, 0, false}, {300, 7, true}};
  for (const Case& c : cases) {
    Solution a(c.n, c.m, c.bound, 1.5);
    std::vector<uint8_t> bytes = serialise(a, 0);
    // For n = 3 and m = 2 with bound multipliers this is 128 + 24 + 16 + 24 = 192.
    const uint64_t want = 128 + 8 * uint64_t(c.n) + 8 * uint64_t(c.m) + (c.bound ? 8 * uint64_t(c.n) : 0);
    EXPECT_EQ(bytes.size(), want) << c.n << " " << c.m;
    EXPECT_EQ(nlpMSSolutionBytes(c.n, c.m, c.bound), want);
    // The receiver has the same shape but other doubles; the values are read into its existing
    // vectors, so b.x can equal a.x only if x was really read.
    Solution b(c.n, c.m, c.bound, -9.0);
    int32_t tag = -1;
    ASSERT_EQ(nlpMSDeserializeSolution(&codec, bytes.data(), bytes.size(), &b.problem, &b.result,
                                       &tag), 0);
    EXPECT_EQ(tag, 0);
    // Serialising the received solution again compares whatever the format carries, without a list
    // of fields to keep up to date here.
    EXPECT_EQ(serialise(b, 0), bytes) << c.n << " " << c.m;
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.result.seedUsed, 5555);
  }
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
}

TEST_F(CodecFixture, ZeroConstraintsCarryNoMultipliers) {
  Solution a(2, 0, false, 2.0);
  std::vector<uint8_t> bytes = serialise(a, 0);
  ASSERT_EQ(bytes.size(), 128u + 16u);
  // x is followed directly by the ten measures: the first is solverMeas[0] = 102.
  double first;
  // x starts at byte 24 and its two doubles take 16 bytes; with m = 0 nothing stands between them
  // and the measures.
  std::memcpy(&first, bytes.data() + 24 + 16, 8);
  EXPECT_EQ(first, 102.0);
}

TEST_F(CodecFixture, CutAndMalformedBuffersLeaveTheResultAlone) {
  Solution a(3, 2, true, 1.0);
  std::vector<uint8_t> bytes = serialise(a, 0);
  // Among these cases -2 goes with a buffer that stops exactly between fields (empty, or 64 bytes
  // long), and -1 with a cut inside a value, a bad flag or a leftover byte.
  struct Case {
    const char* what;
    std::vector<uint8_t> buf;
    int32_t rc;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte short in the last field", {bytes.begin(), bytes.end() - 1}, -1});
  cases.push_back({"empty", {}, -2});
  // 24 bytes up to x, three doubles of x and two of conMult: the cut at byte 64 falls just where
  // the first measure would start.
  cases.push_back({"ends before the measures", {bytes.begin(), bytes.begin() + 24 + 24 + 16}, -2});
  cases.push_back({"ends inside x", {bytes.begin(), bytes.begin() + 24 + 5}, -1});
  std::vector<uint8_t> flag2 = bytes;
  // Ten measures of 8 bytes follow byte 64, so the flag is at byte 144; 2 stands for neither
  // absent nor present.
  flag2[24 + 24 + 16 + 80] = 2;
  cases.push_back({"boundMult flag 2", flag2, -1});
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  cases.push_back({"a byte left over", longer, -1});
  for (const Case& c : cases) {
    Solution b(3, 2, true, -9.0);
    // Deserialising writes through b.result.x into b.x itself, so the values to compare with must
    // be copied beforehand.
    const std::vector<double> x0 = b.x;
    int32_t tag = 77;
    EXPECT_EQ(nlpMSDeserializeSolution(&codec, c.buf.data(), c.buf.size(), &b.problem, &b.result,
                                       &tag), c.rc) << c.what;
    EXPECT_EQ(b.x, x0) << c.what;
    // -9.0 * 7, the objective the constructor gave b.
    EXPECT_EQ(b.result.objective, -63.0) << c.what;
    EXPECT_EQ(tag, 77) << c.what;
  }
}

TEST_F(CodecFixture, BoundMultFlagAgainstTheReceivingResult) {
  // Sent without boundMult, read into a result that has one: its first element is missing.
  Solution without(2, 1, false, 1.0);
  std::vector<uint8_t> bytes = serialise(without, 0);
  Solution with(2, 1, true, -9.0);
  int32_t tag = 0;
  ASSERT_EQ(nlpMSDeserializeSolution(&codec, bytes.data(), bytes.size(), &with.problem,
                                     &with.result, &tag), 0);
  EXPECT_TRUE(nlpIsMissing(with.boundMult[0]));
  // The constructor's own value, -9 * 3 + 1: just the first element is marked missing, the others
  // are left as they were.
  EXPECT_EQ(with.boundMult[1], -26.0);
  // Sent with boundMult, read into a result without one: skipped, the rest still read.
  Solution a(2, 1, true, 1.0);
  bytes = serialise(a, 0);
  Solution b(2, 1, false, -9.0);
  ASSERT_EQ(nlpMSDeserializeSolution(&codec, bytes.data(), bytes.size(), &b.problem, &b.result,
                                     &tag), 0);
  EXPECT_EQ(b.result.msMinima, 4);
  EXPECT_EQ(b.x, a.x);
}

TEST_F(CodecFixture, FailedAllocationGivesMinusNine) {
  // 128 + 500 * 8 = 4128 bytes, more than 1024, so the buffer has to grow and there is a second
  // allocation to fail.
  Solution a(500, 0, false, 1.0);
  for (int64_t k = 1; k <= 2; ++k) {
    hostPoolFailAfter(k);
    // Both outputs start with values that are not the expected ones, so the null and the zero
    // below must come from the failing call.
    uint8_t* buf = reinterpret_cast<uint8_t*>(1);
    uint64_t len = 9;
    EXPECT_EQ(nlpMSSerializeSolution(&codec, &a.problem, &a.result, 0, &buf, &len), -9) << k;
    hostPoolFailAfter(0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
  }
  // A block obtained before the failed allocation must have been given back too.
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
}

}  // namespace
