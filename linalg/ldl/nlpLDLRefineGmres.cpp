// nlpLDLRefineGmres.cpp - restarted GMRES refinement of the sparse solve: A
// with the LDL^T factor as right preconditioner, a normwise backward error as
// the measure, the Krylov dimension doubled when progress stalls.
//
// Backward error of x with residual r = b - A x:
//   berr = max|r_i| / (max|x_i| * normA + max|b_i|), 0 when max|b_i| is 0,
// normA = the largest column sum of |A| (A symmetric, both triangles stored).
// Workspace for Krylov dimension k (the caller provides kmax(kmax + 2n + 3)
// doubles, or none: then each cycle takes k(k + 2n + 3) from
// nlpLDLKrylovArea): V (n*k), Z (n*k), H ((k+1)*k, leading dimension k+1),
// rotations (2k).  solveVector blocks: first = candidate solution (and second-pass
// coefficients), second = residual then rotated residual g, third = inner
// solve work, w = A z_j and the least-squares solution y.
#include <cmath>

#include "linalg/ldl/NlpLDLFactor.h"
#include "linalg/nlpSpColKernels.h"
#include "core/nlp_blas.h"

namespace {

// Breakdown bound of the Arnoldi norm: two units in the last place above 2.5*2^-52.
constexpr double kBreakdown = 5.551115123125785e-16;

inline size_t ix(int64_t i, int64_t j, int64_t ld) { return static_cast<size_t>(i + j * ld); }

void product(int32_t n, const int32_t* colPtr, const int32_t* rowInd, const double* values,
             const double* v, double* w) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int32_t p = colPtr[i]; p < colPtr[i + 1]; ++p) s += values[p] * v[rowInd[p]];
    w[i] = s;
  }
}

// Largest magnitude; NaN when any entry is NaN, so that a NaN solution or
// residual gives a NaN backward error (never converged).
double maxAbs(int32_t n, const double* v) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (a > m || std::isnan(a)) m = a;
    if (std::isnan(m)) return m;
  }
  return m;
}

double backwardError(int32_t n, const double* r, const double* x, double normA, double bmax) {
  if (bmax == 0.0) return 0.0;
  return maxAbs(n, r) / (maxAbs(n, x) * normA + bmax);
}

}  // namespace

void nlpLDLResidual(int32_t n, const int32_t* colPtr, const int32_t* rowInd, const double* values,
                    const double* b, const double* x, double* r) {
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (int32_t p = colPtr[i]; p < colPtr[i + 1]; ++p) s += values[p] * x[rowInd[p]];
    r[i] = b[i] - s;
  }
}

