// The random-number library on the host stand-in: options through the
// host's store, messages rendered from the host's catalogue (so their
// argument lists must match), dump lines through the host's formatter, and
// the host's processor description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RngFakeHost.h"
#include "host/HostJournal.h"
#include "host/HostOptions.h"
#include "host/HostServices.h"
#include "host/HostSystem.h"
#include "rng/RngStream.h"
#include "rng/rngGenCommon.h"
#include "rng/rngOptions.h"

namespace {

class RngHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nlpHostServices = hostServices();
    hostOptionsReset();
    hostJournalClear(hostDefaultJournal());
    hostJournalSetSink(hostDefaultJournal(), nullptr);
  }
  void TearDown() override {
    hostOptionsReset();
    hostCpuSetRdrand(-1);
    hostJournalClear(hostDefaultJournal());
    rngFakeReset();
  }
  // The text of the last message id issued.
  static std::u16string textOf(uint32_t id) {
    std::u16string text = u"(none)";
    for (const HostJournalEntry& e : hostJournalEntries(hostDefaultJournal()))
      if (e.isMessage && static_cast<uint32_t>(e.id) == id) text = e.text;
    return text;
  }
};

}  // namespace

TEST_F(RngHostTest, MessagesRenderFromTheCatalogue) {
  hostOptionSetText("OSENV.QEX_RNG_MESSAGES", u"all");
  RngStream s;
  std::memset(&s, 0, sizeof s);
  s.request = "mt";
  s.requestedSeed = 12345.5;
  ASSERT_EQ(rngStreamOpen(&s), 0);
  EXPECT_EQ(textOf(RNG_MSG_BUILT), u"Random-number generator: 64-bit Mersenne Twister.");
  EXPECT_EQ(textOf(RNG_MSG_DESCRIBE), u"The MT64 generator keeps a state of 2504 bytes.");
  const std::u16string moved = textOf(RNG_MSG_SEED_MOVED);
  EXPECT_EQ(moved.rfind(u"The seed 12345.5 is not a valid seed (1 to 18446744073709551615) of the MT64 "
                        u"generator; the seed ",
                        0),
            0u)
      << std::string(moved.begin(), moved.end());
  // A method change issues the seed note naming the new method.
  s.request = "PELMO";
  rngStreamInit(&s);
  const std::u16string note = textOf(RNG_MSG_SEED_NOTE_SEED);
  EXPECT_EQ(note.rfind(u"The random-number generator is now PELMO with the seed ", 0), 0u)
      << std::string(note.begin(), note.end());
  // An invalid option value: rendered with its value and name, then emptied.
  hostOptionSetText("OSENV.QEX_RNG_SEVERITY", u"chatty");
  rngMessage(1, 0x8c7fe000u);
  EXPECT_EQ(textOf(RNG_MSG_BAD_KEYWORD),
            u"The value 'CHATTY' of the option OSENV.QEX_RNG_SEVERITY is not recognised; the option is "
            u"reset and its default is used.");
  // The budget counts in the host's store.
  int64_t budget = 0, size = 8;
  ASSERT_EQ(nlpHostServices->zvNameValueGet(nlpHostServices, "OSENV.QEX_RNG_NOTE_LIMIT", -1, NLP_NV_INT64,
                                            &budget, &size),
            0u);
  EXPECT_GT(budget, 90);
  EXPECT_LT(budget, 100);
}

TEST_F(RngHostTest, DumpLinesThroughTheHostFormatter) {
  const uint64_t w[2] = {1, 0xabcdef};
  rngDumpWords64(w, 2, 3);
  std::vector<HostJournalEntry> e = hostJournalEntries(hostDefaultJournal());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].text, u"     0:                1    1:           abcdef");
  EXPECT_EQ(e[1].text, u"        Further elements omitted.");
}

TEST_F(RngHostTest, ProcessorDescriptionAndSeeds) {
  hostCpuSetRdrand(0);
  EXPECT_EQ(rngRdrandAvailable(), 0);
  RngMethod m;
  EXPECT_EQ(static_cast<uint32_t>(rngSelectMethod("RDRAND", -1, &m, 0)), RNG_ST_NO_RDRAND);
  hostCpuSetRdrand(1);
  EXPECT_EQ(rngRdrandAvailable(), 1);
  hostOptionSetDouble("zvbug.RNGSEED", 42.0);
  EXPECT_EQ(rngAutoSeed64(), 42u);
  hostOptionsReset();
  hostCpuSetRdrand(0);
  // The clock path: seeds within their ranges.
  EXPECT_LT(rngAutoSeed64(), 1ull << 53);
  EXPECT_LT(rngAutoSeed32(), 2147483647);
}
