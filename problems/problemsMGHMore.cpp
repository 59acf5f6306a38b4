// problemsMGHMore.cpp - the further More-Garbow-Hillstrom unconstrained problems, written
// once as sums of squares f(x) = sum_i f_i(x)^2 over the forward-mode number (exact
// gradients and Hessians).  Problems, starts and optimal values from J. J. More,
// B. S. Garbow and K. E. Hillstrom, "Testing unconstrained optimization software",
// ACM TOMS 7 (1981) 17-41, numbered as there; a problem of variable size is built at one
// of the sizes the paper's results give.  Where the paper gives no minimizer, the one
// recorded was computed here (and checked against Ipopt); where it names a second local
// minimum, the description says so and the problem is marked as having several.
#include "problems/problemsMGHMore.h"
#include "problems/problemsAd.h"

#include <cmath>

namespace {

// Turns residual functions and their fixed data tables into finished test problems.
// problemsMGHMore lists them; for each entry sumOfSquares wraps the residual function in an
// objective closure and hands it to adProblem with the start, the optimum and infinite bounds.
// Evaluating the closure allocates m terms, lets the residual function fill them and adds their
// squares, all in the HD number type so that derivatives are carried along. The residual functions
// keep no state between calls, but their loop limits are fixed, so the n and m given in the list
// have to agree with them.
const double inf = kTestInf;

// An unconstrained problem of n variables whose objective is the sum of the squares of
// the m terms that r writes.
TestProblem sumOfSquares(const char* name, const char* description, int32_t n, int32_t m,
                         std::vector<double> x0, double fStar, std::vector<double> xStar,
                         std::function<void(const HD* x, HD* r)> r) {
  // m and r are captured by value because the closure outlives this call, and each evaluation gets
  // its own buffer. The buffer has exactly m places, so a residual function must not write more.
  // The sum has no factor one half, and the recorded optimal values follow that.
  ObjFn f = [m, r](const HD* x) {
    std::vector<HD> t(m);
    r(x, t.data());
    HD s = 0.0;
    for (const HD& v : t) s += v * v;
    return s;
  };
  return adProblem(name, description, n, 0, std::vector<double>(n, -inf),
                   std::vector<double>(n, inf), {}, {}, std::move(x0), f, nullptr, fStar,
                   std::move(xStar));
}

// Takes the problem by value and returns it flagged, so it can wrap an entry directly in the list.
// box3d is not wrapped: the other minimizers its description names share f = 0.
TestProblem several(TestProblem p) {
  p.multimodal = true;
  return p;
}

// Keeps the formulas in one-based indices: X(1) is x[0]. The parentheses let an expression such as
// X(i - n + 1) work, and a function using the macro must name its parameter x.
#define X(k) x[(k)-1]

// 2: Freudenstein and Roth.
void freudensteinRoth(const HD* x, HD* r) {
  // At (5, 4) the nested products give 8 and 24, so the terms are -13 + 5 + 8 = 0 and -29 + 5 + 24
  // = 0.
  r[0] = -13.0 + X(1) + ((5.0 - X(2)) * X(2) - 2.0) * X(2);
  r[1] = -29.0 + X(1) + ((X(2) + 1.0) * X(2) - 14.0) * X(2);
}

// 6: Jennrich and Sampson, m = 10.
void jennrichSampson(const HD* x, HD* r) {
  for (int i = 1; i <= 10; ++i) r[i - 1] = 2.0 + 2.0 * i - (exp(double(i) * X(1)) + exp(double(i) * X(2)));
}

// 8: Bard.
const double kBardY[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                           0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
void bard(const HD* x, HD* r) {
  for (int i = 1; i <= 15; ++i) {
    // v falls from 15 to 1 while w rises to 8 and falls back: i = 3 gives (3, 13, 3) and i = 12
    // gives (12, 4, 4). The term needs v x2 + w x3 to be nonzero.
    const double u = i, v = 16 - i, w = std::min(u, v);
    r[i - 1] = kBardY[i - 1] - (X(1) + u / (v * X(2) + w * X(3)));
  }
}

// 9: Gaussian.
const double kGaussY[15] = {0.0009, 0.0044, 0.0175, 0.0540, 0.1295, 0.2420, 0.3521, 0.3989,
                            0.3521, 0.2420, 0.1295, 0.0540, 0.0175, 0.0044, 0.0009};
void gaussian(const HD* x, HD* r) {
  for (int i = 1; i <= 15; ++i) {
    // t runs from 3.5 down to -3.5 and is 0 at i = 8, the middle of the table. The data mirror
    // around that point, which fits the recorded centre X(3) = 0.
    const double t = (8.0 - i) / 2.0;
    const HD d = t - X(3);
    r[i - 1] = X(1) * exp(-0.5 * X(2) * d * d) - kGaussY[i - 1];
  }
}

// 10: Meyer.
const double kMeyerY[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                            8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
void meyer(const HD* x, HD* r) {
  for (int i = 1; i <= 16; ++i) {
    const double t = 45.0 + 5.0 * i;
    r[i - 1] = X(1) * exp(X(2) / (t + X(3))) - kMeyerY[i - 1];
  }
}

// 11: Gulf research and development, m = 99.
void gulf(const HD* x, HD* r) {
  for (int i = 1; i <= 99; ++i) {
    // t runs from 0.01 to 0.99, so log(t) is negative and the base of the fractional power stays
    // positive.
    const double t = i / 100.0, y = 25.0 + std::pow(-50.0 * std::log(t), 2.0 / 3.0);
    // The power |y - x2|^x3 goes through exp and log because its exponent is a variable; it needs
    // y different from x2. At (50, 25, 1.5) it equals -50 log(t), so the outer exp returns t and
    // the term vanishes.
    r[i - 1] = exp(-exp(X(3) * log(fabs(y - X(2)))) / X(1)) - t;
  }
}

// 12: Box three-dimensional, m = 10.
void box3d(const HD* x, HD* r) {
  for (int i = 1; i <= 10; ++i) {
    const double t = 0.1 * i;
    // Exchanging X(1) and X(2) while negating X(3) only flips the sign of the term, hence the
    // second zero at (10, 1, -1). The last factor does not depend on x, so plain std::exp is
    // enough.
    r[i - 1] = exp(-t * X(1)) - exp(-t * X(2)) - X(3) * (std::exp(-t) - std::exp(-10.0 * t));
  }
}

// 15: Kowalik and Osborne.
const double kKowY[11] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                          0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
const double kKowU[11] = {4, 2, 1, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
void kowalikOsborne(const HD* x, HD* r) {
  for (int i = 0; i < 11; ++i) {
    const double u = kKowU[i];
    r[i] = kKowY[i] - X(1) * (u * u + u * X(2)) / (u * u + u * X(3) + X(4));
  }
}

// 16: Brown and Dennis, m = 20.
void brownDennis(const HD* x, HD* r) {
  for (int i = 1; i <= 20; ++i) {
    const double t = i / 5.0;
    // Each term is itself a sum of two squares and is squared again by the wrapper, so f has
    // degree four in x.
    const HD a = X(1) + t * X(2) - std::exp(t), b = X(3) + std::sin(t) * X(4) - std::cos(t);
    r[i - 1] = a * a + b * b;
  }
}

// 17: Osborne 1.
const double kOsb1Y[33] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818,
                           0.784, 0.751, 0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558,
                           0.538, 0.522, 0.506, 0.490, 0.478, 0.467, 0.457, 0.448, 0.438,
                           0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
void osborne1(const HD* x, HD* r) {
  for (int i = 1; i <= 33; ++i) {
    // t runs from 0 to 320. At t = 0 both exponentials are 1, so the start gives 0.844 - (0.5 +
    // 1.5 - 1) = -0.156.
    const double t = 10.0 * (i - 1);
    r[i - 1] = kOsb1Y[i - 1] - (X(1) + X(2) * exp(-t * X(4)) + X(3) * exp(-t * X(5)));
  }
}

// 18: Biggs EXP6, m = 13.
void biggs(const HD* x, HD* r) {
  for (int i = 1; i <= 13; ++i) {
    // y is the model itself evaluated at (1, 10, 1, 5, 4, 3), so that point makes all the terms
    // zero.
    const double t = 0.1 * i,
                 y = std::exp(-t) - 5.0 * std::exp(-10.0 * t) + 3.0 * std::exp(-4.0 * t);
    r[i - 1] = X(3) * exp(-t * X(1)) - X(4) * exp(-t * X(2)) + X(6) * exp(-t * X(5)) - y;
  }
}

// 19: Osborne 2.
const double kOsb2Y[65] = {
    1.366, 1.191, 1.112, 1.013, 0.991, 0.885, 0.831, 0.847, 0.786, 0.725, 0.746, 0.679, 0.608,
    0.655, 0.616, 0.606, 0.602, 0.626, 0.651, 0.724, 0.649, 0.649, 0.694, 0.644, 0.624, 0.661,
    0.612, 0.558, 0.533, 0.495, 0.500, 0.423, 0.395, 0.375, 0.372, 0.391, 0.396, 0.405, 0.428,
    0.429, 0.523, 0.562, 0.607, 0.653, 0.672, 0.708, 0.633, 0.668, 0.645, 0.632, 0.591, 0.559,
    0.597, 0.625, 0.739, 0.710, 0.729, 0.720, 0.636, 0.581, 0.428, 0.292, 0.162, 0.098, 0.054};
void osborne2(const HD* x, HD* r) {
  for (int i = 1; i <= 65; ++i) {
    const double t = (i - 1) / 10.0;
    // The model is one decaying exponential plus three bell curves centred at X(9), X(10) and
    // X(11), with X(6) to X(8) setting how narrow they are.
    const HD a = t - X(9), b = t - X(10), c = t - X(11);
    r[i - 1] = kOsb2Y[i - 1] - (X(1) * exp(-t * X(5)) + X(2) * exp(-a * a * X(6)) +
                                X(3) * exp(-b * b * X(7)) + X(4) * exp(-c * c * X(8)));
  }
}

// 20: Watson, n = 9, m = 31.
const int kWatsonN = 9;
void watson(const HD* x, HD* r) {
  for (int i = 1; i <= 29; ++i) {
    const double t = i / 29.0;
    // s2 is the polynomial with coefficients x at t, and s1 is its derivative, so the term
    // measures how far p' = p^2 + 1 is from holding at t = i / 29.
    HD s1 = 0.0, s2 = 0.0;
    double tj = 1.0;  // t^(j-2) in the first sum, t^(j-1) in the second
    for (int j = 2; j <= kWatsonN; ++j, tj *= t) s1 += (j - 1.0) * tj * X(j);
    // tj has reached t^8 here and must restart at t^0, or the second sum would use the wrong
    // powers.
    tj = 1.0;
    for (int j = 1; j <= kWatsonN; ++j, tj *= t) s2 += tj * X(j);
    r[i - 1] = s1 - s2 * s2 - 1.0;
  }
  // The last two terms look at t = 0, where the polynomial's value is X(1) and its derivative
  // X(2): first the value itself, then the error of the same equation.
  r[29] = X(1);
  r[30] = X(2) - X(1) * X(1) - 1.0;
}

// 23: Penalty I, n = 10.
const int kPenaltyN = 10;
void penalty1(const HD* x, HD* r) {
  // The wrapper squares the terms, so taking the root here gives them the weight 1e-5 in f.
  const double sa = std::sqrt(1e-5);
  HD s = 0.0;
  for (int j = 1; j <= kPenaltyN; ++j) {
    r[j - 1] = sa * (X(j) - 1.0);
    s += X(j) * X(j);
  }
  // One term more than there are variables, hence m = 11. The start 1, 2, ..., 10 gives 385 - 0.25
  // = 384.75, far above the weighted terms.
  r[kPenaltyN] = s - 0.25;
}

// 24: Penalty II, n = 10.
void penalty2(const HD* x, HD* r) {
  const int n = kPenaltyN;
  const double sa = std::sqrt(1e-5);
  r[0] = X(1) - 0.2;
  // The terms fill r[0] to r[19] without gaps: r[0] for X(1), r[1] to r[9] from neighbouring
  // pairs, r[10] to r[18] from X(2) to X(10), and the weighted sum of squares last.
  for (int i = 2; i <= n; ++i) {
    const double y = std::exp(i / 10.0) + std::exp((i - 1) / 10.0);
    r[i - 1] = sa * (exp(X(i) / 10.0) + exp(X(i - 1) / 10.0) - y);
  }
  for (int i = n + 1; i < 2 * n; ++i) r[i - 1] = sa * (exp(X(i - n + 1) / 10.0) - std::exp(-0.1));
  HD s = 0.0;
  for (int j = 1; j <= n; ++j) s += (n - j + 1.0) * X(j) * X(j);
  r[2 * n - 1] = s - 1.0;
}

// 28: discrete boundary value, n = 10.
const int kBvN = 10;
void boundaryValue(const HD* x, HD* r) {
  const double h = 1.0 / (kBvN + 1);
  for (int i = 1; i <= kBvN; ++i) {
    // Neighbours beyond either end count as the boundary value zero; the tests also keep X from
    // reading outside x at i = 1 and i = 10.
    const HD prev = i > 1 ? X(i - 1) : HD(0.0), next = i < kBvN ? X(i + 1) : HD(0.0);
    const HD u = X(i) + i * h + 1.0;
    r[i - 1] = 2.0 * X(i) - prev - next + 0.5 * h * h * u * u * u;
  }
}

// 29: discrete integral equation, n = 10.
void integralEquation(const HD* x, HD* r) {
  const double h = 1.0 / (kBvN + 1);
  std::vector<HD> u(kBvN);
  for (int j = 1; j <= kBvN; ++j) {
    const HD v = X(j) + j * h + 1.0;
    u[j - 1] = v * v * v;
  }
  for (int i = 1; i <= kBvN; ++i) {
    const double ti = i * h;
    HD lo = 0.0, hi = 0.0;
    for (int j = 1; j <= i; ++j) lo += (j * h) * u[j - 1];
    // This sum is empty for i = 10. Together the two sums make each row depend on all the
    // variables, unlike the boundary-value problem above, yet both record the same minimizer.
    for (int j = i + 1; j <= kBvN; ++j) hi += (1.0 - j * h) * u[j - 1];
    r[i - 1] = X(i) + 0.5 * h * ((1.0 - ti) * lo + ti * hi);
  }
}

// 30: Broyden tridiagonal, n = 10.
void broydenTridiagonal(const HD* x, HD* r) {
  for (int i = 1; i <= kBvN; ++i) {
    const HD prev = i > 1 ? X(i - 1) : HD(0.0), next = i < kBvN ? X(i + 1) : HD(0.0);
    // With all variables at -1 an inner row gives -5 + 1 + 2 + 1 = -1; a missing neighbour makes
    // the first row -2 and the last -3.
    r[i - 1] = (3.0 - 2.0 * X(i)) * X(i) - prev - 2.0 * next + 1.0;
  }
}

// 31: Broyden banded, n = 10 (ml = 5, mu = 1).
void broydenBanded(const HD* x, HD* r) {
  for (int i = 1; i <= kBvN; ++i) {
    HD s = 0.0;
    // The band is clamped to valid indices: row 1 sees columns 1 and 2, row 10 sees columns 5 to
    // 10. At the start X(j) (1 + X(j)) is 0, so each term is -7 + 1 = -6.
    for (int j = std::max(1, i - 5); j <= std::min(kBvN, i + 1); ++j)
      if (j != i) s += X(j) * (1.0 + X(j));
    r[i - 1] = X(i) * (2.0 + 5.0 * X(i) * X(i)) + 1.0 - s;
  }
}

// 32: linear function - full rank, n = 10, m = 20.
void linearFullRank(const HD* x, HD* r) {
  HD s = 0.0;
  for (int j = 1; j <= 10; ++j) s += X(j);
  // Rows 11 to 20 have no variable of their own. At the minimizer s = -10, so the first ten terms
  // are -1 + 1 - 1 = -1 and the others 0, which gives f* = 10.
  for (int i = 1; i <= 20; ++i) r[i - 1] = (i <= 10 ? X(i) : HD(0.0)) - (2.0 / 20.0) * s - 1.0;
}

// 35: Chebyquad, n = m = 8: the shifted Chebyshev polynomials T_i on [0, 1] averaged over
// the x_j, less their integrals.
const int kChebN = 8;
void chebyquad(const HD* x, HD* r) {
  for (int i = 0; i < kChebN; ++i) r[i] = 0.0;
  for (int j = 1; j <= kChebN; ++j) {
    const HD y = 2.0 * X(j) - 1.0;
    HD t0 = 1.0, t1 = y;
    for (int i = 1; i <= kChebN; ++i) {
      r[i - 1] += t1 / double(kChebN);
      // Three-term recurrence T_(i+1) = 2 y T_i - T_(i-1). t1 must hold T_i when it is added
      // above, so the step comes after the addition.
      const HD t2 = 2.0 * y * t1 - t0;
      t0 = t1;
      t1 = t2;
    }
  }
  // The integral over [0, 1] is -1 / (i^2 - 1) for even i and zero for odd i, so subtracting it
  // adds 1/3 at i = 2 and leaves the odd terms alone.
  for (int i = 2; i <= kChebN; i += 2) r[i - 1] += 1.0 / (i * i - 1.0);
}

#undef X

std::vector<double> ramp(int n, double step) {
  std::vector<double> v(n);
  for (int j = 0; j < n; ++j) v[j] = (j + 1) * step;
  return v;
}

// t_j (t_j - 1), t_j = j / (n + 1): the start of the boundary-value problems.
std::vector<double> bvStart(int n) {
  std::vector<double> v(n);
  for (int j = 1; j <= n; ++j) {
    // The values are negative inside the interval and would reach zero at t = 0 and t = 1,
    // matching the zero boundary values; for n = 10 the first is -10/121.
    const double t = j / (n + 1.0);
    v[j - 1] = t * (t - 1.0);
  }
  return v;
}

}  // namespace

// In each entry the start and the minimizer must have n values, and m must equal the number of
// terms the residual function writes. The optimal values are often rounded to six to nine digits,
// so a comparison needs a tolerance.
std::vector<TestProblem> problemsMGHMore() {
  return {
      several(sumOfSquares("freudenstein_roth",
                           "Freudenstein and Roth (More-Garbow-Hillstrom 2), n = 2; a local "
                           "minimum f = 48.9842 at (11.41, -0.8968)",
                           2, 2, {0.5, -2.0}, 0.0, {5.0, 4.0}, freudensteinRoth)),
      sumOfSquares("jennrich_sampson", "Jennrich and Sampson (More-Garbow-Hillstrom 6), n = 2, m = 10",
                   2, 10, {0.3, 0.4}, 124.362182, {0.2578252137, 0.2578252137}, jennrichSampson),
      several(sumOfSquares("bard",
                           "Bard (More-Garbow-Hillstrom 8), n = 3; f = 17.4286 as x2, x3 -> -inf",
                           3, 15, {1.0, 1.0, 1.0}, 8.21487731e-3,
                           {0.08241055976, 1.133036092, 2.343695176}, bard)),
      sumOfSquares("gaussian", "Gaussian (More-Garbow-Hillstrom 9), n = 3", 3, 15, {0.4, 1.0, 0.0},
                   1.12793277e-8, {0.3989561378, 1.000019084, 0.0}, gaussian),
      sumOfSquares("meyer", "Meyer (More-Garbow-Hillstrom 10), n = 3, badly scaled", 3, 16,
                   {0.02, 4000.0, 250.0}, 87.9458, {0.005609636471, 6181.346346, 345.2236346},
                   meyer),
      sumOfSquares("gulf", "Gulf research and development (More-Garbow-Hillstrom 11), n = 3, m = 99",
                   3, 99, {5.0, 2.5, 0.15}, 0.0, {50.0, 25.0, 1.5}, gulf),
      sumOfSquares("box3d",
                   "Box three-dimensional (More-Garbow-Hillstrom 12), n = 3, m = 10; f = 0 also "
                   "at (10, 1, -1) and wherever x1 = x2, x3 = 0",
                   3, 10, {0.0, 10.0, 20.0}, 0.0, {1.0, 10.0, 1.0}, box3d),
      several(sumOfSquares("kowalik_osborne",
                           "Kowalik and Osborne (More-Garbow-Hillstrom 15), n = 4; f = 1.02734e-3 "
                           "as x1 -> inf, x3, x4 -> -inf",
                           4, 11, {0.25, 0.39, 0.415, 0.39}, 3.07505604e-4,
                           {0.1928069345, 0.1912823287, 0.1230565069, 0.1360623307},
                           kowalikOsborne)),
      sumOfSquares("brown_dennis", "Brown and Dennis (More-Garbow-Hillstrom 16), n = 4, m = 20", 4,
                   20, {25.0, 5.0, -5.0, -1.0}, 85822.2016,
                   {-11.59443990, 13.20363005, -0.4034394881, 0.2367787744}, brownDennis),
      sumOfSquares("osborne1", "Osborne 1 (More-Garbow-Hillstrom 17), n = 5, m = 33", 5, 33,
                   {0.5, 1.5, -1.0, 0.01, 0.02}, 5.46489469e-5,
                   {0.3754100521, 1.935846913, -1.464687137, 0.01286753464, 0.02212269966},
                   osborne1),
      several(sumOfSquares("biggs_exp6",
                           "Biggs EXP6 (More-Garbow-Hillstrom 18), n = 6, m = 13; a local minimum "
                           "f = 5.65565e-3",
                           6, 13, {1.0, 2.0, 1.0, 1.0, 1.0, 1.0}, 0.0,
                           {1.0, 10.0, 1.0, 5.0, 4.0, 3.0}, biggs)),
      sumOfSquares("osborne2", "Osborne 2 (More-Garbow-Hillstrom 19), n = 11, m = 65", 11, 65,
                   {1.3, 0.65, 0.65, 0.7, 0.6, 3.0, 5.0, 7.0, 2.0, 4.5, 5.5}, 4.01377363e-2,
                   {1.309977155, 0.4315537946, 0.633661699, 0.5994305348, 0.7541832263,
                    0.9042885799, 1.365811835, 4.823698817, 2.398684866, 4.568874598,
                    5.675341471},
                   osborne2),
      sumOfSquares("watson", "Watson (More-Garbow-Hillstrom 20), n = 9, m = 31", kWatsonN, 31,
                   std::vector<double>(kWatsonN, 0.0), 1.39976e-6,
                   {-1.530703652e-05, 0.9997897039, 0.01476396369, 0.1463423283, 1.000821103,
                    -2.617731141, 4.104403164, -3.143612279, 1.052626408},
                   watson),
      sumOfSquares("penalty1", "Penalty I (More-Garbow-Hillstrom 23), n = 10", kPenaltyN,
                   kPenaltyN + 1, ramp(kPenaltyN, 1.0), 7.08765e-5,
                   std::vector<double>(kPenaltyN, 0.1581223011), penalty1),
      sumOfSquares("penalty2", "Penalty II (More-Garbow-Hillstrom 24), n = 10", kPenaltyN,
                   2 * kPenaltyN, std::vector<double>(kPenaltyN, 0.5), 2.93660e-4,
                   {0.1999836052, 0.01035064847, 0.01960493448, 0.03208906722, 0.0499326774,
                    0.07651399515, 0.1186240729, 0.1921448723, 0.3473205869, 0.3691643742},
                   penalty2),
      sumOfSquares("boundary_value", "Discrete boundary value (More-Garbow-Hillstrom 28), n = 10",
                   kBvN, kBvN, bvStart(kBvN), 0.0, {-0.04316498252, -0.08157715653, -0.1144857144, -0.1409735769, -0.1599086962,
                    -0.1698772023, -0.1690899838, -0.1552495352, -0.1253558917, -0.07541653368},
                   boundaryValue),
      sumOfSquares("integral_equation",
                   "Discrete integral equation (More-Garbow-Hillstrom 29), n = 10", kBvN, kBvN,
                   bvStart(kBvN), 0.0, {-0.04316498252, -0.08157715653, -0.1144857144, -0.1409735769, -0.1599086962,
                    -0.1698772023, -0.1690899838, -0.1552495352, -0.1253558917, -0.07541653368},
                   integralEquation),
      sumOfSquares("broyden_tridiagonal", "Broyden tridiagonal (More-Garbow-Hillstrom 30), n = 10",
                   kBvN, kBvN, std::vector<double>(kBvN, -1.0), 0.0,
                   {-0.570722132, -0.68180695, -0.702210076, -0.7055106299, -0.7049061557,
                    -0.701496607, -0.6918893224, -0.6657965144, -0.596035109, -0.4164122575},
                   broydenTridiagonal),
      several(sumOfSquares("broyden_banded",
                   "Broyden banded (More-Garbow-Hillstrom 31), n = 10; a local minimum f = 3.05728 "
                   "near (0.211, 0.261, 0.228, ...)",
                   kBvN, kBvN, std::vector<double>(kBvN, -1.0), 0.0, {-0.4283028636, -0.4765964244, -0.5196524636, -0.5580993248, -0.5925061568,
                    -0.6245036822, -0.6232394714, -0.6213938418, -0.6204535967, -0.5864692707},
                   broydenBanded)),
      sumOfSquares("linear_full_rank",
                   "Linear function - full rank (More-Garbow-Hillstrom 32), n = 10, m = 20", 10,
                   20, std::vector<double>(10, 1.0), 10.0, std::vector<double>(10, -1.0),
                   linearFullRank),
      sumOfSquares("chebyquad", "Chebyquad (More-Garbow-Hillstrom 35), n = m = 8", kChebN, kChebN,
                   ramp(kChebN, 1.0 / (kChebN + 1)), 3.51687e-3,
                   {0.04315276015, 0.1930908404, 0.2663287069, 0.5, 0.5, 0.7336712931,
                    0.8069091596, 0.9568472398},
                   chebyquad),
  };
}
