// nlpSymEigDivideConquer.h - Cuppen's divide-and-conquer eigensolver for a
// symmetric tridiagonal matrix, with the two halves of one merge: the rank-one
// tear and deflation, and the secular equation with the merged eigenvectors.
#pragma once

#include <cstdint>

// Eigenvalues (ascending in d) and eigenvectors (columns of Q) of the
// tridiagonal matrix (d, e) of order n >= 1.
//   e      n-1 doubles; destroyed
//   Q      ldq x n block; zero outside the leaves' diagonal blocks on entry
//          (the identity serves)
//   work   n^2 + 4n doubles; iwork 5n + 3 int32
// Returns 0, or 10 when a leaf's QL iteration or a merge's secular equation
// fails (outputs then intermediate).
int32_t nlpSymEigDivideConquer(int32_t n, double* d, double* e, double* Q, int32_t ldq,
                               double* work, int32_t* iwork);

// Merges two sorted runs a[0..n1-1] and a[n1..n1+n2-1] into index (n1+n2
// positions into a, ascending by value; ties take run 1 first).  s1, s2 > 0
// read a run forwards, otherwise from its last element backwards.
void nlpSymEigMergeRuns(int32_t n1, int32_t n2, const double* a, int32_t s1, int32_t s2,
                        int32_t* index);

// First half of a merge of the block of order m cut after n1 rows (d, Q of the
// block; rho points at the coupling element e at the cut, replaced by 2|rho|;
// perm the block's sort permutation).  work: z, poles, weights (m each), then
// the packed store; iscratch: grouped order, root position, root order,
// column types (m each; the first four type entries end as the counts
// c0..c3).  Returns K, the number of eigenvalues left to the secular equation.
int32_t nlpSymEigDeflate(int32_t m, int32_t n1, double* d, double* Q, int32_t ldq, double* rho,
                         int32_t* perm, double* work, int32_t* iscratch);

// Second half of a merge: the K roots of 1/rho + sum w_i^2/(delta_i - x) into
// d[0..K-1] (ascending) and the merged eigenvectors into Q's columns 0..K-1.
//   poles    K strictly ascending poles; weights K weights (overwritten)
//   packed   the packed eigenvectors of the halves (three regions)
//   rootpos  for each grouped position i < K, its position in the root order
//   counts   c0, c1, c2, c3
//   scratch  max(K, max(c0+c1, c1+c2) * K) doubles
// Returns 0, or 10 when a root's iteration does not converge.
int32_t nlpSymEigMerge(int32_t K, int32_t m, int32_t n1, double* d, double* Q, int32_t ldq,
                       double rho, const double* poles, const double* packed,
                       const int32_t* rootpos, const int32_t* counts, double* weights,
                       double* scratch);

// One root of the secular equation (K >= 3): lambda_j into *lambda and
// D[i] = poles[i] - lambda_j.  Returns 0 or 10.
int32_t nlpSymEigSecularRoot(int32_t K, int32_t j, const double* poles, const double* weights,
                             double* D, double rho, double* lambda);

// Correction from three poles of the secular equation (see the merge).
// Returns 0 with *eta set, or 10 after 40 passes without convergence.
int32_t nlpSymEigThreePoleStep(bool first, bool originLow, double c, const double* poles,
                               const double* q, double f0, double* eta);
