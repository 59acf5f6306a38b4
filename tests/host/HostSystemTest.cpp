// Name/value options, the system service and object, case map, text
// conversion and the sibling extensions of the host stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "host/HostOptions.h"
#include "host/HostServices.h"
#include "host/HostSiblings.h"
#include "host/HostStatus.h"
#include "host/HostSystem.h"

namespace {

// Operations such as zvNameValueGet are function pointers that take the service record as their
// first argument, hence the doubled svc() in the calls; systemService is one that does not.
NlpHostServices* svc() { return hostServices(); }

TEST(HostOptions, TypedStoreWithMachineDefaults) {
  // Overrides left by an earlier test would hide the machine defaults checked next.
  hostOptionsReset();
  int64_t v = 0, size = 8;
  // Names are passed with their length, without the terminator: "host.cpucount" has 13 characters.
  ASSERT_EQ(svc()->zvNameValueGet(svc(), "host.cpucount", 13, NLP_NV_INT64, &v, &size), 0u);
  EXPECT_EQ(v, static_cast<int64_t>(std::thread::hardware_concurrency()));
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "host.cpucorecount", 17, NLP_NV_INT64, &v, &size), 0u);
  EXPECT_GE(v, 1);
  EXPECT_TRUE(svc()->optionExists(svc(), "host.cpucount", 13));
  EXPECT_FALSE(svc()->optionExists(svc(), "no.such", 7));
  double d = 0;
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "no.such", 7, NLP_NV_DOUBLE, &d, &size), NLP_HOST_NAME_NOT_FOUND);
  // The stored type must match exactly; an integer option is not converted to a double.
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "host.cpucount", 13, NLP_NV_DOUBLE, &d, &size),
            NLP_HOST_TYPE_MISMATCH);
  // Overridable, but not with another type.
  int64_t four = 4;
  EXPECT_EQ(svc()->zvNameValueSet(svc(), "host.cpucount", 13, 1, NLP_NV_INT64, &four, 8, 0, 0), 0u);
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "host.cpucount", 13, NLP_NV_INT64, &v, &size), 0u);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(svc()->zvNameValueSet(svc(), "host.cpucount", 13, 1, NLP_NV_DOUBLE, &d, 8, 0, 0),
            NLP_HOST_TYPE_MISMATCH);
  // Texts: sizes in bytes, cut to the capacity.
  const std::u16string pcg = u"pcg";
  // The value's size is in bytes, so three UTF-16 units make 6.
  ASSERT_EQ(svc()->zvNameValueSet(svc(), "OSENV.QEX_RNG_METHOD", 20, 1, NLP_NV_WTEXT, pcg.data(), 6, 0, 0), 0u);
  char16_t buf[8] = {};
  size = sizeof buf;
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "OSENV.QEX_RNG_METHOD", 20, NLP_NV_WTEXT, buf, &size), 0u);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(std::u16string(buf, 3), pcg);
  // The size is the capacity on entry and the full length on return: 4 bytes hold only two units,
  // yet 6 comes back, so a caller can learn how much room it needs.
  size = 4;
  EXPECT_EQ(svc()->zvNameValueGet(svc(), "OSENV.QEX_RNG_METHOD", 20, NLP_NV_WTEXT, buf, &size), NLP_HOST_TRUNCATED);
  EXPECT_EQ(size, 6);
  hostOptionsReset();
  EXPECT_FALSE(svc()->optionExists(svc(), "OSENV.QEX_RNG_METHOD", 20));
}

TEST(HostSystem, ServiceCodes) {
  int64_t info[25];
  ASSERT_EQ(svc()->systemService(8, info, 0x10000000u), 0u);
  // The first slot holds the number of slots, which is also the length of info.
  EXPECT_EQ(info[0], 25);
  EXPECT_GT(info[5], 0);
  double clk[2];
  // The code alone does not select the service: 16 returns the clock or the processor data
  // depending on the third argument, and is refused with an unknown one.
  ASSERT_EQ(svc()->systemService(16, clk, 0x10800000u), 0u);
  EXPECT_GT(clk[0], 1.7e9);  // seconds since 1970
  EXPECT_GE(clk[0], clk[1]);
  void* cpu[44] = {};
  for (int mode : {0, 1}) {
    hostCpuSetRdrand(mode);
    ASSERT_EQ(svc()->systemService(16, cpu, 0x10200000u), 0u);
    const unsigned char* feat = static_cast<const unsigned char*>(cpu[43]);
    ASSERT_NE(feat, nullptr);
    uint32_t first;
    std::memcpy(&first, feat, 4);
    EXPECT_EQ(first, 0u);
    // Bit 6 of byte 119 is bit 30 of the little-endian word at offset 116, the position RDRAND has
    // in the CPUID feature word.
    EXPECT_EQ((feat[119] >> 6) & 1, mode);
  }
  hostCpuSetRdrand(-1);
  EXPECT_EQ(svc()->systemService(99, info, 0), HOST_STATUS_UNSUPPORTED);
  EXPECT_EQ(svc()->systemService(16, clk, 0x1u), HOST_STATUS_UNSUPPORTED);
}

