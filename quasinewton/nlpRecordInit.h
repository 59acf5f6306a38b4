// nlpRecordInit.h - four small initialisers that fill records of the linear-algebra layer
// and of the trust-region toolkit in place over caller storage (nothing is allocated).
#pragma once

#include <cstdint>

#include "linalg/NlpDenseMat.h"
#include "linalg/NlpOperator.h"
#include "linalg/nlpPrecond.h"

// mat := {n, data, ld}.
void nlpDenseMatInit(NlpDenseMat* mat, int32_t n, double* data, int32_t ld);
// Fills n, apply, applyData, shiftApply, shiftData, shift and work; ldl is not touched.
void nlpOperatorInit(NlpOperator* op, int32_t n, NlpOperation apply, void* applyData,
                     NlpOperation shiftApply, void* shiftData, double shift, double* work);
// {n, nlpPrecondIdentity}.
void nlpPrecondIdentityInit(NlpIdentityPrec* rec, int32_t n);
// {n, factor, nlpPrecondScaledIdentity}.
void nlpPrecondScaledIdentityInit(NlpScaledIdentityPrec* rec, double factor, int32_t n);
