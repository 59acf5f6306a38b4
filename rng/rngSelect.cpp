// rngSelect.cpp - method selection: a keyword (narrow or UTF-16, trimmed,
// case ignored) or the host option "OSENV.QEX_RNG_METHOD" names one of the
// nineteen methods or an alias; MTHYBRID is the default and the fallback.
#include <cstring>

#include "rng/RngMethod.h"
#include "rng/rngOptions.h"
#include "rng/rngSeed.h"

namespace {

// Turns a method keyword into a filled method table. The text is trimmed, widened and looked up in
// a list that pairs each keyword with a build function; when nothing is left after trimming, the
// host option supplies the keyword. Each path with a non-null table runs exactly one build
// function, so the status tells only whether the requested method had to be replaced.
struct RngMethodName {
  const char16_t* name;
  void (*build)(RngMethod*);
};

// Keywords and aliases in the library's order.
const RngMethodName kNames[] = {
    {u"XOR64", rngBuildXor64},         {u"XOR128", rngBuildXor128},
    {u"XOR1024", rngBuildXor1024},     {u"XOR4096", rngBuildXor4096},
    {u"XORGENS", rngBuildXorgens},     {u"FRY2X32", rngBuildFry2x32},
    {u"THREEFRY2X32", rngBuildFry2x32}, {u"FRY2X64", rngBuildFry2x64},
    {u"TF2", rngBuildFry2x64},         {u"THREEFRY2X64", rngBuildFry2x64},
    {u"FRY4X64", rngBuildFry4x64},     {u"TF", rngBuildFry4x64},
    {u"TF4", rngBuildFry4x64},         {u"THREEFRY", rngBuildFry4x64},
    {u"THREEFRY4X64", rngBuildFry4x64}, {u"RDRAND", rngBuildRdrand},
    {u"HARD", rngBuildRdrand},         {u"HARDWARE", rngBuildRdrand},
    {u"TRNG", rngBuildRdrand},         {u"SUBKEY32", rngBuildSubkey32},
    {u"SUBKEY64", rngBuildSubkey64},   {u"PELMO", rngBuildPelmo},
    {u"PCG64I", rngBuildPcg64i},       {u"PCG", rngBuildPcg64i},
    {u"PCG32I", rngBuildPcg32i},       {u"MH3", rngBuildMh3},
    {u"MT64", rngBuildMt64},           {u"MT", rngBuildMt64},
    {u"MT1998", rngBuildMt1998},       {u"MT32", rngBuildMt32},
    {u"MT2002", rngBuildMt32},         {u"MTHYBRID", rngBuildMtHybrid},
};

int32_t rngWLen(const char16_t* t) {
  int32_t n = 0;
  while (t[n]) ++n;
  return n;
}

}  // namespace

int32_t rngSelectMethod(const void* text, int64_t length, RngMethod* table, uint64_t flags) {
  if (!table) return 0;
  const bool wide = (flags & 0x1) != 0;
  const char16_t* wt = static_cast<const char16_t*>(text);
  const char* nt = static_cast<const char*>(text);
  int64_t len = 0;
  if (text) len = length >= 0 ? length : (wide ? rngWLen(wt) : static_cast<int64_t>(std::strlen(nt)));
  auto blank = [&](int64_t i) { return wide ? wt[i] == u' ' : nt[i] == ' '; };
  // Trailing, then leading blanks.
  while (len > 0 && blank(len - 1)) --len;
  int64_t first = 0;
  while (first < len && blank(first)) ++first;
  len -= first;
  // This check must precede the copy, since kw holds 15 units and the terminator.
  if (len > 15) {
    rngBuildMtHybrid(table);
    return static_cast<int32_t>(RNG_ST_BAD_KEYWORD);
  }
  char16_t kw[16];
  int32_t kl = 0;
  if (wide) {
    // Copying starts at the first nonblank: " pcg " has length 5, loses one blank at each end and
    // leaves first = 1, len = 3.
    for (int64_t i = 0; i < len; ++i) kw[i] = wt[first + i];
    kl = static_cast<int32_t>(len);
  } else {
    kl = rngTextToWide(nt + first, static_cast<int32_t>(len), kw);
  }
  kw[kl] = 0;
  std::memcpy(table->wideKeyword, kw, sizeof kw);
  if (kl == 0) {
    // The capacity includes the terminator, so an option value has at most 14 units and fits kw as
    // well.
    kl = zvnrtget("OSENV.QEX_RNG_METHOD", 0, table->wideKeyword, 15);
    if (kl == 0) {
      rngBuildMtHybrid(table);
      return 0;
    }
    std::memcpy(kw, table->wideKeyword, sizeof kw);
  }
  for (const RngMethodName& n : kNames) {
    if (!rngWStrEqualNoCase(kw, kl, n.name, rngWLen(n.name))) continue;
    // Comparing the build function rather than the name covers RDRAND, HARD, HARDWARE and TRNG
    // with one test, before the table is built for an instruction the processor lacks.
    if (n.build == rngBuildRdrand && !rngRdrandAvailable()) {
      rngBuildMtHybrid(table);
      return static_cast<int32_t>(RNG_ST_NO_RDRAND);
    }
    n.build(table);
    return 0;
  }
  // Reached when no name matched, whether the keyword came from the caller or from the option.
  rngBuildMtHybrid(table);
  return static_cast<int32_t>(RNG_ST_BAD_KEYWORD);
}
