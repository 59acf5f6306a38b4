// NlpIdxSet.h - index sets with one scale per member, plain index lists, and the
// gather/scatter kernels that move data between a full vector and a subset.
//
// An index set {count, dim, indices, scales} names count positions (0-based,
// ascending in every set built here) of a full vector of length dim, each with
// a scale factor (1.0 when built).  The kernels branch on the multiplier a
// before looping: a = 0 does nothing (not even a read), a = 1 adds the plain
// products, a = -1 subtracts them, any other a multiplies each product.
#pragma once

#include <cstdint>

struct NlpContext;

struct NlpIdxSet {
  int32_t count;     // members
  int32_t dim;       // length of the indexed full vector
  int32_t* indices;  // [count]
  double* scales;    // [count]
};

// A plain index list: no scales, no full length.
struct NlpIdxList {
  int32_t count;
  int32_t* indices;
};

// set := all of 0..n-1 with scales 1.0 (the set owns its indices and scales).
// Returns 0, or -100 when an allocation fails (*err raised).
int32_t nlpIdxSetCreateIdentity(NlpContext* ctx, int32_t n, NlpIdxSet* set, int32_t* err);
// Frees indices and scales of a set that owns both (identity sets); tolerates
// null; the pointers are nulled.
void nlpIdxSetFree(NlpContext* ctx, NlpIdxSet* set);
// Frees the indices of a plain list; tolerates null.
void nlpIdxListFree(NlpContext* ctx, NlpIdxList* list);

// y[k] += a * scales[k] * v[indices[k]]   (v full, y reduced)
void nlpIdxGatherAxpy(double a, const NlpIdxSet* set, const double* v, double* y);
// y[indices[k]] += a * scales[k] * v[k]   (v reduced, y full)
void nlpIdxScatterAxpy(double a, const NlpIdxSet* set, const double* v, double* y);
// y[indices[k]] += a * scales[k]^2 * v[k] (v reduced, y full)
void nlpIdxScatterAxpySq(double a, const NlpIdxSet* set, const double* v, double* y);
