// MSRunFixture.h - the multistart runs of the frame's unit tests: the lattice run of
// support/MSLattice.h with fake local solves that snap to the nearest integer point
// (Optimal), raise a host exception when gRaise is set, or all end at the same point
// (1, 1) when gSamePoint is set, so that every solve after the first is a duplicate.
#pragma once

#include "host/HostTask.h"
#include "support/MSLattice.h"

namespace {

bool gRaise = false;
bool gSamePoint = false;
int32_t fakeRun(NlpContext* ctx, const double* x0) {
  if (gRaise) {
    NlpHostTask* t = hostCurrentTask();
    t->raise(t, 0xC0000005u);
  }
  if (!gSamePoint) return msLatticeSnap(ctx, x0);
  const double one[2] = {1.0, 1.0};
  return msLatticeSnap(ctx, one);
}

struct MSRun : MSLatticeRun {
  explicit MSRun(int32_t workers, int32_t technique = 1)
      : MSLatticeRun(workers, technique, fakeRun) {}
};

}  // namespace
