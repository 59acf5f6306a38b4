// problemsMultimodal.cpp - problems with many local minima and known global
// optima, for the multistart strategies: six-hump camel, Branin, Rastrigin
// and Levy (scalable), the Gomez-Levy constrained camel, and a larger chain of
// coupled double wells with a dense Hessian.
//
// Optima: six-hump camel f* = -1.0316284535 at +-(0.0898420, -0.7126564);
// Branin f* = 5/(4 pi) = 0.397887357729738 at (-pi, 12.275), (pi, 2.275),
// (9.42478, 2.475); Rastrigin and Levy f* = 0 at 0 and at 1 respectively;
// Gomez-Levy f* = -1.031628453 at (0.089842, -0.712656) (A. V. Levy and
// S. Gomez, "The tunneling method applied to global optimization", 1985).
#include "problems/problemsMultimodal.h"

#include <cmath>
#include <string>

namespace {

const double inf = kTestInf;
const double kPi = 3.14159265358979323846;

// Upper triangle of a dense n x n Hessian in compressed columns.
void densePattern(TestProblem& p) {
  // Needs p.n set beforehand. For n = 2 it gives hessColStart {0, 1, 3} and hessRow {0, 0, 1}, so
  // h[0], h[1], h[2] in the Hessian callbacks stand for (0,0), (0,1) and (1,1).
  p.hessColStart.assign(1, 0);
  p.hessRow.clear();
  for (int32_t j = 0; j < p.n; ++j) {
    for (int32_t i = 0; i <= j; ++i) p.hessRow.push_back(i);
    p.hessColStart.push_back(static_cast<int32_t>(p.hessRow.size()));
  }
}

// ---- six-hump camel terms (also the Gomez-Levy objective) ---------------------------------
void camel(const double* x, double* f, double* g) {
  const double a = x[0], b = x[1], a2 = a * a, b2 = b * b;
  // Either output pointer may be null, and its part is then skipped.
  if (f) *f = 4 * a2 - 2.1 * a2 * a2 + a2 * a2 * a2 / 3 + a * b - 4 * b2 + 4 * b2 * b2;
  if (g) {
    g[0] = 8 * a - 8.4 * a2 * a + 2 * a2 * a2 * a + b;
    g[1] = a - 8 * b + 16 * b2 * b;
  }
}
void camelHess(const double* x, double s, double* h) {
  const double a2 = x[0] * x[0];
  // Assigns all three entries, so terms from a constraint have to be added after this call, as
  // problemGomezLevy does.
  h[0] = s * (8 - 25.2 * a2 + 10 * a2 * a2);
  // The only cross term of the objective is a * b, whose mixed derivative is 1.
  h[1] = s;
  h[2] = s * (-8 + 48 * x[1] * x[1]);
}

// ---- Levy: the one-variable pieces in w = 1 + (x - 1) / 4 ----------------------------------
// value, first and second derivative in w of coordinate i of n.
void levyPiece(int32_t i, int32_t n, double w, double* v, double* d1, double* d2) {
  *v = *d1 = *d2 = 0.0;
  // u is the squared distance from the minimum at w = 1. Its second derivative is the constant 2,
  // which appears as 2 * q in the product rule for d2 below.
  const double u = (w - 1) * (w - 1), du = 2 * (w - 1);
  // This test is separate from the next one, so for n = 1 the single coordinate gets both the
  // first-coordinate term and the last-coordinate term.
  if (i == 0) {
    const double s = std::sin(kPi * w);
    *v += s * s;
    *d1 += kPi * std::sin(2 * kPi * w);
    *d2 += 2 * kPi * kPi * std::cos(2 * kPi * w);
  }
  if (i < n - 1) {
    const double s = std::sin(kPi * w + 1);
    const double q = 1 + 10 * s * s;
    // Uses 2 sin(z) cos(z) = sin(2z): the derivative of 10 sin(z)^2 with z = pi w + 1 is 10 pi
    // sin(2 pi w + 2).
    const double dq = 10 * kPi * std::sin(2 * kPi * w + 2);
    const double ddq = 20 * kPi * kPi * std::cos(2 * kPi * w + 2);
    *v += u * q;
    *d1 += du * q + u * dq;
    *d2 += 2 * q + 2 * du * dq + u * ddq;
  } else {
    // The last coordinate has its own factor, without the shift by 1. Every piece is a square or a
    // square times q >= 1, so none is negative, and all vanish at w = 1.
    const double s = std::sin(2 * kPi * w);
    const double q = 1 + s * s;
    const double dq = 2 * kPi * std::sin(4 * kPi * w);
    const double ddq = 8 * kPi * kPi * std::cos(4 * kPi * w);
    *v += u * q;
    *d1 += du * q + u * dq;
    *d2 += 2 * q + 2 * du * dq + u * ddq;
  }
}

// The global minimum x_i = t of the double-well chain: every well term is at its own
// minimum (4t^3 - 4t + 0.05 = 0, the root left of 0) and the coupling, never negative,
// vanishes there.
double wellChainRoot() {
  // Newton's method from the left well. The first step has r = 0.05 and dr = 8, giving t =
  // -1.00625; the root is near -1.00619. The slope dr stays near 8 there, so the division is well
  // defined and the fixed 100 iterations need no stopping test.
  double t = -1.0;
  for (int k = 0; k < 100; ++k) {
    const double r = 4 * t * t * t - 4 * t + 0.05;
    const double dr = 12 * t * t - 4;
    t -= r / dr;
  }
  return t;
}

}  // namespace

