// nlpOrdAmd.cpp - approximate minimum degree and approximate minimum fill
// orderings (quotient-graph elimination of Amestoy, Davis and Duff).
//
// Data layout: a symmetric graph in (pe, iw, len) form, 0-based, no self
// loops, every edge in both lists; iw has elbow room of at least n entries
// behind pFree.  One elimination serves both orderings; they differ only in
// the bucket a supervariable is kept in (its approximate degree for AMD, its
// approximate fill score for AMF) and in how the pivot is taken from the
// buckets.  No allocation; the only outside state read is the current host
// task's state word, polled before every pivot.
#include "ordering/nlpOrdAmd.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "ordering/NlpOrdControl.h"

namespace {

constexpr int32_t EMPTY = -1;

// Bucket keeping of the elimination: degree buckets (AMD) or score buckets
// (AMF, bucket n holding every score of n or more).
struct Buckets {
  bool fill;
  int32_t n;
  int32_t* head;
  int32_t* next;
  int32_t* last;
  int32_t* degree;
  int32_t* score;

  int32_t of(int32_t i) const {
    if (!fill) return degree[i];
    return score[i] < n ? score[i] : n;
  }
  void insert(int32_t i, int32_t b) {
    int32_t inext = head[b];
    if (inext != EMPTY) last[inext] = i;
    next[i] = inext;
    last[i] = EMPTY;
    head[b] = i;
  }
  void remove(int32_t i, int32_t b) {
    int32_t ilast = last[i], inext = next[i];
    if (inext != EMPTY) last[inext] = ilast;
    if (ilast != EMPTY)
      next[ilast] = inext;
    else
      head[b] = inext;
  }
};

// Every non-zero mark set to 1 and the counter to 2 when it reaches wbig.
int32_t clearFlag(int32_t wflg, int32_t wbig, int32_t* w, int32_t n) {
  if (wflg < 2 || wflg >= wbig) {
    for (int32_t x = 0; x < n; ++x)
      if (w[x] != 0) w[x] = 1;
    wflg = 2;
  }
  return wflg;
}

// Fill score (d(d-1) - (p-w)(p-w-1)) / (2w), or / (2 sqrt w) for type 0,
// truncated and held below INT_MAX.
int32_t fillScore(int32_t d, int32_t p, int32_t wgt, int32_t matrixType) {
  double dd = d, pw = static_cast<double>(p) - wgt;
  double s = dd * (dd - 1.0) - pw * (pw - 1.0);
  s /= matrixType == 0 ? 2.0 * std::sqrt(static_cast<double>(wgt)) : 2.0 * wgt;
  if (s >= 2147483647.0) return INT_MAX;
  if (s < 0.0) return 0;
  return static_cast<int32_t>(s);
}

// Statistical dense rule: vertices of degree well above the running average
// are set aside, from the highest degree down.
//   pe, iw, len  the graph (not modified); nv, elen  dense vertices get 0 and -1;
//   b            degree buckets of every vertex of positive degree.
void statisticalDense(int32_t n, const int32_t* pe, const int32_t* iw, const int32_t* len,
                      int32_t* nv, int32_t* elen, Buckets& b) {
  double a = static_cast<double>(pe[n]) / n;
  int32_t f = static_cast<int32_t>(a);
  double q = n, s = a;
  double r = 40.0 * std::sqrt(q) / q + s / (q - 1.0);
  for (int32_t d = n - 1; d >= f && d >= 0 && q > 1; --d) {
    while (q > 1 && b.head[d] != EMPTY) {
      int32_t v = b.head[d];
      double s2 = (q * s - 2.0 * d) / (q - 1.0);
      if (s - s2 < r) break;
      b.remove(v, d);
      nv[v] = 0;
      elen[v] = EMPTY;
      for (int32_t p = pe[v]; p < pe[v] + len[v]; ++p) {
        int32_t u = iw[p];
        if (nv[u] == 0 || elen[u] == nlpOrdFlip(1)) continue;
        int32_t du = b.degree[u];
        if (du >= f && du <= d) {
          b.remove(u, du);
          b.degree[u] = du - 1;
          if (du - 1 >= f) b.insert(u, du - 1);
        }
      }
      q -= 1;
      s = s2;
      r = q > 1 ? 40.0 * std::sqrt(q) / q + s / (q - 1.0) : 0.0;
    }
  }
}

int32_t eliminate(bool fill, int32_t n, int32_t* Pe, int32_t* Iw, int32_t* Len, int32_t iwlen,
                  int32_t pfree, int32_t* Nv, int32_t* Next, int32_t* Last, int32_t* Head,
                  int32_t* Elen, int32_t* Degree, int32_t* W, int32_t* score,
                  int32_t statDense, int32_t matrixType, int32_t sqrtDense) {
  if (n <= 0) return 0;
  NlpHostTask* task = nlpOrdCurrentTask();
  const int32_t nBuckets = fill ? n + 1 : n;
  Buckets b{fill, n, Head, Next, Last, Degree, score};

  for (int32_t i = 0; i < n; ++i) {
    Last[i] = EMPTY;
    Next[i] = EMPTY;
    Nv[i] = 1;
    W[i] = 1;
    Elen[i] = 0;
    Degree[i] = Len[i];
    if (fill) {
      int32_t c = Len[i];
      score[i] = c <= 46340 ? static_cast<int32_t>(static_cast<double>(c * (c - 1)) / 2.0)
                            : INT_MAX;
    }
  }
  for (int32_t k = 0; k < nBuckets; ++k) Head[k] = EMPTY;
  const int32_t wbig = INT_MAX - n;
  int32_t wflg = clearFlag(0, wbig, W, n);
  int32_t nel = 0;

  // Dense and empty vertices; every other vertex enters its bucket.
  if (statDense == 0) {
    int32_t t;
    if ((matrixType == 1 || matrixType == 2) && sqrtDense == 0) {
      t = (Pe[n] / n) * 50;
    } else {
      double x = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n)));
      t = x < n ? static_cast<int32_t>(x) : n;
    }
    for (int32_t i = 0; i < n; ++i) {
      int32_t deg = Degree[i];
      if (deg == 0) {
        Elen[i] = nlpOrdFlip(1);
        ++nel;
        Pe[i] = EMPTY;
        W[i] = 0;
      } else if (deg > t) {
        Nv[i] = 0;
        Elen[i] = EMPTY;
        ++nel;
        Pe[i] = EMPTY;
      } else {
        b.insert(i, b.of(i));
      }
    }
  } else {
    // Degree buckets first; Pe is kept until the rule has looked at the lists.
    Buckets db{false, n, Head, Next, Last, Degree, score};
    for (int32_t i = 0; i < n; ++i) {
      if (Degree[i] == 0) {
        Elen[i] = nlpOrdFlip(1);
        ++nel;
        W[i] = 0;
      } else {
        db.insert(i, Degree[i]);
      }
    }
    // Pe still holds the list starts; the rule marks dense vertices in Nv and
    // Elen, then every degree is reset and the buckets are rebuilt.
    statisticalDense(n, Pe, Iw, Len, Nv, Elen, db);
    for (int32_t k = 0; k < nBuckets; ++k) Head[k] = EMPTY;
    for (int32_t i = 0; i < n; ++i) {
      Degree[i] = Len[i];
      Next[i] = EMPTY;
      Last[i] = EMPTY;
    }
    for (int32_t i = 0; i < n; ++i) {
      if (Elen[i] == nlpOrdFlip(1)) {
        Pe[i] = EMPTY;
      } else if (Nv[i] == 0) {
        Pe[i] = EMPTY;
        ++nel;
      } else {
        b.insert(i, b.of(i));
      }
    }
  }

  int32_t mindeg = 0, lemax = 0;
  const uint32_t hmod = static_cast<uint32_t>(n);

  while (nel < n) {
    if (nlpOrdCancelled(task)) return NLP_ORD_CANCELLED;

    // ---- pivot: head of the lowest non-empty bucket ----------------------
    int32_t me = EMPTY, deg;
    for (deg = mindeg; deg < n; ++deg) {
      me = Head[deg];
      if (me != EMPTY) break;
    }
    if (me == EMPTY && fill) {
      // Every bucket below n is empty: smallest score in bucket n.
      deg = n;
      for (int32_t i = Head[n]; i != EMPTY; i = Next[i])
        if (me == EMPTY || score[i] < score[me]) me = i;
    }
    if (me == EMPTY) return NLP_ORD_STRUCTURE;  // inconsistent input; never on a valid graph
    mindeg = deg;
    b.remove(me, deg);

    int32_t elenme = Elen[me];
    int32_t nvpiv = Nv[me];
    nel += nvpiv;

    // ---- construct the new element Lme ------------------------------------
    Nv[me] = -nvpiv;
    int32_t degme = 0, pme1, pme2;
    if (elenme == 0) {
      // in place in the pivot's own list
      pme1 = Pe[me];
      pme2 = pme1 - 1;
      int32_t pend = pme1 + Len[me];
      for (int32_t p = pme1; p < pend; ++p) {
        int32_t i = Iw[p], nvi = Nv[i];
        if (nvi > 0) {
          degme += nvi;
          Nv[i] = -nvi;
          Iw[++pme2] = i;
          b.remove(i, b.of(i));
        }
      }
    } else {
      // at the end of iw, from the pivot's elements and variables
      int32_t p = Pe[me];
      pme1 = pfree;
      int32_t slenme = Len[me] - elenme;
      for (int32_t knt1 = 1; knt1 <= elenme + 1; ++knt1) {
        int32_t e, pj, ln;
        if (knt1 > elenme) {
          e = me;
          pj = p;
          ln = slenme;
        } else {
          e = Iw[p++];
          pj = Pe[e];
          ln = Len[e];
        }
        for (int32_t knt2 = 1; knt2 <= ln; ++knt2) {
          int32_t i = Iw[pj++], nvi = Nv[i];
          if (nvi <= 0) continue;
          if (pfree >= iwlen) {
            // garbage collection of iw
            Pe[me] = p;
            Len[me] -= knt1;
            if (Len[me] == 0) Pe[me] = EMPTY;
            Pe[e] = pj;
            Len[e] = ln - knt2;
            if (Len[e] == 0) Pe[e] = EMPTY;
            for (int32_t j = 0; j < n; ++j) {
              int32_t pn = Pe[j];
              if (pn >= 0) {
                Pe[j] = Iw[pn];
                Iw[pn] = nlpOrdFlip(j);
              }
            }
            int32_t psrc = 0, pdst = 0, pend = pme1 - 1;
            while (psrc <= pend) {
              int32_t j = nlpOrdFlip(Iw[psrc++]);
              if (j >= 0) {
                Iw[pdst] = Pe[j];
                Pe[j] = pdst++;
                int32_t lenj = Len[j];
                for (int32_t knt3 = 0; knt3 <= lenj - 2; ++knt3) Iw[pdst++] = Iw[psrc++];
              }
            }
            int32_t p1 = pdst;
            for (psrc = pme1; psrc <= pfree - 1; ++psrc) Iw[pdst++] = Iw[psrc];
            pme1 = p1;
            pfree = pdst;
            pj = Pe[e];
            p = Pe[me];
          }
          degme += nvi;
          Nv[i] = -nvi;
          Iw[pfree++] = i;
          b.remove(i, b.of(i));
        }
        if (e != me) {
          Pe[e] = nlpOrdFlip(me);  // absorbed
          W[e] = 0;
        }
      }
      pme2 = pfree - 1;
    }
    Degree[me] = degme;
    Pe[me] = pme1;
    Len[me] = pme2 - pme1 + 1;
    Elen[me] = nlpOrdFlip(nvpiv + degme);

    wflg = clearFlag(wflg, wbig, W, n);

    // ---- scan 1: |Le \ Lme| for every element of a variable in Lme ---------
    for (int32_t pme = pme1; pme <= pme2; ++pme) {
      int32_t i = Iw[pme], eln = Elen[i];
      if (eln <= 0) continue;
      int32_t nvi = -Nv[i], wnvi = wflg - nvi;
      for (int32_t p = Pe[i]; p <= Pe[i] + eln - 1; ++p) {
        int32_t e = Iw[p], we = W[e];
        if (we >= wflg)
          we -= nvi;
        else if (we != 0)
          we = Degree[e] + wnvi;
        W[e] = we;
      }
    }

    // ---- scan 2: degree update and element absorption -----------------------
    for (int32_t pme = pme1; pme <= pme2; ++pme) {
      int32_t i = Iw[pme];
      int32_t p1 = Pe[i], p2 = p1 + Elen[i] - 1, pn = p1;
      uint32_t hash = 0;
      int32_t dg = 0;
      for (int32_t p = p1; p <= p2; ++p) {
        int32_t e = Iw[p], we = W[e];
        if (we == 0) continue;
        int32_t dext = we - wflg;
        if (dext > 0) {
          dg += dext;
          Iw[pn++] = e;
          hash += static_cast<uint32_t>(e);
        } else {
          Pe[e] = nlpOrdFlip(me);  // aggressive absorption
          W[e] = 0;
        }
      }
      Elen[i] = pn - p1 + 1;
      int32_t p3 = pn, p4 = p1 + Len[i];
      for (int32_t p = p2 + 1; p < p4; ++p) {
        int32_t j = Iw[p], nvj = Nv[j];
        if (nvj > 0) {
          dg += nvj;
          Iw[pn++] = j;
          hash += static_cast<uint32_t>(j);
        }
      }
      if (Elen[i] == 1 && p3 == pn) {
        // mass elimination: i is adjacent to nothing but me
        Pe[i] = nlpOrdFlip(me);
        int32_t nvi = -Nv[i];
        degme -= nvi;
        nvpiv += nvi;
        nel += nvi;
        Nv[i] = 0;
        Elen[i] = EMPTY;
      } else {
        if (dg < Degree[i]) Degree[i] = dg;
        Iw[pn] = Iw[p3];
        Iw[p3] = Iw[p1];
        Iw[p1] = me;
        Len[i] = pn - p1 + 1;
        int32_t hb = static_cast<int32_t>(hash % hmod);
        int32_t j = Head[hb];
        if (j <= EMPTY) {
          Next[i] = nlpOrdFlip(j);
          Head[hb] = nlpOrdFlip(i);
        } else {
          Next[i] = Last[j];
          Last[j] = i;
        }
        Last[i] = hb;
      }
    }
    Degree[me] = degme;
    if (degme > lemax) lemax = degme;
    wflg += lemax;
    wflg = clearFlag(wflg, wbig, W, n);

    // ---- supervariable detection ---------------------------------------------
    for (int32_t pme = pme1; pme <= pme2; ++pme) {
      int32_t i = Iw[pme];
      if (Nv[i] >= 0) continue;
      int32_t hb = Last[i];
      int32_t j = Head[hb];
      if (j == EMPTY) {
        i = EMPTY;
      } else if (j < EMPTY) {
        i = nlpOrdFlip(j);
        Head[hb] = EMPTY;
      } else {
        i = Last[j];
        Last[j] = EMPTY;
      }
      while (i != EMPTY && Next[i] != EMPTY) {
        int32_t ln = Len[i], eln = Elen[i];
        for (int32_t p = Pe[i] + 1; p <= Pe[i] + ln - 1; ++p) W[Iw[p]] = wflg;
        int32_t jlast = i;
        j = Next[i];
        while (j != EMPTY) {
          bool ok = Len[j] == ln && Elen[j] == eln;
          for (int32_t p = Pe[j] + 1; ok && p <= Pe[j] + ln - 1; ++p)
            if (W[Iw[p]] != wflg) ok = false;
          if (ok) {
            Pe[j] = nlpOrdFlip(i);
            Nv[i] += Nv[j];
            Nv[j] = 0;
            Elen[j] = EMPTY;
            j = Next[j];
            Next[jlast] = j;
          } else {
            jlast = j;
            j = Next[j];
          }
        }
        ++wflg;
        i = Next[i];
      }
    }

    // ---- restore buckets, remove non-principal variables from Lme -------------
    int32_t p = pme1;
    int32_t nleft = n - nel;
    for (int32_t pme = pme1; pme <= pme2; ++pme) {
      int32_t i = Iw[pme], nvi = -Nv[i];
      if (nvi <= 0) continue;
      Nv[i] = nvi;
      int32_t d1 = Degree[i] + degme - nvi, d2 = nleft - nvi;
      int32_t d = d1 < d2 ? d1 : d2;
      Degree[i] = d;
      if (fill) score[i] = fillScore(d, degme, nvi, matrixType);
      int32_t bk = b.of(i);
      b.insert(i, bk);
      if (bk < mindeg) mindeg = bk;
      Iw[p++] = i;
    }
    Nv[me] = nvpiv;
    Len[me] = p - pme1;
    if (Len[me] == 0) {
      Pe[me] = EMPTY;
      W[me] = 0;
    }
    if (elenme != 0) pfree = p;
  }

  // ---- finish: tree, postorder, positions ---------------------------------------
  for (int32_t i = 0; i < n; ++i) {
    Pe[i] = nlpOrdFlip(Pe[i]);
    Elen[i] = nlpOrdFlip(Elen[i]);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (Nv[i] != 0) continue;
    int32_t j = Pe[i];
    if (j == EMPTY) continue;  // dense
    while (Nv[j] == 0) j = Pe[j];
    int32_t e = j;
    j = i;
    while (Nv[j] == 0) {
      int32_t jnext = Pe[j];
      Pe[j] = e;
      j = jnext;
    }
  }
  nlpOrdTreePostorder(n, Pe, Nv, Elen, W, Head, Next, Last);
  for (int32_t k = 0; k < n; ++k) {
    Head[k] = EMPTY;
    Next[k] = EMPTY;
  }
  for (int32_t e = 0; e < n; ++e)
    if (W[e] != EMPTY) Head[W[e]] = e;
  nel = 0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t e = Head[k];
    if (e == EMPTY) break;
    Next[e] = nel;
    nel += Nv[e];
  }
  for (int32_t i = 0; i < n; ++i) {
    if (Nv[i] != 0) continue;
    int32_t e = Pe[i];
    if (e != EMPTY) {
      Next[i] = Next[e];
      Next[e]++;
    } else {
      Next[i] = nel++;  // dense vertices last, in increasing order
    }
  }
  for (int32_t i = 0; i < n; ++i) Last[Next[i]] = i;
  return 0;
}

}  // namespace

