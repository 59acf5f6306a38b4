// The host's wide-printf dialect, case by case, and the journals that use it.
#include <gtest/gtest.h>

#include <cstring>

#include "host/HostFormat.h"
#include "host/HostJournal.h"
#include "host/HostLogHandler.h"
#include "host/HostMessages.h"
#include "host/HostServices.h"
#include "host/HostStatus.h"

namespace {

std::string u8(const std::u16string& s) { return hostUtf16ToUtf8(s); }

// The top 16 bits are all set, which makes this a NaN. A NaN never equals itself, so it can only
// be told from other values by its bits, and memcpy sets exactly those bits.
double missingValue() {
  uint64_t bits = 0xFFFFD10000000000ull;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(HostFormat, IntegersOfEveryWidth) {
  EXPECT_EQ(u8(hostFormat(u"%d|%5d|%-5d|%i", 42, 42, 42, -7)), "42|   42|42   |-7");
  // Both values lie outside 32 bits (4294967296 is the limit), so a conversion that read only an
  // int would print another number.
  EXPECT_EQ(u8(hostFormat(u"%lli %I64d", -9000000000LL, 9000000000LL)), "-9000000000 9000000000");
  EXPECT_EQ(u8(hostFormat(u"%16llx|%8x|%3i:", 0xdeadbeefcafeULL, 0xabcU, 5)),
            "    deadbeefcafe|     abc|  5:");
  EXPECT_EQ(u8(hostFormat(u"%u %05d %+d", 4000000000U, 42, 3)), "4000000000 00042 +3");
}

TEST(HostFormat, Doubles) {
  EXPECT_EQ(u8(hostFormat(u"%g %e", 0.1, 1.5)), "0.1 1.500000e+00");
  EXPECT_EQ(u8(hostFormat(u"%10.16g", 1.0 / 3.0)), "0.3333333333333333");
  EXPECT_EQ(u8(hostFormat(u"[%10.3g]", 2.5)), "[       2.5]");
  EXPECT_EQ(u8(hostFormat(u"%20g|", 1e300)), "              1e+300|");
  // The missing value prints as "." in its field.
  EXPECT_EQ(u8(hostFormat(u"[%g][%10g]", missingValue(), missingValue())), "[.][         .]");
  // B: fewer digits until the number fits its width.
  EXPECT_EQ(u8(hostFormat(u"[%B10g]", 3.14159265358979)), "[   3.14159]");
  // The digits start from the usual six of %g and are only ever reduced: -123457 is padded to ten
  // places, although -123456.79 would also fit them exactly.
  EXPECT_EQ(u8(hostFormat(u"[%B10g]", -123456.789012)), "[   -123457]");
  // Six digits give -1.23457e-100, which is 13 characters; each digit dropped saves one, so three
  // digits are the most that fit in ten.
  EXPECT_EQ(u8(hostFormat(u"[%B10g]", -1.23456789e-100)), "[-1.23e-100]");
}

TEST(HostFormat, TextsWideAndNarrow) {
  const char16_t* w = u"wide";
  // In this dialect %s, %S and %ls all take UTF-16 text; only the h prefix makes the argument a
  // narrow string.
  EXPECT_EQ(u8(hostFormat(u"%s|%S|%ls|%hs", w, w, w, "narrow")), "wide|wide|wide|narrow");
  EXPECT_EQ(u8(hostFormat(u"%.*S|", 3, u"abcdef")), "abc|");
  EXPECT_EQ(u8(hostFormat(u"'%*s'", 5, u"ab")), "'   ab'");
  // A negative width from the arguments means left-justified in its absolute value, as in C.
  EXPECT_EQ(u8(hostFormat(u"'%*s'", -5, u"ab")), "'ab   '");
  EXPECT_EQ(u8(hostFormat(u"%hs", "Gr\xc3\xbc\xc3\x9f" "e")), "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(u8(hostFormat(u"%s %hs", static_cast<const char16_t*>(nullptr),
                          static_cast<const char*>(nullptr))),
            "(null) (null)");
  // The flags of %-0hs have no effect without a width. %c takes a UTF-16 unit passed as int, while
  // %hc takes a narrow character.
  EXPECT_EQ(u8(hostFormat(u"%-0hs|%hc|%10hc|%c", "st", 'x', '.', static_cast<int>(u'\u00e9'))),
            "st|x|         .|\xc3\xa9");
}

