// nlpLDLIdentityOrder.cpp - interim nlpOrdChoose: the identity ordering
// (method 3) for every pattern, so the engine runs until the ordering
// subsystem's choice among minimum degree, minimum fill and nested dissection
// is linked in its place (this file is then removed).
#include "ordering/nlpOrdChoose.h"

int32_t nlpOrdChoose(NlpLDLControl* control, int32_t n, int32_t* xadj, int32_t* adjncy,
                     int32_t adjCapacity, const int32_t* vertexMarks, int32_t statDense,
                     int32_t* perm, int32_t* iperm, int32_t* denseCount, int32_t* method,
                     double imbalance, int32_t separatorsLast, double denseRatio,
                     int32_t* labels, int32_t* work) {
  (void)control, (void)xadj, (void)adjncy, (void)adjCapacity, (void)vertexMarks;
  (void)statDense, (void)imbalance, (void)separatorsLast, (void)denseRatio, (void)labels;
  (void)work;
  if (n < 0) return NLP_LDL_BAD_ARGUMENT;
  for (int32_t k = 0; k < n; ++k) {
    perm[k] = k;
    iperm[k] = k;
  }
  *denseCount = 0;
  *method = 3;
  return NLP_LDL_OK;
}