TEST(HostSystem, TimerIsMonotonicAtItsFrequency) {
  NlpHostSystemOps* ops = svc()->system->ops;
  EXPECT_EQ(ops->frequency, 1000000000ull);
  uint32_t a[2], b[2];
  ops->readTimer(a);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ops->readTimer(b);
  // The timer delivers its low 32 bits first. At 1000000000 ticks a second a tick is a nanosecond,
  // so the 5 ms sleep is at least 5000000 ticks; the upper bound of 5 s leaves room for a busy
  // machine.
  uint64_t ta = (uint64_t(a[1]) << 32) | a[0], tb = (uint64_t(b[1]) << 32) | b[0];
  EXPECT_GE(tb - ta, 5000000ull);
  EXPECT_LT(tb - ta, 5000000000ull);
}

TEST(HostSystem, CaseMapAndTextConversion) {
  NlpHostCaseMap* cm = svc()->caseMap;
  // The mapping is one unit to one unit: the long s 017f becomes a plain S, while the sharp s
  // 00df, a lone surrogate and a digit come back unchanged.
  struct { char16_t in, out; } cases[] = {
      {u'a', u'A'}, {u'Z', u'Z'}, {0x00e9, 0x00c9}, {0x017f, u'S'}, {0x03b1, 0x0391},
      {0x0444, 0x0424}, {0x00df, 0x00df}, {0xd800, 0xd800}, {u'1', u'1'}};
  for (auto c : cases) EXPECT_EQ(cm->map(cm, c.in, 1), c.out) << std::hex << int(c.in);
  NlpHostConverter* cv = svc()->textConv->converter;
  char16_t out[8];
  int64_t bytes = 0;
  EXPECT_EQ(cv->convert(cv, "Gr\xc3\xbc\xc3\x9f" "e", 7, out, sizeof out, &bytes, 0), 0u);
  EXPECT_EQ(bytes, 10);
  EXPECT_EQ(std::u16string(out, 5), u"Gr\u00fc\u00dfe");
  // Eight bytes hold four of the six units, and the count returned is what was written, not the 12
  // bytes needed.
  EXPECT_EQ(cv->convert(cv, "abcdef", 6, out, 8, &bytes, 0), NLP_HOST_TRUNCATED);
  EXPECT_EQ(bytes, 8);
}


TEST(HostSiblings, ZvtuneMeasuresProcessTime) {
  int64_t live = hostSiblingLiveCount();
  NlpHostExtension* tune = svc()->loadExtension(svc(), u"zvtune", 6, 0);
  ASSERT_NE(tune, nullptr);
  auto stamp = reinterpret_cast<NlpTuneStampFn>(nlpHostExtOp(tune, NLP_TUNE_STAMP));
  auto elapsed = reinterpret_cast<NlpTuneDiffFn>(nlpHostExtOp(tune, NLP_TUNE_DIFF));
  uint64_t s0[15], s1[15];
  ASSERT_EQ(stamp(tune, s0), 0u);
  // The volatile variable keeps the compiler from removing the loop, which would leave no
  // processor time to measure.
  volatile double x = 0;
  for (int i = 0; i < 20000000; ++i) x = x + 1e-9 * i;  // burn CPU time
  ASSERT_EQ(stamp(tune, s1), 0u);
  uint64_t out[2] = {99, 99};
  // The later stamp comes first, and both are passed from their fourth word on. The result is
  // whole seconds in out[0] and the remaining microseconds in out[1].
  ASSERT_EQ(elapsed(tune, s1 + 3, s0 + 3, out), 0u);
  double secs = double(out[0]) + double(out[1]) / 1e6;
  EXPECT_GT(secs, 0.0);
  EXPECT_LT(out[1], 1000000u);
  hostTuneSetStampStatus(0x803fc002u);
  EXPECT_EQ(stamp(tune, s1), 0x803fc002u);
  // The forced status stays until it is cleared, so later stamps would fail too.
  hostTuneSetStampStatus(0);
  tune->release(tune);
  EXPECT_EQ(hostSiblingLiveCount(), live);
}

TEST(HostSiblings, LoadFailureSwitchAndUnknownNames) {
  // This switch works by name and stays on until turned off, unlike the one-shot failure of the
  // journals.
  hostSiblingSetFail(u"zvtune", true);
  EXPECT_EQ(svc()->loadExtension(svc(), u"zvtune", 6, 0), nullptr);
  hostSiblingSetFail(u"zvtune", false);
  NlpHostExtension* t = svc()->loadExtension(svc(), u"zvtune", 6, 0);
  EXPECT_NE(t, nullptr);
  t->release(t);
  EXPECT_EQ(svc()->loadExtension(svc(), u"zvtunex", 7, 0), nullptr);
  // The given length decides the name: 5 asks for "zvtun", and a mere prefix does not match.
  EXPECT_EQ(svc()->loadExtension(svc(), u"zvtune", 5, 0), nullptr);
  NlpHostExtension* texts = svc()->loadExtension(svc(), u"zvtexts2", 8, 0);
  ASSERT_NE(texts, nullptr);
  texts->release(texts);
}

}  // namespace