TEST(HostFormat, PrecisionNeverReadsPastTheCount) {
  // An unterminated buffer on the heap: ASan reports any read past it.
  char* buf = new char[4];
  std::memcpy(buf, "abcd", 4);
  EXPECT_EQ(u8(hostFormat(u"    %.*hs", 4, buf)), "    abcd");
  EXPECT_EQ(u8(hostFormat(u"%.*hs", 2, buf)), "ab");
  delete[] buf;
  char16_t* wbuf = new char16_t[3]{u'x', u'y', u'z'};
  // For wide text the precision counts UTF-16 units, not bytes, so 3 covers the whole unterminated
  // buffer.
  EXPECT_EQ(u8(hostFormat(u"%.*S", 3, wbuf)), "xyz");
  delete[] wbuf;
}

TEST(HostFormat, LevelPrefixesAndOddities) {
  // %z writes as many spaces as its width and takes no argument; the next line shows that a minus
  // sign changes nothing, and without a width nothing is written.
  EXPECT_EQ(u8(hostFormat(u"%3zObjective")), "   Objective");
  EXPECT_EQ(u8(hostFormat(u"%-3zx")), "   x");
  EXPECT_EQ(u8(hostFormat(u"%z2*nev")), "2*nev");
  // An unknown conversion is copied as it stands and consumes no argument, so the 5 still reaches
  // %d.
  EXPECT_EQ(u8(hostFormat(u"100%% %y %d", 5)), "100% %y 5");
  EXPECT_EQ(u8(hostFormat(u"dangling %")), "dangling %");
  // A width from the arguments is capped, not trusted.
  EXPECT_EQ(hostFormat(u"%*s", 2000000000, u"x").size(), 100000u);
  // INT32_MIN has no positive counterpart in 32 bits, so turning it into a left-justified width
  // must not negate it as an int; the cap applies to it as well.
  EXPECT_EQ(hostFormat(u"%*s", INT32_MIN, u"x").size(), 100000u);
  EXPECT_EQ(u8(hostFormat(u"%5d %hc %s  %-0hs", 12, '*', u"1.5", "Optimal")),
            "   12 * 1.5  Optimal");
}

TEST(HostFormat, Utf8RoundTripAndInvalidInput) {
  std::u16string w = hostUtf8ToUtf16("a\xe2\x82\xac\xf0\x9f\x98\x80", 8);
  ASSERT_EQ(w.size(), 4u);  // a, euro sign, surrogate pair
  EXPECT_EQ(w[1], 0x20ac);
  EXPECT_EQ(hostUtf16ToUtf8(w), "a\xe2\x82\xac\xf0\x9f\x98\x80");
  // The stray byte ff and the lead byte c3 cut off by the end of the input each become U+FFFD, and
  // the valid letter between them is kept.
  EXPECT_EQ(hostUtf8ToUtf16("\xff" "a\xc3", 3), std::u16string(u"\ufffda\ufffd"));
}

// A journal line and a message through the va_list entry points.
NlpHostStatus printVia(NlpHostJournal* j, int64_t level, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The journal takes a va_list rather than variadic arguments, so this wrapper builds one from
  // the test's arguments and ends it after the call.
  NlpHostStatus st = j->print(j, level, fmt, 0, ap);
  va_end(ap);
  return st;
}
NlpHostStatus messageVia(NlpHostJournal* j, int64_t severity, int64_t id, ...) {
  va_list ap;
  va_start(ap, id);
  NlpHostStatus st = j->message(j, severity, id, ap);
  va_end(ap);
  return st;
}
NlpHostStatus formatVia(NlpHostJournal* j, char16_t* buf, int64_t cap, int64_t* len,
                        const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  NlpHostStatus st = j->formatToBuffer(j, fmt, 0, buf, cap, len, ap);
  va_end(ap);
  return st;
}
NlpHostStatus lineFormatVia(NlpHostJournal* j, const char16_t* fmt, int64_t fmtLen, char16_t* buf,
                            int64_t cap, int64_t* len, ...) {
  va_list ap;
  va_start(ap, len);
  void* record[2] = {j, nullptr};
  // The services are read from slot 5 of the pointer array that the journal's owner points to, so
  // this cast depends on that layout and must change along with it.
  NlpHostServices* svc = static_cast<NlpHostServices*>(static_cast<void**>(j->owner)[5]);
  NlpHostStatus st = svc->journalFormat(svc, record, fmt, fmtLen, buf, cap, len, 0, ap);
  va_end(ap);
  return st;
}

