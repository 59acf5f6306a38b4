// rngOptions.cpp - host options and the message gate of the random-number
// library.
//
// The option helpers zvnrtget, zvnrdget, zvnrlimit and zvnrlook read (and
// for budgets write back) host options through the name/value services of
// the host services table; option names are narrow text, values typed
// (double, 64-bit integer, UTF-16 text).  When the option
// "OSENV.QEX_ZVNR_DEBUG" exists every helper call is traced at level 1.
//
// rngMessage is the gate every library message passes: severity override
// ("OSENV.QEX_RNG_SEVERITY"), shown-level threshold ("OSENV.QEX_RNG_MESSAGES")
// and the budgets "OSENV.QEX_RNG_ERROR_LIMIT" / "OSENV.QEX_RNG_NOTE_LIMIT".
// The gate's own option helpers issue messages through the gate; they store
// or reset the option before they do, so the nested call reads a settled
// value, and a per-thread depth limit drops messages nested deeper than any
// settled path reaches (a host store that keeps failing).
//
// In the wide formats %s and %S take UTF-16 text (%.*S with a length first),
// %hs narrow text; option names are widened for them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nlp_host.h"
#include "rng/rngHost.h"
#include "rng/rngOptions.h"

namespace {

const char kDebugOption[] = "OSENV.QEX_ZVNR_DEBUG";
const int32_t kNameCap = 128;
const int32_t kLookCap = 99;
const int kGateDepthLimit = 3;
thread_local int gateDepth = 0;

// An option name with its measured length and its UTF-16 copy for formats.
struct RngOptName {
  const char* name;
  int32_t length;
  char16_t wide[kNameCap];
  RngOptName(const char* n, int32_t len) : name(n), length(len) {
    if (length <= 0) length = static_cast<int32_t>(std::strlen(n));
    int32_t k = length < kNameCap ? length : kNameCap;
    for (int32_t i = 0; i < k; ++i) wide[i] = static_cast<unsigned char>(n[i]);
  }
  int32_t wideLength() const { return length < kNameCap ? length : kNameCap; }
};

bool rngTracing() {
  return nlpHostServices && nlpHostServices->optionExists &&
         nlpHostServices->optionExists(nlpHostServices, kDebugOption,
                                       static_cast<int64_t>(sizeof kDebugOption - 1)) != 0;
}

bool rngStoreReady() {
  return nlpHostServices && nlpHostServices->zvNameValueGet && nlpHostServices->zvNameValueSet;
}

// A failure of the host store other than name not found: print the line and
// issue the host status as a message of severity 4.
void rngStoreFailed(const char16_t* service, const RngOptName& n, const char* helper,
                    NlpHostStatus st) {
  rngPrint(4, u"%s failed for %.*S in %hs", service, n.wideLength(), n.wide, helper);
  rngMessage(4, st);
}

bool rngIsTypeMismatch(NlpHostStatus st) {
  return st == NLP_HOST_NO_TASK || st == NLP_HOST_TYPE_MISMATCH;
}

// Reads a text option into buf (cap units, terminator included); returns the
// length in units, 0 when absent; *status gets the host's status.
int32_t rngReadText(const RngOptName& n, char16_t* buf, int32_t cap, NlpHostStatus* status) {
  buf[0] = 0;
  *status = NLP_HOST_NAME_NOT_FOUND;
  if (!rngStoreReady() || cap < 1) return 0;
  int64_t bytes = 2 * static_cast<int64_t>(cap - 1);
  NlpHostStatus st = nlpHostServices->zvNameValueGet(nlpHostServices, n.name, n.length,
                                                   NLP_NV_WTEXT, buf, &bytes);
  *status = st;
  if (st != 0 && st != NLP_HOST_TRUNCATED) {
    buf[0] = 0;
    return 0;
  }
  *status = 0;
  int64_t units = bytes / 2;
  if (units < 0) units = 0;
  if (units > cap - 1) units = cap - 1;
  buf[units] = 0;
  return static_cast<int32_t>(units);
}

NlpHostStatus rngWriteText(const RngOptName& n, const char16_t* text, int32_t length) {
  return nlpHostServices->zvNameValueSet(nlpHostServices, n.name, n.length, 1, NLP_NV_WTEXT, text,
                                       2 * static_cast<int64_t>(length), 0, 0);
}

// Parses a budget text: blanks, optional sign, digits, optionally "." and
// zeros, blanks.  A positive value above 2^53 is taken as 2^53.
bool rngParseBudget(const char16_t* t, int32_t len, int64_t* out) {
  const int64_t two53 = int64_t(1) << 53;
  int32_t i = 0;
  while (i < len && t[i] == u' ') ++i;
  bool neg = false;
  if (i < len && (t[i] == u'+' || t[i] == u'-')) neg = t[i++] == u'-';
  int32_t digits = 0;
  int64_t v = 0;
  bool big = false;
  for (; i < len && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
    if (v > two53) big = true;
    else v = v * 10 + (t[i] - u'0');
  }
  if (digits == 0) return false;
  if (i < len && t[i] == u'.') {
    for (++i; i < len && t[i] == u'0'; ++i) {
    }
  }
  while (i < len && t[i] == u' ') ++i;
  if (i != len) return false;
  if (big || v > two53) {
    if (neg) return false;
    v = two53;
  }
  *out = neg ? -v : v;
  return true;
}

}  // namespace

