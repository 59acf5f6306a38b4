// HostSystem.cpp - system service, system object, case map and text
// conversion (see HostSystem.h).
#include "host/HostSystem.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <string>
#include <thread>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "host/HostFormat.h"
#include "host/HostStatus.h"
#include "host/HostTask.h"

namespace {

// Reads the realtime clock, which can be stepped, so a difference between two readings shifts with
// any clock adjustment made in between.
double wallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Taken once during static initialisation, so the start time does not depend on when a service is
// first called.
const double hostStartSeconds = wallSeconds();

// -1 asks the processor, 0 and 1 force the answer; atomic because the switch may change while
// another thread queries the service.
std::atomic<int> rdrandMode{-1};

bool machineHasRdrand() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // CPUID leaf 1 reports RDRAND in bit 30 of ECX; a processor without that leaf counts as having
  // none.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & (1u << 30)) != 0;
#else
  return false;
#endif
}

// The processor-feature records, without and with RDRAND: 128 bytes each,
// byte 119 bit 6 = RDRAND.
struct FeatureRecords {
  unsigned char rec[2][128] = {};
  // Byte 119 is the top byte of little-endian 32-bit word 29 (4 * 29 + 3), so 0x40 there sets bit
  // 30 of that word.
  FeatureRecords() { rec[1][119] = 0x40; }
};
const FeatureRecords featureRecords;

// Hands out a pointer to shared static storage. The cast only fits the untyped slot: the records
// are const and must not be written through it.
void* featureRecordFor(bool rdrand) {
  return const_cast<unsigned char*>(featureRecords.rec[rdrand ? 1 : 0]);
}

void readTimer(uint32_t* out2) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t t = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  // For example, 5 s is 5000000000 ns, which gives low word 705032704 and high word 1.
  out2[0] = static_cast<uint32_t>(t);
  out2[1] = static_cast<uint32_t>(t >> 32);
}

void tracebackWalk(NlpHostServices*, void* area, NlpHostTracebackLineFn fn, void* data) {
  hostTracebackWalk(area, fn, data);
}

// Upper case of one UTF-16 unit through the C.UTF-8 locale; surrogates and
// units without a single-unit upper case map to themselves.
char16_t caseMapUpper(NlpHostCaseMap*, char16_t ch, int64_t) {
  // Created once and kept for the process, so the mapping ignores the global locale unless
  // creation fails and towupper takes over.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (ch >= 0xd800 && ch <= 0xdfff) return ch;
  wint_t up = loc ? towupper_l(static_cast<wint_t>(ch), loc) : std::towupper(ch);
  return up <= 0xffff ? static_cast<char16_t>(up) : ch;
}

// Narrow (UTF-8) to UTF-16: `length` bytes (negative: up to the zero byte),
// at most `capacity` bytes written; 0x803fc0c9 when the text was cut.
NlpHostStatus convertText(NlpHostConverter*, const char* src, int64_t length, char16_t* target,
                          int64_t capacity, int64_t* outBytes, int64_t) {
  // A null source passes only with length 0; a negative length would otherwise reach strlen with
  // null.
  if (!src && length != 0) return HOST_STATUS_BAD_ARGUMENT;
  size_t n = length < 0 ? std::strlen(src) : static_cast<size_t>(length);
  std::u16string w = src ? hostUtf8ToUtf16(src, n) : std::u16string();
  int64_t bytes = static_cast<int64_t>(w.size() * 2);
  // Rounds down to whole UTF-16 units: with capacity 7, "abcd" (8 bytes) yields 6 bytes and the
  // truncated status. No terminator is added.
  int64_t cap = capacity < 0 ? 0 : (capacity / 2) * 2;
  int64_t k = bytes < cap ? bytes : cap;
  if (k > 0) std::memcpy(target, w.data(), static_cast<size_t>(k));
  if (outBytes) *outBytes = k;
  return k < bytes ? NlpHostStatus{NLP_HOST_TRUNCATED} : NlpHostStatus{0};
}

}  // namespace

// The buffer's size is not passed in, so the caller must supply room for the requested record.
NlpHostStatus hostSystemService(int32_t code, void* buffer, uint32_t flags) {
  if (!buffer) return HOST_STATUS_BAD_ARGUMENT;
  if (code == 8 && flags == 0x10000000u) {
    int64_t* w = static_cast<int64_t*>(buffer);
    std::memset(w, 0, 25 * sizeof(int64_t));
    w[0] = 25;
    w[1] = std::thread::hardware_concurrency();
    w[2] = sysconf(_SC_PAGESIZE);
    w[5] = getpid();
    w[6] = static_cast<int64_t>(hostStartSeconds * 1e6);
    return 0;
  }
  if (code == 16 && flags == 0x10800000u) {
    double* d = static_cast<double*>(buffer);
    d[0] = wallSeconds();
    d[1] = hostStartSeconds;
    return 0;
  }
  if (code == 16 && flags == 0x10200000u) {
    int mode = rdrandMode.load();
    bool rdrand = mode < 0 ? machineHasRdrand() : mode == 1;
    // Writes only pointer slot 43, so the buffer must span at least 44 pointers.
    static_cast<void**>(buffer)[43] = featureRecordFor(rdrand);
    return 0;
  }
  if (code == 33 && flags == 0x10000000u) {
    *static_cast<int32_t*>(buffer) = hostTaskTakeRecovered();
    return 0;
  }
  return HOST_STATUS_UNSUPPORTED;
}

NlpHostSystem* hostSystemObject() {
  // Zeroing first leaves every unset slot null; the static lives on because sys keeps its address.
  static NlpHostSystemOps ops = [] {
    NlpHostSystemOps o;
    std::memset(&o, 0, sizeof o);
    o.tracebackWalk = tracebackWalk;
    o.readTimer = readTimer;
    o.frequency = 1000000000ull;
    return o;
  }();
  static NlpHostSystem sys = [] {
    NlpHostSystem s;
    std::memset(&s, 0, sizeof s);
    s.ops = &ops;
    return s;
  }();
  return &sys;
}

NlpHostCaseMap* hostCaseMap() {
  static NlpHostCaseMap cm = [] {
    NlpHostCaseMap c;
    std::memset(&c, 0, sizeof c);
    c.map = caseMapUpper;
    return c;
  }();
  return &cm;
}

NlpHostTextConv* hostTextConv() {
  static NlpHostConverter conv = [] {
    NlpHostConverter c;
    std::memset(&c, 0, sizeof c);
    c.convert = convertText;
    return c;
  }();
  static NlpHostTextConv tc = [] {
    NlpHostTextConv t;
    std::memset(&t, 0, sizeof t);
    t.converter = &conv;
    return t;
  }();
  return &tc;
}

// Normalises the mode, since the service tests for exactly 1: 5 is stored as 1, -3 as -1.
void hostCpuSetRdrand(int mode) { rdrandMode.store(mode < 0 ? -1 : (mode ? 1 : 0)); }