TEST(HostJournal, RecordsLinesAndMessagesAndAppends) {
  NlpHostServices* svc = hostServices();
  NlpHostJournal* a = svc->createJournal(svc, nullptr, 0, "a");
  NlpHostJournal* b = svc->createJournal(svc, nullptr, 0, "b");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(printVia(a, 2, u"x=%d", 3), 0u);
  EXPECT_EQ(messageVia(a, 4, 0x12345), 0u);  // unknown id: its number
  EXPECT_EQ(printVia(b, 1, u"from b"), 0u);
  // The append places b's line after the two entries a already holds, which makes it e[2] below.
  EXPECT_EQ(a->append(a, b, 1, nullptr), 0u);
  auto e = hostJournalEntries(a);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_FALSE(e[0].isMessage);
  EXPECT_EQ(e[0].level, 2);
  EXPECT_EQ(u8(e[0].text), "x=3");
  EXPECT_TRUE(e[1].isMessage);
  EXPECT_EQ(e[1].level, 4);
  EXPECT_EQ(e[1].id, 0x12345);
  // The fallback text pads the id to eight hex digits.
  EXPECT_NE(u8(e[1].text).find("0x00012345"), std::string::npos);
  EXPECT_EQ(u8(e[2].text), "from b");
  EXPECT_EQ(a->selfValue(a), a);
  a->destroy(a);
  b->destroy(b);
}

TEST(HostLogHandler, ForwardsToItsJournal) {
  NlpHostJournal* j = hostJournalCreate("h", hostServices(), nullptr);
  NlpHostJournal* other = hostJournalCreate("o", hostServices(), nullptr);
  HostLogHandler* h = hostLogHandlerCreate(j);
  EXPECT_EQ(h->message(h, 2, 0x937fcc23, 5), 0u);
  EXPECT_EQ(h->print(h, 101, u"%5d|%hs", 0, 7, "row"), 0u);
  EXPECT_EQ(printVia(other, 0, u"private"), 0u);
  // Forwarding adds the other journal's entries to the handler's own journal, so "private" becomes
  // the third entry of j.
  EXPECT_EQ(h->forward(h, other, 0, nullptr), 0u);
  EXPECT_EQ(h->getJournal(h), j);
  auto e = hostJournalEntries(j);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e[0].isMessage);
  EXPECT_EQ(e[0].level, 2);
  EXPECT_EQ(u8(e[0].text), "Number of starting points sampled: 5.");
  EXPECT_EQ(e[1].level, 101);
  EXPECT_EQ(u8(e[1].text), "    7|row");
  EXPECT_EQ(u8(e[2].text), "private");
  EXPECT_EQ(h->destroy(h), 0u);  // the host owns its handler
  // The destroy call above only reports success; this one frees the handler and clears the
  // pointer, so the repeated call below receives null and must accept it.
  hostLogHandlerFree(&h);
  EXPECT_EQ(h, nullptr);
  hostLogHandlerFree(&h);
  j->destroy(j);
  other->destroy(other);
}

TEST(HostJournal, BufferFormattingTruncatesAndTerminates) {
  NlpHostJournal* j = hostJournalCreate("t", hostServices(), nullptr);
  char16_t buf[6];
  int64_t len = -1;
  EXPECT_EQ(formatVia(j, buf, 6, &len, u"%d", 12345), 0u);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::u16string(buf), u"12345");
  // Six units hold five characters and the terminator. The sixth digit is dropped, and the length
  // reports the five kept, not the six needed.
  EXPECT_EQ(formatVia(j, buf, 6, &len, u"%d", 123456), NLP_HOST_TRUNCATED);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::u16string(buf), u"12345");
  // Journal-line formatting (position 231) reached through the owner record.
  char16_t field[11];
  // The format length of 5 covers just %B10g, so the text after it is not read. The result
  // 0.666667 has eight characters, padded to ten, and the eleventh unit takes the terminator.
  EXPECT_EQ(lineFormatVia(j, u"%B10gIGNORED", 5, field, 11, &len, 2.0 / 3.0), 0u);
  EXPECT_EQ(std::u16string(field), u"  0.666667");
  EXPECT_EQ(len, 10);
  j->destroy(j);
}

