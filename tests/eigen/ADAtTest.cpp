// Blocked A*D*A' product against an explicit dgemm, on one task, on threads
// of the host's services table, and inline without a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "eigen/nlpDenseADAt.h"
#include "eigen/EigenFixture.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "core/nlp_blas.h"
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

TEST(DenseADAt, InvalidArgumentsAreRefusedUntouched) {
  NlpHostPool* pool = hostPoolCreate("adat argument pool");
  int32_t status = -1;
  NlpLDLControl* control = nlpLDLCreate(pool, nullptr, &status);
  ASSERT_NE(control, nullptr);
  const int32_t n = 5, k = 4;
  std::vector<double> A(n * k, 1.0), D(k, 2.0), C(n * n, 3.0);
  struct Case {
    const char* what;
    int32_t k, lda, noD, ldc;
    const double *A, *D;
    double* C;
    const NlpLDLControl* control;
  };
  const Case cases[] = {
      {"k < 0", -1, n, 0, n, A.data(), D.data(), C.data(), control},
      {"lda < n", k, n - 1, 0, n, A.data(), D.data(), C.data(), control},
      {"ldc < n", k, n, 0, n - 1, A.data(), D.data(), C.data(), control},
      {"null A", k, n, 0, n, nullptr, D.data(), C.data(), control},
      {"null D with weights", k, n, 0, n, A.data(), nullptr, C.data(), control},
      {"null C", k, n, 0, n, A.data(), D.data(), nullptr, control},
      {"null control", k, n, 0, n, A.data(), D.data(), C.data(), nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nlpDenseADAt(n, c.k, c.A, c.lda, c.noD, c.D, 0.0, c.C, c.ldc, c.control), -1) << c.what;
    EXPECT_EQ(std::count(C.begin(), C.end(), 3.0), n * n) << c.what;
  }
  // Without weights D is not needed.
  EXPECT_EQ(nlpDenseADAt(n, k, A.data(), n, 1, nullptr, 0.0, C.data(), n, control), 0);
  EXPECT_EQ(C[n - 1], 4.0);
  nlpLDLFree(&control);
  EXPECT_EQ(hostPoolBlockCount(pool), 0);
  pool->destroy(pool);
}

TEST(DenseADAt, BlockSizeTablesAtTheirBoundaries) {
  // Rows of the published block-size tables on both sides of each boundary:
  // mode (1 K-split), tasks, n, k/n, then the row-block height f and the
  // k-block width g.
  struct Row {
    int32_t kSplit, T, n;
    double r;
    int32_t f, g;
  };
  const Row rows[] = {
      {1, 17, 2999, 1, 192, 128},  {1, 17, 3000, 1, 192, 192},   {1, 16, 1000, 50, 256, 128},
      {1, 9, 1000, 51, 464, 128},  {1, 12, 1001, 1, 464, 128},   {1, 12, 2000, 1, 464, 128},
      {1, 12, 2001, 1, 464, 192},  {1, 12, 4999, 1, 464, 192},   {1, 12, 5000, 1, 5000, 192},
      {1, 8, 1000, 9, 464, 128},   {1, 5, 1001, 49.9, 464, 192}, {1, 5, 1499, 50, 1499, 192},
      {1, 8, 1500, 1, 1500, 192},  {1, 4, 999, 1, 464, 192},     {1, 4, 1000, 1, 1000, 192},
      {1, 3, 50, 9, 50, 192},      {1, 1, 10, 5, 10, 192},
      {0, 17, 1499, 1, 128, 128},  {0, 17, 1500, 1, 256, 128},   {0, 17, 4999, 1, 256, 128},
      {0, 17, 5000, 0.9, 256, 128}, {0, 17, 5000, 1, 320, 128},  {0, 16, 1999, 1, 128, 128},
      {0, 9, 2000, 1, 192, 128},   {0, 9, 2999, 1, 192, 128},    {0, 9, 3000, 0.9, 192, 192},
      {0, 9, 4999, 1, 256, 192},   {0, 9, 5000, 0.9, 256, 192},  {0, 9, 9999, 1, 320, 192},
      {0, 9, 10000, 1, 464, 128},  {0, 8, 2999, 1, 256, 192},    {0, 5, 3000, 2, 256, 192},
      {0, 5, 6999, 2.1, 320, 192}, {0, 5, 7000, 1, 464, 192},    {0, 5, 19999, 1, 464, 192},
      {0, 5, 20000, 1, 968, 192},  {0, 4, 2999, 1, 256, 192},    {0, 3, 3000, 1.9, 320, 192},
      {0, 3, 3000, 2, 464, 192},   {0, 4, 3001, 1, 464, 192},    {0, 3, 7000, 1, 968, 192},
      {0, 2, 1499, 1, 256, 192},   {0, 2, 1500, 1, 464, 192},    {0, 2, 3000, 1, 464, 192},
      {0, 2, 3001, 1, 968, 192},   {0, 1, 100, 1, 968, 192},
  };
  for (const Row& w : rows) {
    int32_t f = -1, g = -1;
    nlpDenseADAtBlockSizes(w.kSplit, w.T, w.n, w.r, &f, &g);
    EXPECT_EQ(f, w.f) << w.kSplit << " T=" << w.T << " n=" << w.n << " r=" << w.r;
    EXPECT_EQ(g, w.g) << w.kSplit << " T=" << w.T << " n=" << w.n << " r=" << w.r;
  }
}
