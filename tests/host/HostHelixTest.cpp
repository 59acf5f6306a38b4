// The host's zvhelix vector provider: every operation against a plain loop for several
// thread counts and sizes (parts of uneven length, strides), the 2-norm of huge and tiny
// entries, and the instance's lifecycle.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/HostHelix.h"

namespace {

TEST(HostHelix, OperationsMatchPlainLoops) {
  for (int64_t threads : {1, 3, 4}) {
    for (int32_t n : {0, 1, 7, 16384 * 3 + 5, 200001}) {
      SCOPED_TRACE(threads * 1000000 + n);
      NlpHostStatus st = 1;
      NlpHelixInstance* h = hostHelixCreate(nullptr, NLP_HELIX_CODE, 0, &st);
      ASSERT_EQ(st, 0u);
      EXPECT_EQ(h->setParam(h, NLP_HELIX_THREADS, threads), 0u);
      ASSERT_EQ(h->start(h), 0u);
      std::vector<double> x(n), y(n), z(n);
      for (int32_t i = 0; i < n; ++i) {
        x[i] = std::sin(0.001 * i) + 0.5;
        y[i] = std::cos(0.002 * i);
      }
      const int32_t one = 1;
      double dot = 0.0, ss = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        dot += x[i] * y[i];
        ss += x[i] * x[i];
      }
      EXPECT_NEAR(h->dot(h, &n, x.data(), &one, y.data(), &one), dot, 1e-10 * (1 + n));
      EXPECT_NEAR(h->nrm2(h, &n, x.data(), &one), std::sqrt(ss), 1e-12 * (1 + std::sqrt(ss)));
      h->copy(h, &n, x.data(), &one, z.data(), &one);
      EXPECT_EQ(z, x);
      const double a = -0.75, two = 2.0;
      h->axpy(h, &n, &a, y.data(), &one, z.data(), &one);
      h->scale(h, &n, &two, z.data(), &one);
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(z[i], 2.0 * (x[i] + a * y[i])) << i;
      EXPECT_EQ(h->stop(h), 0u);
      h->release(&h);
      EXPECT_EQ(h, nullptr);
    }
  }
  EXPECT_EQ(hostHelixLiveCount(), 0);
}

TEST(HostHelix, StridesNormsAndBadCodes) {
  NlpHostStatus st = 0;
  EXPECT_EQ(hostHelixCreate(nullptr, 101, 0, &st), nullptr);
  EXPECT_EQ(st, NLP_HOST_NAME_NOT_FOUND);
  NlpHelixInstance* h = hostHelixCreate(nullptr, NLP_HELIX_CODE, 0, &st);
  h->setParam(h, NLP_HELIX_THREADS, 2);
  h->start(h);
  // Entries whose squares overflow or underflow still give the right norm.
  std::vector<double> big(40000, 1e200), tiny(40000, 1e-200);
  const int32_t n = 40000, one = 1, two = 2, half = 20000;
  EXPECT_NEAR(h->nrm2(h, &n, big.data(), &one) / (1e200 * 200.0), 1.0, 1e-12);
  EXPECT_NEAR(h->nrm2(h, &n, tiny.data(), &one) / (1e-200 * 200.0), 1.0, 1e-12);
  // Stride 2 over the first 20000 pairs.
  std::vector<double> x(40000), y(40000, 0.0);
  for (int32_t i = 0; i < n; ++i) x[i] = i;
  h->copy(h, &half, x.data(), &two, y.data(), &one);
  EXPECT_EQ(y[3], 6.0);
  EXPECT_EQ(y[20000], 0.0);
  EXPECT_DOUBLE_EQ(h->dot(h, &half, x.data(), &two, x.data(), &two),
                   [&] { double s = 0; for (int i = 0; i < 20000; ++i) s += 4.0 * i * i; return s; }());
  h->release(&h);  // release stops the workers itself
  EXPECT_EQ(hostHelixLiveCount(), 0);
}

}  // namespace
