// DenseFixture.h - a solve context over a real host pool for the dense and
// operator tests, with a log handler that records the lines printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostPool.h"
#include "shell/JnlLogHandler.h"
#include "shell/NlpContext.h"

class DenseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = hostPoolCreate("denseops test pool");
    ASSERT_NE(pool_, nullptr);
    ctx_.pool = pool_;
    ctx_.options = &options_;
    log_.print = &DenseFixture::capturePrint;
    ctx_.log = &log_;
    lines().clear();
  }
  void TearDown() override {
    hostPoolFailAfter(0);
    if (expectAllFreed_) {
      EXPECT_EQ(hostPoolBlockCount(pool_), 0) << "blocks left in the pool";
    }
    pool_->destroy(pool_);
  }

  // Lines printed through the context's log handler, with their levels.
  static std::vector<std::pair<int64_t, std::u16string>>& lines() {
    static std::vector<std::pair<int64_t, std::u16string>> l;
    return l;
  }

  NlpHostPool* pool_ = nullptr;
  NlpOptions options_{};
  JnlLogHandler log_{};
  NlpContext ctx_{};
  bool expectAllFreed_ = true;

 private:
  static NlpHostStatus capturePrint(JnlLogHandler*, int64_t level, const char16_t* fmt, int64_t,
                                    ...) {
    lines().emplace_back(level, fmt);
    return 0;
  }
};
