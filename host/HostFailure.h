// HostFailure.h - the countdown behind the host's failure-injection switches
// (pools, journals, handler pushes, thread starts): set to k, the k-th call
// of the guarded operation from then on fails, once; 0 is off.
#pragma once

#include <atomic>
#include <cstdint>

// Counts one call down; true when this call is the one that must fail.
inline bool hostFailureHit(std::atomic<int64_t>& countdown) {
  int64_t k = countdown.load();
  while (k > 0) {
    if (countdown.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}
