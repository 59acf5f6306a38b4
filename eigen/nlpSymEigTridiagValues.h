// nlpSymEigTridiagValues.h - eigenvalues of a symmetric tridiagonal matrix by
// the root-free QL/QR iteration.
#pragma once

#include <cstdint>

// Eigenvalues of (d, e) of order n, ascending in d; e (n-1 doubles) is
// destroyed.  Returns 0, or the number of nonzero entries of e when the limit
// of 30n sweeps was reached (values then unsorted).  No workspace.
int32_t nlpSymEigTridiagValues(int32_t n, double* d, double* e);