TestProblem problemSixHumpCamel() {
  TestProblem p;
  p.multimodal = true;
  p.name = "sixhump";
  p.description = "six-hump camel on [-3,3]x[-2,2], six local minima";
  p.n = 2;
  p.m = 0;
  // Row starts have m + 1 entries, so a problem without constraints still needs the single 0.
  p.jacRowStart = {0};
  p.xl = {-3, -2};
  p.xu = {3, 2};
  p.x0 = {1.5, 1.0};
  densePattern(p);
  p.objective = [](const double* x, double* f, double* g) {
    camel(x, f, g);
    return 0;
  };
  p.hessian = [](const double* x, double s, const double*, double* h) {
    camelHess(x, s, h);
    return 0;
  };
  p.fStar = -1.0316284534898774;
  // Only one of the two global minima is stored. The objective is unchanged when both coordinates
  // change sign, so a solver may equally end at the negated point with the same fStar.
  p.xStar = {0.08984201368301331, -0.7126564032704135};
  return p;
}

TestProblem problemBranin() {
  TestProblem p;
  p.multimodal = true;
  p.name = "branin";
  p.description = "Branin on [-5,10]x[0,15], three global minima";
  p.n = 2;
  p.m = 0;
  p.jacRowStart = {0};
  p.xl = {-5, 0};
  p.xu = {10, 15};
  p.x0 = {0.0, 0.0};
  densePattern(p);
  // Static storage lets the lambdas below use these constants without capturing them.
  static const double b = 5.1 / (4 * kPi * kPi), c = 5 / kPi, t = 1 / (8 * kPi);
  p.objective = [](const double* x, double* f, double* g) {
    // q is the squared residual's base; the gradient and Hessian callbacks differentiate through
    // it with dq/dx0 = -2 b x0 + c.
    const double q = x[1] - b * x[0] * x[0] + c * x[0] - 6;
    if (f) *f = q * q + 10 * (1 - t) * std::cos(x[0]) + 10;
    if (g) {
      g[0] = 2 * q * (-2 * b * x[0] + c) - 10 * (1 - t) * std::sin(x[0]);
      g[1] = 2 * q;
    }
    return 0;
  };
  p.hessian = [](const double* x, double s, const double*, double* h) {
    const double q = x[1] - b * x[0] * x[0] + c * x[0] - 6, dq = -2 * b * x[0] + c;
    // The term -4 b q comes from the second derivative of q in x0, which is -2 b, times 2 q.
    h[0] = s * (2 * dq * dq - 4 * b * q - 10 * (1 - t) * std::cos(x[0]));
    h[1] = s * 2 * dq;
    h[2] = s * 2;
    return 0;
  };
  // At (pi, 2.275) q = 2.275 - 1.275 + 5 - 6 = 0 and the cosine is -1, so f = 10 t = 5 / (4 pi).
  // The other two minima have the same value, so compare a result by fStar rather than by distance
  // to xStar.
  p.fStar = 5.0 / (4.0 * kPi);
  p.xStar = {kPi, 2.275};
  return p;
}

