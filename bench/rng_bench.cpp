// rng_bench - throughput of the random-number library: uniform doubles per
// second on one thread for every method (through the stream's Uniform
// variate, as its users draw), beside std::mt19937_64 with
// std::uniform_real_distribution.
//
// Usage: rng_bench [draws per method, default 20000000]
// The host is a minimal services table that only describes the processor
// (so RDRAND can be selected where the processor has it).
#include <cpuid.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "nlp_host.h"
#include "rng/RngStream.h"

namespace {

NlpHostCpuFeatures gFeatures;

NlpHostStatus benchSystemService(int32_t code, void* buffer, uint32_t flags) {
  if (code != 16 || flags != NLP_CPU_FLAGS) return NLP_HOST_NO_TASK;
  auto* rec = static_cast<NlpHostCpuRecord*>(buffer);
  std::memset(rec, 0, sizeof *rec);
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  gFeatures.status = 0;
  gFeatures.leaf1Ecx = c;
  rec->features = &gFeatures;
  return 0;
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long long n = argc > 1 ? std::atoll(argv[1]) : 20000000LL;
  static NlpHostServices svc;
  svc.systemService = benchSystemService;
  nlpHostServices = &svc;

  const char* methods[] = {"XOR64",  "XOR128", "XOR1024", "XOR4096", "XORGENS", "FRY2X64", "FRY2X32",
                           "RDRAND", "SUBKEY32", "SUBKEY64", "PELMO", "PCG64I", "PCG32I", "MH3",
                           "MT64",   "MT1998", "MT32",    "MTHYBRID", "FRY4X64"};
  std::printf("%-22s %12s %14s %12s\n", "method", "draws", "Mdraws/s", "checksum");
  for (const char* kw : methods) {
    static RngStream s;
    std::memset(&s, 0, sizeof s);
    s.request = kw;
    s.requestedSeed = 12345.0;
    rngStreamOpen(&s);
    // RDRAND is slow; it gets a tenth of the draws.
    const long long draws = std::strcmp(s.methodTable.keyword, "RDRAND") == 0 ? n / 10 : n;
    double sum = 0.0;
    auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < draws; ++i) sum += s.variates.uniform(&s);
    const double t = seconds(t0);
    char name[40];
    std::snprintf(name, sizeof name, "%s%s", s.methodTable.keyword,
                  std::strcmp(s.methodTable.keyword, kw) != 0 ? " (fallback)" : "");
    std::printf("%-22s %12lld %14.1f %12.4f\n", name, draws, draws / t / 1e6, sum / draws);
  }
  std::mt19937_64 ref(12345u);
  std::uniform_real_distribution<double> dist(0.0, 1.0);
  double sum = 0.0;
  auto t0 = std::chrono::steady_clock::now();
  for (long long i = 0; i < n; ++i) sum += dist(ref);
  const double t = seconds(t0);
  std::printf("%-22s %12lld %14.1f %12.4f\n", "std::mt19937_64", n, n / t / 1e6, sum / n);
  return 0;
}