int32_t zvnrtget(const char* name, int32_t nameLength, char16_t* buffer, int32_t capacity) {
  if (!name || !buffer || capacity < 1) return 0;
  RngOptName n(name, nameLength);
  NlpHostStatus st;
  int32_t len = rngReadText(n, buffer, capacity, &st);
  if (st != 0 && st != NLP_HOST_NAME_NOT_FOUND) rngStoreFailed(u"zvNameValueGet", n, "zvnrtget", st);
  if (rngTracing()) rngPrint(1, u"%hs(%.*S)='%s'", "zvnrtget", n.wideLength(), n.wide, buffer);
  return len;
}

double zvnrdget(const char* name, int32_t nameLength, double dflt) {
  if (!name) return dflt;
  RngOptName n(name, nameLength);
  double v = dflt;
  if (rngStoreReady()) {
    double got = 0.0;
    int64_t bytes = sizeof got;
    NlpHostStatus st =
        nlpHostServices->zvNameValueGet(nlpHostServices, n.name, n.length, NLP_NV_DOUBLE, &got, &bytes);
    if (st == 0) v = got;
    else if (st != NLP_HOST_NAME_NOT_FOUND) rngStoreFailed(u"zvNameValueGet", n, "zvnrdget", st);
  }
  if (rngTracing()) rngPrint(1, u"%hs(%.*S)=%20g", "zvnrdget", n.wideLength(), n.wide, v);
  return v;
}

int64_t zvnrlimit(const char* name, int32_t nameLength, int64_t dflt) {
  if (!name) return dflt;
  RngOptName n(name, nameLength);
  if (!rngStoreReady()) return dflt;
  const bool trace = rngTracing();
  const int64_t two53 = int64_t(1) << 53;
  int64_t budget = dflt;
  bool invalidText = false;
  char16_t text[kLookCap + 1];
  int32_t textLen = 0;
  const bool exists = nlpHostServices->optionExists &&
                      nlpHostServices->optionExists(nlpHostServices, n.name, n.length) != 0;
  if (exists) {
    int64_t value = 100;
    int64_t got = 0;
    int64_t bytes = sizeof got;
    NlpHostStatus st =
        nlpHostServices->zvNameValueGet(nlpHostServices, n.name, n.length, NLP_NV_INT64, &got, &bytes);
    if (st == 0) {
      value = got;
    } else if (rngIsTypeMismatch(st)) {
      NlpHostStatus tst;
      textLen = rngReadText(n, text, kLookCap + 1, &tst);
      if (tst != 0 || !rngParseBudget(text, textLen, &value)) {
        value = 100;
        invalidText = tst == 0;
        if (trace)
          rngPrint(4,
                   u"zvNameValueGet failed for %.*S in %hs. The existing value may not be a ZVChar "
                   u"string or QEXLONG.",
                   n.wideLength(), n.wide, "zvnrlimit");
      }
    } else {
      rngStoreFailed(u"zvNameValueGet", n, "zvnrlget", st);
    }
    if (trace) rngPrint(1, u"%hs(%.*S)=%lli", "zvnrlimit", n.wideLength(), n.wide, value);
    budget = value < 0 ? -1 : value - 1;
  }
  // Store the budget before any message: the gate reads this option again.
  NlpHostStatus st = nlpHostServices->zvNameValueSet(nlpHostServices, n.name, n.length, 1,
                                                   NLP_NV_INT64, &budget, sizeof budget, 0, 0);
  if (rngIsTypeMismatch(st)) {
    char narrow[32];
    int k = std::snprintf(narrow, sizeof narrow, "%lli", static_cast<long long>(budget));
    char16_t wide[32];
    for (int i = 0; i < k; ++i) wide[i] = static_cast<unsigned char>(narrow[i]);
    wide[k] = 0;
    st = rngWriteText(n, wide, k);
    if (trace) rngPrint(1, u"%hs(%.*S)='%.*S'", "zvnrlimit", n.wideLength(), n.wide, k, wide);
    if (st != 0) rngStoreFailed(u"zvNameValueSet", n, "zvnrtset", st);
  } else {
    if (trace) rngPrint(1, u"%hs(%.*S)=%lli", "zvnrlimit", n.wideLength(), n.wide, budget);
    if (st != 0) rngStoreFailed(u"zvNameValueSet", n, "zvnrlset", st);
  }
  if (invalidText)
    rngMessage(4, RNG_MSG_BAD_NUMBER, textLen, text, n.wideLength(), n.wide, -two53, two53);
  if (exists && budget == 0) rngMessage(2, RNG_MSG_BUDGET_SPENT, n.wideLength(), n.wide);
  if (trace) rngPrint(1, u"%hs(%.*S)=%lli", "zvnrlimit", n.wideLength(), n.wide, budget);
  return budget;
}