int32_t nlpLDLRefineGmres(int32_t n, int32_t residualForm, const int32_t* colPtr,
                          const int32_t* rowInd, const double* values, const double* b,
                          int32_t mode, int32_t zero, double stagnation, NlpLDLControl* control,
                          NlpLDLFactor* factor, NlpLDLTriSolve solve, double* x,
                          double* solveVector, double* workspace) {
  (void)residualForm;  // residuals are always formed row by row from the columns
  (void)zero;
  const int32_t one = 1;
  const int64_t R = (static_cast<int64_t>(n) + 31) / 32 * 32;
  double* first = solveVector;
  double* second = solveVector + R;
  double* third = solveVector + 2 * R;
  const double tol = control->gmresTolerance;
  const int32_t maxSteps = control->maxRefineSteps;
  const int32_t kmax = (control->gmresRestart < n) ? control->gmresRestart : n;
  int32_t k = (control->gmresCount < n) ? control->gmresCount : n;
  if (k > kmax) k = kmax;  // the workspace holds kmax columns
  const int32_t gmode = control->gmresMode;

  // Set-up: norms, residual, backward error.
  double S = dnrm2_(&n, x, &one);
  const double bn = dnrm2_(&n, b, &one);
  const double bmax = maxAbs(n, b);
  nlpLDLResidual(n, colPtr, rowInd, values, b, x, second);
  const double normA = nlpSpMatNorm1(n, colPtr, values);
  control->matrixNorm = normA;
  double W = backwardError(n, second, x, normA, bmax);
  if (W < tol) {
    control->backwardError = W;
    return NLP_LDL_REFINE_CONVERGED;
  }
  if (!(W > tol)) {  // equal to tol, or not a number
    control->backwardError = W;
    return NLP_LDL_REFINE_STOPPED;
  }
  int64_t total = 0;
  for (;;) {
    // One cycle with Krylov dimension k.
    double* V = (workspace != nullptr) ? workspace : nlpLDLKrylovArea(control, factor, k);
    if (V == nullptr) {
      control->backwardError = W;
      return NLP_LDL_NO_MEMORY;
    }
    double* Z = V + static_cast<size_t>(n) * k;
    double* H = Z + static_cast<size_t>(n) * k;
    double* rot = H + static_cast<size_t>(k + 1) * k;
    const int32_t ldh = k + 1;
    double* g = second;
    double* y = third;
    const double beta = dnrm2_(&n, second, &one);
    if (beta > 0.0) {
      for (int32_t i = 0; i < n; ++i) V[i] = second[i] / beta;
    } else {
      for (int32_t i = 0; i < n; ++i) V[i] = 0.0;
    }
    g[0] = beta;
    const double thr = tol * (normA * S + bn);
    int32_t count = 0;
    bool breakdown = false;
    if (beta > thr) {
      for (int32_t j = 0;; ++j) {
        double* vj = V + ix(0, j, n);
        double* zj = Z + ix(0, j, n);
        dcopy_(&n, vj, &one, zj, &one);
        const int32_t sc = (mode == 0) ? solve(0, zj, control, factor, third)
                                       : solve(1, third, control, factor, zj);
        if (sc != NLP_LDL_OK) return NLP_LDL_SOLVE_FAILED;
        double* w = third;
        product(n, colPtr, rowInd, values, zj, w);
        double* hj = H + ix(0, j, ldh);
        const int32_t jp1 = j + 1;
        if (gmode == 2) {
          nlpBlasDgemv('T', n, jp1, 1.0, V, n, w, 1, 0.0, hj, 1);
          nlpBlasDgemv('N', n, jp1, -1.0, V, n, hj, 1, 1.0, w, 1);
          nlpBlasDgemv('T', n, jp1, 1.0, V, n, w, 1, 0.0, first, 1);
          for (int32_t i = 0; i <= j; ++i) hj[i] += first[i];
          nlpBlasDgemv('N', n, jp1, -1.0, V, n, first, 1, 1.0, w, 1);
        } else {
          for (int32_t i = 0; i <= j; ++i) {
            const double* vi = V + ix(0, i, n);
            const double h = ddot_(&n, w, &one, vi, &one);
            hj[i] = h;
            const double mh = -h;
            daxpy_(&n, &mh, vi, &one, w, &one);
          }
          if (gmode == 1) {
            for (int32_t i = 0; i <= j; ++i) {
              const double* vi = V + ix(0, i, n);
              const double t = ddot_(&n, w, &one, vi, &one);
              const double mt = -t;
              daxpy_(&n, &mt, vi, &one, w, &one);
              hj[i] += t;
            }
          }
        }
        const double h = dnrm2_(&n, w, &one);
        hj[j + 1] = h;
        if (h <= kBreakdown) {
          if (j == 0) {
            control->backwardError = W;
            return NLP_LDL_REFINE_STOPPED;
          }
          // The cycle ends with the j columns before this one.
          count = j;
          dcopy_(&count, g, &one, y, &one);
          nlpBlasDtrsv('U', 'N', 'N', count, H, ldh, y, 1);
          breakdown = true;
          break;
        }
        if (j < k - 1) {
          double* vn = V + ix(0, j + 1, n);
          for (int32_t i = 0; i < n; ++i) vn[i] = w[i] / h;
        }
        // Earlier rotations on column j, then a new one zeroing H(j+1, j).
        for (int32_t i = 0; i < j; ++i) {
          const double c = rot[2 * i], s = rot[2 * i + 1];
          const double h0 = hj[i], h1 = hj[i + 1];
          hj[i] = c * h0 + s * h1;
          hj[i + 1] = c * h1 - s * h0;
        }
        double c = 0.0, s = 0.0;
        nlpDenseGivens(&hj[j], &hj[j + 1], &c, &s);
        rot[2 * j] = c;
        rot[2 * j + 1] = s;
        g[j + 1] = -s * g[j];
        g[j] = c * g[j];
        count = j + 1;
        dcopy_(&count, g, &one, y, &one);
        nlpBlasDtrsv('U', 'N', 'N', count, H, ldh, y, 1);
        if (!(std::fabs(g[count]) > thr && count < k)) break;
      }
    }
    total += count;
    if (count == 0) {
      control->backwardError = W;
      return NLP_LDL_REFINE_CONVERGED;
    }
    // Candidate xc = x + Z y and its residual.
    dcopy_(&n, x, &one, first, &one);
    nlpBlasDgemv('N', n, count, 1.0, Z, n, y, 1, 1.0, first, 1);
    nlpLDLResidual(n, colPtr, rowInd, values, b, first, second);
    const double e = backwardError(n, second, first, normA, bmax);
    bool take;
    if (e >= stagnation * W && !breakdown) {
      k *= 2;
      if (k > kmax) {
        control->backwardError = W;  // x keeps its own error, not the candidate's
        return NLP_LDL_REFINE_STOPPED;
      }
      take = e < W;
    } else {
      take = e < W || breakdown;
    }
    if (take) {
      dcopy_(&n, first, &one, x, &one);
      W = e;
      S = dnrm2_(&n, x, &one);
    } else {
      nlpLDLResidual(n, colPtr, rowInd, values, b, x, second);  // r of the kept x
    }
    if (!(e > tol) || total >= maxSteps || breakdown) {
      control->backwardError = W;  // e when the candidate was taken
      return (W < tol) ? NLP_LDL_REFINE_CONVERGED : NLP_LDL_REFINE_STOPPED;
    }
  }
}