TEST(HostJournal, FailureInjectionHitsTheKthCreation) {
  NlpHostServices* svc = hostServices();
  int64_t live = hostJournalLiveCount();
  // The count starts here and the failure strikes once: the second creation returns null and the
  // third works again without a reset.
  hostJournalFailAfter(2);
  NlpHostJournal* a = svc->createJournal(svc, nullptr, 0, "a");
  NlpHostJournal* b = svc->createJournal(svc, nullptr, 0, "b");
  NlpHostJournal* c = svc->createJournal(svc, nullptr, 0, "c");
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  a->destroy(a);
  c->destroy(c);
  // Comparing with the count taken at the start also shows that the failed creation left no
  // journal counted as live.
  EXPECT_EQ(hostJournalLiveCount(), live);
}

TEST(HostMessages, CatalogueIsSortedAndUnknownIdsAreNotFound) {
  ASSERT_GT(hostMessageCount(), 0);
  // The comparison is strict, so a duplicate id fails as well as one out of order.
  for (int64_t i = 1; i < hostMessageCount(); ++i)
    EXPECT_LT(hostMessageIdAt(i - 1), hostMessageIdAt(i)) << "position " << i;
  EXPECT_EQ(hostMessageFormat(0x1), nullptr);
  NlpHostJournal* j = hostJournalCreate("t", hostServices(), nullptr);
  char16_t buf[8];
  // The length starts nonzero so that the 0 expected below must have been written by the call.
  int64_t len = 7;
  va_list* none = nullptr;
  (void)none;
  auto text = [&](int64_t id, ...) {
    va_list ap;
    va_start(ap, id);
    NlpHostStatus st = j->messageText(j, id, buf, 8, &len, ap);
    va_end(ap);
    return st;
  };
  // Asking for the text of an unknown id fails with a status and an empty length, whereas
  // recording such an id through message succeeds and stores its number.
  EXPECT_EQ(text(0x803fc212 + 99), HOST_STATUS_NO_MESSAGE);
  EXPECT_EQ(len, 0);
  j->destroy(j);
}

}  // namespace

namespace {

std::string renderMessage(int64_t id, ...) {
  va_list ap;
  va_start(ap, id);
  std::u16string out;
  // This renders into a string without a journal and falls back to a text with the id when the
  // catalogue has none.
  hostMessageRenderOrId(id, ap, out);
  va_end(ap);
  return hostUtf16ToUtf8(out);
}

TEST(HostMessages, RowsAndNotesRenderTheirArguments) {
  // A multistart row with a result, and one without (dots for its numbers).
  EXPECT_EQ(renderMessage(0x937fcbf1, 3, '*', 1.5, 2.25, 1e-7, 0.0, 12, "Optimal"),
            "    3 *            1.5           2.25          1e-07         0     12  Optimal");
  // This id takes characters where the row above takes doubles, and its dots are right-aligned to
  // the same column edges.
  EXPECT_EQ(renderMessage(0x937fcbf3, 4, ' ', '.', '.', '.', '.', 0, "Failed"),
            "    4                .              .              .         .      0  Failed");
  // An interior-point iteration row with a missing infeasibility.
  EXPECT_EQ(renderMessage(0x937fc99a, 7, -2.5, missingValue(), 3e-9),
            "    7                  -2.5                .            3e-09");
  // The random-number library's option message with UTF-16 texts and 64-bit limits.
  std::u16string value = u"7.5", name = u"OSENV.QEX_RNG_ERROR_LIMIT";
  // Each text goes in as a length followed by a pointer. The casts matter because size() would
  // otherwise put a size_t into the variadic list, and 1LL is needed because shifting an int by 53
  // is undefined.
  std::string s = renderMessage(0x8c7fe8c8, static_cast<int>(value.size()), value.c_str(),
                                static_cast<int>(name.size()), name.c_str(),
                                -(1LL << 53), 1LL << 53);
  EXPECT_EQ(s, "The value '7.5' of the option OSENV.QEX_RNG_ERROR_LIMIT is not an integer from "
               "-9007199254740992 to 9007199254740992; the limit 100 is used.");
  EXPECT_EQ(renderMessage(0x937fcc23, 25), "Number of starting points sampled: 25.");
  // Without a catalogue text the types of the arguments are unknown, so they are left out of the
  // output.
  EXPECT_EQ(renderMessage(0x937fffff, 1, 2), "Message 0x937fffff (no catalogue text; arguments not shown).");
}

}  // namespace