int32_t zvnrlook(const char* name, int32_t nameLength, int32_t dflt, ...) {
  if (!name) return dflt;
  RngOptName n(name, nameLength);
  char16_t value[kLookCap];
  int32_t len = rngWStrLenTrim(value, zvnrtget(n.name, n.length, value, kLookCap));
  if (len == 0) return dflt;
  rngWStrUpperInPlace(value, len);
  const bool trace = rngTracing();
  va_list ap;
  va_start(ap, dflt);
  int32_t result = dflt;
  bool found = false;
  // Keywords before the current one did not match.
  for (;;) {
    const char16_t* kw = va_arg(ap, const char16_t*);
    if (!kw) break;
    int32_t kv = va_arg(ap, int32_t);
    int32_t kl = 0;
    while (kw[kl]) ++kl;
    bool eq = kl == len && std::memcmp(kw, value, 2 * static_cast<size_t>(len)) == 0;
    if (trace)
      rngPrint(1, eq ? u"%hs(%.*S) '%.*S' == '%.*S' %i" : u"%hs(%.*S) '%.*S' != '%.*S' %i",
               "zvnrlook", n.wideLength(), n.wide, len, value, kl, kw, kv);
    if (eq) {
      result = kv;
      found = true;
      break;
    }
  }
  va_end(ap);
  if (!found) {
    // Empty the option before the message: the gate reads it again.
    if (rngStoreReady()) {
      NlpHostStatus st = rngWriteText(n, u"", 0);
      if (st != 0) rngStoreFailed(u"zvNameValueSet", n, "zvnrtset", st);
    }
    rngMessage(4, RNG_MSG_BAD_KEYWORD, len, value, n.wideLength(), n.wide);
  }
  if (trace) rngPrint(1, u"%hs(%.*S)=%i '%.*S'", "zvnrlook", n.wideLength(), n.wide, result, len, value);
  return result;
}

#define RNG_SEVERITY_WORDS                                                                  \
  u"ERROR", 4, u"ERRORS", 4, u"WARN", 3, u"WARNING", 3, u"WARNINGS", 3, u"NOTE", 2, u"NOTES", 2, \
      u"YES", 2, u"INFO", 1, u"ALL", 0

int32_t rngMessage(int32_t severity, uint32_t id, ...) {
  NlpHostJournal* jnl = rngJournal();
  if (!jnl || !jnl->message) return 0;
  if (gateDepth >= kGateDepthLimit) return 0;
  ++gateDepth;
  int32_t result = 0;
  if (severity < 2)
    severity = zvnrlook("OSENV.QEX_RNG_SEVERITY", 0, severity, RNG_SEVERITY_WORDS,
                        static_cast<const char16_t*>(nullptr));
  int32_t shown = zvnrlook("OSENV.QEX_RNG_MESSAGES", 0, 4, u"NO", 9, u"NONE", 9, RNG_SEVERITY_WORDS,
                           static_cast<const char16_t*>(nullptr));
  if (severity >= shown) {
    int64_t budget;
    if (severity > 2) {
      budget = zvnrlimit("OSENV.QEX_RNG_ERROR_LIMIT", 0, 100);
    } else {
      budget = zvnrlimit("OSENV.QEX_RNG_NOTE_LIMIT", 0, 100);
      severity = 2;
    }
    if (budget >= 0) {
      va_list ap;
      va_start(ap, id);
      NlpHostStatus st = jnl->message(jnl, severity, static_cast<int64_t>(id), ap);
      va_end(ap);
      if (st != 0) {
        nlpJournalMessage(jnl, 4, static_cast<int64_t>(st));
        result = static_cast<int32_t>(st);
      }
    }
  }
  --gateDepth;
  return result;
}
