// rngWStr.cpp - UTF-16 helpers of the random-number library: narrow-to-wide
// conversion through the host, upper-casing (built-in table or the host's
// case map), case-insensitive comparison and right-trimming.
//
// The built-in table holds Unicode's simple upper-case mappings for the
// pages listed in rngUpperTable.inc; every other unit maps to itself.
#include <cstdint>

#include "nlp_host.h"
#include "rng/rngOptions.h"

namespace {
#include "rng/rngUpperTable.inc"
}  // namespace

char16_t rngUpperBuiltin(char16_t c) {
  int16_t off = kUpperPage[c >> 7];
  if (off < 0) return c;
  int8_t d = kUpperDelta[off + (c & 127)];
  if (d != -128) return static_cast<char16_t>(c + d);
  // The exception pairs end with a zero pair.
  for (int i = 0; kUpperExceptions[i][0] != 0; ++i)
    if (kUpperExceptions[i][0] == c) return kUpperExceptions[i][1];
  return c;
}

void rngWStrUpperInPlace(char16_t* text, int32_t length) {
  NlpHostCaseMap* cm = nlpHostServices ? nlpHostServices->caseMap : nullptr;
  for (int32_t i = 0; i < length; ++i) {
    char16_t c = text[i];
    text[i] = (c > 127 && cm && cm->map) ? cm->map(cm, c, 1) : rngUpperBuiltin(c);
  }
}

bool rngWStrEqualNoCase(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) {
  if (la != lb) return false;
  for (int32_t i = 0; i < la; ++i)
    if (rngUpperBuiltin(a[i]) != rngUpperBuiltin(b[i])) return false;
  return true;
}

int32_t rngWStrLenTrim(const char16_t* text, int32_t length) {
  while (length > 0 && text[length - 1] == u' ') --length;
  return length;
}

int32_t rngTextToWide(const char* text, int32_t length, char16_t* wide) {
  if (length <= 0) return 0;
  NlpHostConverter* cv =
      (nlpHostServices && nlpHostServices->textConv) ? nlpHostServices->textConv->converter : nullptr;
  if (!cv || !cv->convert) {
    // No host conversion: the text is taken as Latin-1.
    for (int32_t i = 0; i < length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    return length;
  }
  int64_t outBytes = 0;
  NlpHostStatus st = cv->convert(cv, text, length, wide, 2 * static_cast<int64_t>(length), &outBytes, 0);
  if (st != 0 && st != NLP_HOST_TRUNCATED) {
    rngMessage(4, st);
    return 0;
  }
  int64_t n = outBytes / 2;
  return static_cast<int32_t>(n < length ? n : length);
}
