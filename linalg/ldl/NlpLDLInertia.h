// NlpLDLInertia.h - inertia and pivot ratio of a block-diagonal D, summed
// pivot by pivot; both factor layouts feed it the pivots as they store them.
#pragma once

#include <cmath>
#include <cstdint>

#include "linalg/NlpLDLControl.h"

struct NlpLDLInertia {
  int32_t nPos = 0;
  int32_t nNonPos = 0;
  double dmin = 1e20;
  double dmax = 0.0;
  bool minSeen = false;  // some pivot magnitude entered the minimum
  bool finite = true;    // every pivot entry is finite

  // A 1x1 pivot d.
  void one(double d) {
    finite = finite && std::isfinite(d);
    if (d > 0.0) ++nPos; else ++nNonPos;
    const double ad = std::fabs(d);
    if (ad < dmin) dmin = ad;
    if (ad > dmax) dmax = ad;
    minSeen = true;
  }
  // A 2x2 pivot [a b; b c].  Signs of the eigenvalues from the determinant
  // and the trace: the eigenvalue formula itself cancels to 0 for the small
  // eigenvalue of a block such as [0 b; b c] with |c| >> |b|.
  void two(double a, double b, double c) {
    finite = finite && std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
    const double ac = a * c, bb = b * b;
    if (ac < bb) {
      ++nPos;  // det < 0: one eigenvalue of each sign
      ++nNonPos;
    } else if (a + c > 0.0) {
      nPos += (ac > bb) ? 2 : 1;  // det = 0: the other eigenvalue is 0
      nNonPos += (ac > bb) ? 0 : 1;
    } else {
      nNonPos += 2;
    }
    const double hi = std::fmax(std::fabs(a), std::fabs(c));
    const double lo = std::fmin(std::fabs(a), std::fabs(c));
    if (hi > dmax) dmax = hi;
    if (lo > 0.0 && lo < dmin) dmin = lo;
    if (lo > 0.0) minSeen = true;
  }
  // Another sum of pivots (of other columns) joins this one.
  void add(const NlpLDLInertia& o) {
    nPos += o.nPos;
    nNonPos += o.nNonPos;
    if (o.dmin < dmin) dmin = o.dmin;
    if (o.dmax > dmax) dmax = o.dmax;
    minSeen = minSeen || o.minSeen;
    finite = finite && o.finite;
  }
  // Writes nPositive, nNonPositive and pivotRatio when the control asks for
  // the inertia.  Only 2x2 pivots with a zero diagonal entry: the smallest
  // magnitude is that 0 (the ratio never exceeds 1).
  void write(NlpLDLControl* control) const {
    if (!control->computeInertia) return;
    control->nPositive = nPos;
    control->nNonPositive = nNonPos;
    control->pivotRatio = (dmax < 1.1102230246251565e-16 || !minSeen) ? 0.0 : dmin / dmax;
  }
};