TestProblem problemRastrigin(int32_t n) {
  TestProblem p;
  p.multimodal = true;
  // The plain name belongs to n = 2 alone; other sizes carry n in the name, such as rastrigin_10.
  p.name = n == 2 ? "rastrigin" : testProblemStoredName("rastrigin_" + std::to_string(n));
  p.description = "Rastrigin on [-5.12,5.12]^n, about 11^n local minima (scalable)";
  p.n = n;
  p.m = 0;
  p.jacRowStart = {0};
  p.xl.assign(n, -5.12);
  p.xu.assign(n, 5.12);
  // The start lies near a local peak in each coordinate: cos(5 pi) = -1 makes the second
  // derivative 2 - 40 pi^2, about -393.
  p.x0.assign(n, 2.5);
  // The objective is a sum of one-variable terms, so the Hessian callback writes just n values,
  // h[i] for variable i.
  testProblemDiagonalHessian(p);
  p.objective = [n](const double* x, double* f, double* g) {
    // The constant 10 n cancels the -10 that each cosine contributes at x = 0, which makes the
    // minimum exactly 0.
    double s = 10.0 * n;
    for (int32_t i = 0; i < n; ++i) {
      s += x[i] * x[i] - 10 * std::cos(2 * kPi * x[i]);
      if (g) g[i] = 2 * x[i] + 20 * kPi * std::sin(2 * kPi * x[i]);
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    for (int32_t i = 0; i < n; ++i) h[i] = s * (2 + 40 * kPi * kPi * std::cos(2 * kPi * x[i]));
    return 0;
  };
  p.fStar = 0.0;
  p.xStar.assign(n, 0.0);
  // The argument is the number of variables wanted, not a row count. The call builds a new problem
  // whose callbacks capture their own n.
  p.sized = [](int64_t m) { return problemRastrigin(static_cast<int32_t>(m)); };
  return p;
}

TestProblem problemLevy(int32_t n) {
  TestProblem p;
  p.multimodal = true;
  p.name = n == 2 ? "levy" : testProblemStoredName("levy_" + std::to_string(n));
  p.description = "Levy on [-10,10]^n, many local minima (scalable)";
  p.n = n;
  p.m = 0;
  p.jacRowStart = {0};
  p.xl.assign(n, -10);
  p.xu.assign(n, 10);
  p.x0.assign(n, -5.0);
  testProblemDiagonalHessian(p);
  p.objective = [n](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      double v, d1, d2;
      // x = 1 maps to w = 1, the minimum of every piece, and the start x = -5 maps to w = -0.5.
      levyPiece(i, n, 1 + (x[i] - 1) / 4, &v, &d1, &d2);
      s += v;
      // levyPiece differentiates in w, and dw/dx = 1/4: the gradient takes one factor 1/4 and the
      // Hessian below takes its square, 1/16.
      if (g) g[i] = d1 / 4;
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    for (int32_t i = 0; i < n; ++i) {
      double v, d1, d2;
      levyPiece(i, n, 1 + (x[i] - 1) / 4, &v, &d1, &d2);
      h[i] = s * d2 / 16;
    }
    return 0;
  };
  p.fStar = 0.0;
  p.xStar.assign(n, 1.0);
  p.sized = [](int64_t m) { return problemLevy(static_cast<int32_t>(m)); };
  return p;
}

TestProblem problemGomezLevy() {
  TestProblem p;
  p.multimodal = true;
  p.name = "gomez_levy";
  p.description = "camel with -sin(4 pi x) + 2 sin(2 pi y)^2 <= 1.5: several local solutions";
  p.n = 2;
  p.m = 1;
  p.xl = {-1, -1};
  p.xu = {0.75, 1};
  // The row is one-sided, so its lower bound is infinite.
  p.cl = {-inf};
  p.cu = {1.5};
  // The start is feasible: both sines vanish at (-0.5, 0.5), so the constraint value is 0.
  p.x0 = {-0.5, 0.5};
  p.jacRowStart = {0, 2};
  p.jacCol = {0, 1};
  densePattern(p);
  p.objective = [](const double* x, double* f, double* g) {
    camel(x, f, g);
    return 0;
  };
  p.constraints = [](const double* x, double* c, double* jac) {
    const double s = std::sin(2 * kPi * x[1]);
    if (c) c[0] = -std::sin(4 * kPi * x[0]) + 2 * s * s;
    if (jac) {
      jac[0] = -4 * kPi * std::cos(4 * kPi * x[0]);
      // The derivative of 2 sin(2 pi y)^2, again by the double-angle formula.
      jac[1] = 4 * kPi * std::sin(4 * kPi * x[1]);
    }
    return 0;
  };
  p.hessian = [](const double* x, double s, const double* mult, double* h) {
    // camelHess overwrites h, so it must run before the constraint's part is added. h[1] needs no
    // addition because the constraint has no cross term.
    camelHess(x, s, h);
    // A null mult counts as a zero multiplier and leaves the objective's Hessian alone.
    const double y = mult ? mult[0] : 0.0;
    h[0] += y * 16 * kPi * kPi * std::sin(4 * kPi * x[0]);
    h[2] += y * 16 * kPi * kPi * std::cos(4 * kPi * x[1]);
    return 0;
  };
  p.fStar = -1.031628453;
  // The constraint is about 0.99 here, so it is inactive and the camel's own minimum survives. At
  // the mirrored point it is about 2.80, above 1.5, which leaves one global solution instead of
  // two.
  p.xStar = {0.089842, -0.712656};
  p.linearRows = {false};
  return p;
}

TestProblem problemWellChain(int32_t n) {
  TestProblem p;
  p.multimodal = true;
  p.name = n == 100 ? "wellchain" : testProblemStoredName("wellchain_" + std::to_string(n));
  p.description =
      "sum (x_i^2-1)^2 + 0.3 sum (x_i-x_{i+1})^2 + 0.05 sum x on [-2,2]^n "
      "(dense Hessian pattern, two wells per variable)";
  p.n = n;
  p.m = 0;
  p.jacRowStart = {0};
  p.xl.assign(n, -2);
  p.xu.assign(n, 2);
  // Every variable starts in the right-hand well, while the tilt 0.05 x makes the left-hand one
  // lower, so a plain descent tends to stay in the wrong well.
  p.x0.assign(n, 0.9);
  densePattern(p);
  p.objective = [n](const double* x, double* f, double* g) {
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double q = x[i] * x[i] - 1;
      s += q * q + 0.05 * x[i];
      // This assignment must come before the two coupling updates below, which add to g[i]. Each
      // link's cost is summed once, at its left end, but its gradient reaches both ends.
      if (g) g[i] = 4 * x[i] * q + 0.05;
      if (i + 1 < n) {
        const double d = x[i] - x[i + 1];
        s += 0.3 * d * d;
        if (g) g[i] += 0.6 * d;
      }
      if (i > 0 && g) g[i] -= 0.6 * (x[i - 1] - x[i]);
    }
    if (f) *f = s;
    return 0;
  };
  p.hessian = [n](const double* x, double s, const double*, double* h) {
    // k follows the column order set by densePattern. The true Hessian is tridiagonal, yet the
    // zeros are written too: 5050 stored values for n = 100, of which 199 lie on the two
    // diagonals.
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i <= j; ++i, ++k) {
        double v = 0.0;
        if (i == j) {
          // Each neighbour adds 0.6 to the diagonal, so the end variables get it once and inner
          // ones twice.
          v += 12 * x[j] * x[j] - 4 + ((j > 0) ? 0.6 : 0.0) + ((j + 1 < n) ? 0.6 : 0.0);
        } else if (i == j - 1) {
          v -= 0.6;
        }
        h[k] = s * v;
      }
    }
    return 0;
  };
  const double t = wellChainRoot();
  // With all x_i equal the coupling is zero, so the optimum is n times one well's value, about
  // -5.02 for n = 100.
  p.fStar = n * ((t * t - 1) * (t * t - 1) + 0.05 * t);
  p.xStar.assign(n, t);
  return p;
}
