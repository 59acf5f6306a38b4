// nlpBK.h - dense symmetric indefinite Bunch-Kaufman factorization P A P' = L D L'
// with static pivot perturbation, in two storage layouts.
//
// Conventions: column-major doubles, A(i, j) = A[i + j*lda], 0-based; only the
// lower triangle (diagonal included) of the symmetric input is read.
//
// Pivot index array ipiv (int32 per column, 0-based):
//   1x1 step at k:        ipiv[k] = p >= k, rows/columns k and p interchanged
//   2x2 step at k, k+1:   ipiv[k] = ipiv[k+1] = -p, p >= k+1, rows/columns k+1 and
//                         p interchanged (never 0 since p >= 1)
//
// Supernode layout (nlpBKFactorPanel/Dense/Supernode, solved by nlpBKSolve):
//   D stored as is: 1x1 d at (k, k); 2x2 [a b; b c] at (k, k), (k+1, k), (k+1, k+1),
//   the entry above the diagonal untouched.  L = P(0) L(0) P(1) L(1) ...: the
//   multipliers of a step are stored in the row order in force right after that
//   step's own interchange.  In a rectangular m x n panel (m >= n) the rows
//   n..m-1 below the diagonal block hold L21 and are never interchanged.
// Tile layout (nlpBKFactorTile and its kernels, used by nlpBKSolveMulti):
//   one permutation P, every interchange applied to all columns of L; D stored
//   inverted: 1x1 holds 1/d; 2x2 holds a/b at (k, k), 0 at (k+1, k), 1/b at
//   (k, k+1) and c/b at (k+1, k+1).
//
// Perturbation: when the largest magnitude of a pivot column inside the
// diagonal block does not exceed tau, the diagonal becomes +tau (or -tau for a
// negative entry) and *counter is increased.  Nothing here reports a singular
// matrix; no routine allocates memory or keeps state.
#pragma once

#include <cstdint>

#include "nlp_host.h"

// Panel width of the blocked kernels: panels of 95 columns, a whole block up to 96.
constexpr int32_t kNlpBKPanel = 96;

// Factors the first *kb columns of the m x n panel A (n <= m, diagonal block on
// top) into the supernode layout and updates the remaining columns.
//   W       workspace, leading dimension ldw >= m, at least min(n, 96) columns:
//           W(:, j) is column j after the updates of the earlier panel columns,
//           before scaling; rows n..m-1 then hold L21*D of column j
//   ipiv    panel-local pivot entries of the factored columns
//   *kb     out: n when n <= 96, else 95 or 96
// Returns 0.
int32_t nlpBKFactorPanel(int32_t m, int32_t n, int32_t* kb, double* A, int32_t lda, double tau,
                         int32_t* ipiv, double* W, int32_t ldw, int32_t* counter);

// Factors the m x n panel (m >= n) into the supernode layout, panel after panel.
//   W  m = n: n x min(n, 96) doubles (used with ldw = n - c for the panel at c);
//      m > n: m x n doubles, leading dimension m, used from entry (c, c); on
//      return rows n..m-1 of column j hold the unscaled L21*D column j.
void nlpBKFactorDense(int32_t m, int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv,
                      double* W, int32_t* counter);

// nlpBKFactorDense with a cancel check: `task` (may be null) is read before each
// panel and once after the last.  Returns 13 when its state word reads 1 (the
// factor is then incomplete), else 0.
int32_t nlpBKFactorSupernode(int32_t m, int32_t n, double* A, int32_t lda, double tau,
                             const NlpHostTask* task, int32_t* ipiv, double* W, int32_t* counter);

// Factors an n x n tile into the tile layout.  W: n x 96 doubles.
void nlpBKFactorTile(int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv, double* W,
                     int32_t* counter);

// Tile-layout panel of an n x n matrix (see nlpBKFactorPanel); W n x 96, ldw >= n.
int32_t nlpBKFactorPanelWs(int32_t n, int32_t* kb, double* A, int32_t lda, double tau,
                           int32_t* ipiv, double* W, int32_t ldw, int32_t* counter);

// Tile-layout factorization of a whole (small) n x n matrix, column by column.
void nlpBKFactorUnblocked(int32_t n, double* A, int32_t lda, double tau, int32_t* ipiv,
                          int32_t* counter);

// Applies the row interchanges of steps first..last-1 (global ipiv entries) to
// columns 0..ncols-1 of A, in groups of 32 columns.
void nlpBKApplyInterchanges(int32_t ncols, double* A, int32_t lda, int32_t first, int32_t last,
                            const int32_t* ipiv);

// Solves A x = b in place (b has n entries) with a supernode-layout factor.
void nlpBKSolve(int32_t n, const double* A, int32_t lda, const int32_t* ipiv, double* b);

// With a tile-layout factor F of order n and B (n x nrhs, leading dimension n):
// B := D^-1 L^-1 P B and Y := L^-1 P B (Y n*nrhs contiguous doubles).
void nlpBKSolveMulti(int32_t n, int32_t nrhs, const double* F, int32_t ldf, const int32_t* ipiv,
                     double* B, double* Y);