int32_t nlpOrdAMD(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                  int32_t pFree, int32_t* nv, int32_t* next, int32_t* last, int32_t* head,
                  int32_t* elen, int32_t* degree, int32_t* w, int32_t statDense,
                  int32_t matrixType, int32_t sqrtDense) {
  return eliminate(false, n, pe, iw, len, iwLen, pFree, nv, next, last, head, elen, degree, w,
                   nullptr, statDense, matrixType, sqrtDense);
}

int32_t nlpOrdAMF(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                  int32_t pFree, int32_t* nv, int32_t* next, int32_t* last, int32_t* head,
                  int32_t* elen, int32_t* degree, int32_t* w, int32_t* score,
                  int32_t statDense, int32_t matrixType, int32_t sqrtDense) {
  return eliminate(true, n, pe, iw, len, iwLen, pFree, nv, next, last, head, elen, degree, w,
                   score, statDense, matrixType, sqrtDense);
}

int32_t nlpOrdTreePostorder(int32_t n, const int32_t* parent, const int32_t* nv,
                            const int32_t* frontSize, int32_t* order, int32_t* child,
                            int32_t* sibling, int32_t* stack) {
  for (int32_t j = 0; j < n; ++j) {
    child[j] = EMPTY;
    sibling[j] = EMPTY;
  }
  // child lists from the highest node down: children in increasing order
  for (int32_t j = n - 1; j >= 0; --j) {
    if (nv[j] <= 0) continue;
    int32_t par = parent[j];
    if (par != EMPTY) {
      sibling[j] = child[par];
      child[par] = j;
    }
  }
  // the child with the largest front goes last (a later child wins a tie)
  for (int32_t i = 0; i < n; ++i) {
    if (nv[i] <= 0 || child[i] == EMPTY) continue;
    int32_t fprev = EMPTY, maxfr = EMPTY, bigfprev = EMPTY, bigf = EMPTY;
    for (int32_t f = child[i]; f != EMPTY; f = sibling[f]) {
      if (frontSize[f] >= maxfr) {
        maxfr = frontSize[f];
        bigfprev = fprev;
        bigf = f;
      }
      fprev = f;
    }
    int32_t fnext = sibling[bigf];
    if (fnext != EMPTY) {
      if (bigfprev == EMPTY)
        child[i] = fnext;
      else
        sibling[bigfprev] = fnext;
      sibling[bigf] = EMPTY;
      sibling[fprev] = bigf;
    }
  }
  for (int32_t i = 0; i < n; ++i) order[i] = EMPTY;
  int32_t k = 0;
  for (int32_t root = 0; root < n; ++root) {
    if (parent[root] != EMPTY || nv[root] <= 0) continue;
    // depth first with an explicit stack; a node after all its children
    int32_t top = 0;
    stack[0] = root;
    while (top >= 0) {
      int32_t i = stack[top];
      if (child[i] != EMPTY) {
        for (int32_t f = child[i]; f != EMPTY; f = sibling[f]) ++top;
        int32_t h = top;
        for (int32_t f = child[i]; f != EMPTY; f = sibling[f]) stack[h--] = f;
        child[i] = EMPTY;
      } else {
        --top;
        order[i] = k++;
      }
    }
  }
  return k;
}
