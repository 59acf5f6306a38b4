// nlpRecordInit.cpp - in-place initialisers of dense-matrix headers, operators and the
// identity preconditioner records.
#include "quasinewton/nlpRecordInit.h"

// Fills matrix, operator and preconditioner records field by field from the caller's arguments;
// pointers are stored as given, so whatever they refer to must outlive the record's use.
void nlpDenseMatInit(NlpDenseMat* mat, int32_t n, double* data, int32_t ld) {
  mat->n = n;
  mat->a = data;
  mat->lda = ld;
}

void nlpOperatorInit(NlpOperator* op, int32_t n, NlpOperation apply, void* applyData,
                     NlpOperation shiftApply, void* shiftData, double shift, double* work) {
  op->n = n;
  op->apply = apply;
  op->applyData = applyData;
  op->shiftApply = shiftApply;
  op->shiftData = shiftData;
  op->shift = shift;
  op->work = work;
}

void nlpPrecondIdentityInit(NlpIdentityPrec* rec, int32_t n) {
  rec->n = n;
  rec->apply = nlpPrecondIdentity;
}

// Takes factor ahead of n, the reverse of the field order; swapped arguments would convert
// implicitly instead of failing to compile.
void nlpPrecondScaledIdentityInit(NlpScaledIdentityPrec* rec, double factor, int32_t n) {
  rec->n = n;
  rec->factor = factor;
  rec->apply = nlpPrecondScaledIdentity;
}
