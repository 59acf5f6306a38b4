// DenseFixture.h - the unit-test context (CtxFixture: real host pool, host
// services installed) with options, a log handler that records the lines
// printed with their levels, a check that every block went back to the pool,
// and small sparse-matrix helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "host/HostPool.h"
#include "linalg/NlpSpMat.h"
#include "core/JnlLogHandler.h"
#include "core/NlpContext.h"
#include "support/CtxFixture.h"

class DenseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(pool_, nullptr);
    ctx_.options = &options_;
    log_.print = &DenseFixture::capturePrint;
    ctx_.log = &log_;
    lines().clear();
  }
  void TearDown() override {
    hostPoolFailAfter(0);
    for (NlpSpMat& S : sparse_) nlpSpMatFree(&ctx_, &S);
    if (expectAllFreed_) {
      EXPECT_EQ(base_.blocks(), 0) << "blocks left in the pool";
    }
  }

  // Lines printed through the context's log handler, with their levels.
  static std::vector<std::pair<int64_t, std::u16string>>& lines() {
    static std::vector<std::pair<int64_t, std::u16string>> l;
    return l;
  }

  struct Entry {
    int32_t row, col;
    double value;
  };

  // A rows x cols NlpSpMat of the entries (any order; sorted by column, then
  // row), with capacity for `spare` more.  Freed at tear-down.
  NlpSpMat* sparse(int32_t rows, int32_t cols, std::vector<Entry> e, int32_t spare = 0) {
    std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
      return std::tie(a.col, a.row) < std::tie(b.col, b.row);
    });
    sparse_.emplace_back();
    NlpSpMat* S = &sparse_.back();
    int32_t err = 0;
    EXPECT_EQ(nlpSpMatCreate(&ctx_, rows, cols, static_cast<int32_t>(e.size()) + spare, S, &err),
              0);
    int32_t q = 0;
    for (int32_t j = 0; j < cols; ++j) {
      S->colPtr[j] = q;
      for (const Entry& x : e)
        if (x.col == j) {
          S->rowInd[q] = x.row;
          S->values[q++] = x.value;
        }
    }
    S->colPtr[cols] = q;
    return S;
  }

  // Column-major dense copy of S (duplicates summed).
  static std::vector<double> dense(const NlpSpMat* S) {
    std::vector<double> d(static_cast<size_t>(S->nRows) * S->nCols, 0.0);
    for (int32_t j = 0; j < S->nCols; ++j)
      for (int32_t p = S->colPtr[j]; p < S->colPtr[j + 1]; ++p)
        d[S->rowInd[p] + static_cast<size_t>(j) * S->nRows] += S->values[p];
    return d;
  }

  CtxFixture base_;
  NlpContext& ctx_ = base_.ctx;
  NlpHostPool* pool_ = base_.pool;
  NlpOptions options_{};
  JnlLogHandler log_{};
  bool expectAllFreed_ = true;
  std::deque<NlpSpMat> sparse_;

 private:
  static NlpHostStatus capturePrint(JnlLogHandler*, int64_t level, const char16_t* fmt, int64_t,
                                    ...) {
    lines().emplace_back(level, fmt);
    return 0;
  }
};
