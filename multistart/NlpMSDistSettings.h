// NlpMSDistSettings.h - what a solving node of a distributed multistart
// receives from the lead node: its sampling box, its share of the local-solve
// cap and its seed.  The instance's distSettings points at it after the
// exchange; the sample state copies what it needs at initialisation.
#pragma once

#include <cstdint>

struct NlpMSDistSettings {
  double* lower;       // [n] the node's sampling box
  double* upper;       // [n]
  int32_t solveShare;  // the node's share of the local-solve cap
  int32_t nodeSeed;    // the node's seed
};
