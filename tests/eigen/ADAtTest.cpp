// Blocked A*D*A' product against an explicit dgemm, on one task, on threads
// of the host's services table, and inline without a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpDenseADAt.h"
#include "eigen_lapack.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "nlp_blas.h"
#include "nlp_host.h"

using eigtest::randomVec;

namespace {

// Installs the host's services table for the lifetime of the object.
class WithHost {
 public:
  WithHost() : saved_(nlpHostServices) { nlpHostServices = hostServices(); }
  ~WithHost() { nlpHostServices = saved_; }

 private:
  NlpHostServices* saved_;
};

struct Product {
  int32_t n, k, noD;
  double beta;
};


// Runs the product with `threads` and checks the lower triangle against
// dgemm and the strict upper triangle against its sentinel.
void checkProduct(const Product& p, int32_t threads) {
  NlpHostPool* pool = hostPoolCreate("adat test pool");
  int32_t status = -1;
  NlpLDLControl* control = nlpLDLCreate(pool, nullptr, &status);
  ASSERT_NE(control, nullptr);
  control->threads = threads;
  const int32_t lda = p.n + 3, ldc = p.n + 1;
  std::vector<double> A = randomVec(static_cast<size_t>(lda) * std::max(p.k, 1), p.n + p.k);
  std::vector<double> D = randomVec(std::max(p.k, 1), 9);
  for (double& x : D) x = std::fabs(x) + 0.1;
  std::vector<double> C(static_cast<size_t>(ldc) * p.n, 0.0);
  for (int32_t j = 0; j < p.n; ++j)
    for (int32_t i = 0; i < ldc; ++i) C[i + static_cast<size_t>(j) * ldc] = i >= j ? 0.25 * (i - j) : -99.0;
  std::vector<double> ref = C;
  // Reference: AD = A diag(D) (or A), ref := AD A' + beta ref over the full square.
  std::vector<double> AD(static_cast<size_t>(p.n) * std::max(p.k, 1));
  for (int32_t j = 0; j < p.k; ++j)
    for (int32_t i = 0; i < p.n; ++i)
      AD[i + static_cast<size_t>(j) * p.n] = A[i + static_cast<size_t>(j) * lda] * (p.noD == 1 ? 1.0 : D[j]);
  std::vector<double> full(static_cast<size_t>(p.n) * p.n);
  nlpBlasDgemm('N', 'T', p.n, p.n, p.k, 1.0, AD.data(), p.n, A.data(), lda, 0.0, full.data(), p.n);
  ASSERT_EQ(nlpDenseADAt(p.n, p.k, A.data(), lda, p.noD, D.data(), p.beta, C.data(), ldc, control), 0);
  double err = 0.0;
  int64_t upperWritten = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    for (int32_t i = 0; i < j; ++i) upperWritten += C[i + static_cast<size_t>(j) * ldc] != -99.0;
    for (int32_t i = j; i < p.n; ++i) {
      const double want = full[i + static_cast<size_t>(j) * p.n] + p.beta * ref[i + static_cast<size_t>(j) * ldc];
      err = std::max(err, std::fabs(C[i + static_cast<size_t>(j) * ldc] - want));
    }
  }
  EXPECT_EQ(upperWritten, 0);
  EXPECT_LE(err, 1e-12 * (1.0 + p.k));
  nlpLDLFree(&control);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);  // every buffer returned
  pool->destroy(pool);
}

}  // namespace

TEST(DenseADAt, OneTaskBothModesAgainstDgemm) {
  const Product cases[] = {
      {10, 50, 0, 0.0},     // K-split: one row block, one k-block of 50
      {300, 400, 0, 0.0},   // K-split: k-blocks of 192, 192 and 16
      {300, 400, 1, 1.0},   // no weights, beta 1
      {2000, 100, 0, 0.0},  // row-split: row blocks of 968, 968 and 64
      {45, 30, 0, 0.5},     // beta neither 0 nor 1 on diagonal blocks
      {7, 0, 0, 0.5},       // k = 0: C := beta C
  };
  for (const Product& p : cases) {
    SCOPED_TRACE(testing::Message() << p.n << "x" << p.k << " noD=" << p.noD);
    checkProduct(p, 1);
  }
}

TEST(DenseADAt, HostThreadsInBothModes) {
  WithHost host;
  const Product cases[] = {
      {300, 2000, 0, 0.5},  // K-split over 4 tasks with partial buffers
      {600, 100, 0, 0.0},   // row-split: 6 block pairs dealt to 4 tasks
      {600, 100, 1, 2.0},
  };
  for (const Product& p : cases) {
    SCOPED_TRACE(testing::Message() << p.n << "x" << p.k);
    checkProduct(p, 4);
  }
}

TEST(DenseADAt, WithoutServicesTableTasksRunInline) {
  NlpHostServices* saved = nlpHostServices;
  nlpHostServices = nullptr;
  checkProduct({300, 2000, 0, 0.5}, 4);
  checkProduct({600, 100, 0, 0.0}, 4);
  nlpHostServices = saved;
}

namespace {
int32_t hookCalls = 0;
int32_t hookAnswer = 0;
int32_t productHook(int64_t n, int64_t, const double*, int64_t, int64_t, const double*, double,
                    double* C, int64_t, void* data) {
  ++hookCalls;
  EXPECT_EQ(data, &hookCalls);
  if (hookAnswer == 0) C[n - 1] = 42.0;
  return hookAnswer;
}
}  // namespace

TEST(DenseADAt, ExternalProductAndAllocationFailure) {
  NlpHostPool* pool = hostPoolCreate("adat hook pool");
  int32_t status = -1;
  NlpLDLControl* control = nlpLDLCreate(pool, nullptr, &status);
  ASSERT_NE(control, nullptr);
  control->useHook = 1;
  control->hookData = &hookCalls;
  control->hook = reinterpret_cast<NlpLDLProductHook>(reinterpret_cast<void (*)()>(&productHook));
  const int32_t n = 4, k = 3;
  std::vector<double> A(n * k, 1.0), D(k, 2.0), C(n * n, 0.0);
  hookAnswer = 0;
  ASSERT_EQ(nlpDenseADAt(n, k, A.data(), n, 0, D.data(), 0.0, C.data(), n, control), 0);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(C[n - 1], 42.0);  // the hook's result stands
  EXPECT_EQ(C[0], 0.0);
  hookAnswer = 1;  // declined: the product is computed here
  ASSERT_EQ(nlpDenseADAt(n, k, A.data(), n, 0, D.data(), 0.0, C.data(), n, control), 0);
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(C[0], 6.0);
  control->useHook = 0;
  hostPoolFailAfter(1);  // the first buffer cannot be had
  EXPECT_EQ(nlpDenseADAt(n, k, A.data(), n, 0, D.data(), 0.0, C.data(), n, control), 1);
  hostPoolFailAfter(0);
  nlpLDLFree(&control);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
  pool->destroy(pool);
}
