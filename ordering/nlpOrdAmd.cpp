// nlpOrdAmd.cpp - approximate minimum degree (AMD) and approximate minimum
// fill (AMF) orderings of a symmetric graph.
//
// What it computes: a permutation of the vertices of a symmetric graph G such
// that the triangular factor of P A P' (A with the pattern of G) has little
// fill.  Vertices are eliminated one supervariable at a time in the quotient
// graph of Amestoy, Davis and Duff (SIAM J. Matrix Anal. Appl. 17(4), 1996):
// AMD takes the supervariable of least approximate external degree, AMF the
// one of least approximate fill score.  Both use element absorption, mass
// elimination, supervariable detection by hashing, aggressive absorption
// (always on) and approximate external degrees; they differ only in the
// bucket a supervariable is kept in and in how the pivot is taken from the
// buckets.
//
// Notation.  A vertex is a variable until it is eliminated; it then becomes
// an element, which stands for the clique of the filled graph that its
// elimination made.  me is the element of the current pivot, Lme its list of
// variables, Le that of element e, and |Le \ Lme| the external degree of e
// with respect to me.  A supervariable is a set of variables with the same
// adjacency; its principal variable i stands for it and carries its size.
//
// Data layout (all int32, the caller's arrays, 0-based, FLIP(x) = -x - 2):
//   pe, len   the list of vertex i is iw[pe[i] .. pe[i]+len[i]-1]: for a
//             variable its elen[i] elements first, then its variables; for an
//             element its variables Le.  pe[i] = FLIP(j) when i was absorbed
//             into element j or merged into supervariable j; -1 for an empty
//             list (empty element, dense vertex, element with empty Le).
//   elen      variable: number of elements at the head of its list; element:
//             FLIP(vertices it eliminated + |Le|), the front size; dense or
//             merged variable: -1; empty vertex: FLIP(1).
//   nv        principal variable: supervariable size (> 0); merged, absorbed
//             or dense: 0; negated while the variable is in Lme (the mark
//             "in Lme" of the current step); element: vertices it eliminated.
//   degree    variable: approximate external degree, an upper bound of the
//             true one; element: |Le| counted in supervariable sizes.
//   w         element marks: 0 for an absorbed element; below wflg: not seen
//             in this step; at or above wflg: seen, w[e] - wflg = |Le \ Lme|.
//   head, next, last  buckets of variables, doubly linked: by approximate
//             degree (AMD) or by min(score, n) (AMF, head has n+1 entries).
//             During supervariable detection head[] also holds the hash lists
//             (FLIP(i) marks a head that was empty as a bucket) and last[i]
//             the hash of i.
//   iw        elbow room: iw[pFree .. iwLen-1] is free; an element that is not
//             built in place is built there, and iw is compacted (garbage
//             collection) when it runs out.
//
// Limitations: 32-bit sizes (n, iwLen below 2^31); iwLen must be at least
// pFree + n; no statistics (flop or nonzero counts); aggressive absorption
// cannot be switched off.  No allocation; the only outside state read is the
// current host task's state word, polled before every pivot.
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

// The state of one elimination: the caller's arrays (layout in the file
// header) and the scalars that every step reads and advances.
struct Elimination {
  bool fill;           // AMF: score buckets; AMD: degree buckets
  int32_t n;           // vertex count
  int32_t matrixType;  // control parameter 1 (fill score of type 0)
  int32_t* pe;
  int32_t* iw;
  int32_t* len;
  int32_t iwLen;       // capacity of iw
  int32_t pFree;       // first free entry of iw
  int32_t* nv;
  int32_t* next;
  int32_t* last;
  int32_t* head;
  int32_t* elen;
  int32_t* degree;
  int32_t* w;
  int32_t* score;      // AMF only
  Buckets b;
  int32_t wflg;        // current mark: w[e] >= wflg means e was seen in this step
  int32_t wbig;        // the marks are reset when wflg reaches it
  int32_t nel;         // vertices eliminated, dense and empty ones included
  int32_t mindeg;      // no bucket below mindeg holds a variable
  int32_t lemax;       // largest |Lme| so far: the mark advance after each step
  // Constrained ordering (labels not null): only the variables of the current group are
  // in the buckets; the groups are loaded in increasing label order from groupOrder.
  const int32_t* labels;
  int32_t* groupOrder;  // every vertex, by label, decreasing index inside a label
  int32_t groupPos;     // next entry of groupOrder to load
  int32_t group;        // label of the current group
  int32_t live;         // variables of the current group in the buckets
};

// True when i may be in the buckets now: always without labels, else in the current group.
bool inGroup(const Elimination& s, int32_t i) {
  return s.labels == nullptr || s.labels[i] == s.group;
}

// i joins Lme: out of its bucket when it is in one.
void leaveBucket(Elimination& s, int32_t i) {
  if (!inGroup(s, i)) return;
  s.b.remove(i, s.b.of(i));
  if (s.labels) --s.live;
}

// Constrained ordering: while the current group has no variable left in the buckets, the
// next group's variables (elen >= 0) are pushed in groupOrder order, mindeg set to the
// lowest bucket used.  False when every group is used up.
bool loadGroup(Elimination& s) {
  const int32_t n = s.n;
  while (s.live == 0) {
    if (s.groupPos >= n) return false;
    const int32_t label = s.labels[s.groupOrder[s.groupPos]];
    s.group = label;
    s.mindeg = n;
    // groupOrder[.. groupPos-1] is loaded
    while (s.groupPos < n && s.labels[s.groupOrder[s.groupPos]] == label) {
      const int32_t i = s.groupOrder[s.groupPos++];
      if (s.elen[i] < 0) continue;
      const int32_t bk = s.b.of(i);
      s.b.insert(i, bk);
      if (bk < s.mindeg) s.mindeg = bk;
      ++s.live;
    }
  }
  return true;
}

// Every vertex a variable of its own: supervariables of size 1, degrees the
// list lengths, AMF scores c(c-1)/2 of the degree c, no element seen, all
// buckets empty, nothing eliminated.
void initialise(Elimination& s) {
  const int32_t n = s.n;
  for (int32_t i = 0; i < n; ++i) {
    s.last[i] = EMPTY;
    s.next[i] = EMPTY;
    s.nv[i] = 1;
    s.w[i] = 1;
    s.elen[i] = 0;
    s.degree[i] = s.len[i];
    if (s.fill) {
      int32_t c = s.len[i];
      s.score[i] = c <= 46340 ? static_cast<int32_t>(static_cast<double>(c * (c - 1)) / 2.0)
                              : INT_MAX;
    }
  }
  const int32_t nBuckets = s.fill ? n + 1 : n;
  for (int32_t k = 0; k < nBuckets; ++k) s.head[k] = EMPTY;
  s.wbig = INT_MAX - n;
  s.wflg = clearFlag(0, s.wbig, s.w, n);
  s.nel = 0;
  s.mindeg = 0;
  s.lemax = 0;
}

// Empty vertices become empty elements and dense vertices are set aside
// (both counted as eliminated, ordered at the end); every other vertex enters
// its bucket.
//   statDense  1: the statistical rule; 0: a degree threshold, 50 x (integer
//              average degree) for matrix types 1 and 2 without sqrtDense,
//              else min(n, max(16, 10 sqrt n)).
void setAsideEmptyAndDense(Elimination& s, int32_t statDense, int32_t sqrtDense) {
  const int32_t n = s.n;
  if (statDense == 0) {
    int32_t t;
    if ((s.matrixType == 1 || s.matrixType == 2) && sqrtDense == 0) {
      t = (s.pe[n] / n) * 50;
    } else {
      double x = std::max(16.0, 10.0 * std::sqrt(static_cast<double>(n)));
      t = x < n ? static_cast<int32_t>(x) : n;
    }
    for (int32_t i = 0; i < n; ++i) {
      int32_t deg = s.degree[i];
      if (deg == 0) {
        s.elen[i] = nlpOrdFlip(1);
        ++s.nel;
        s.pe[i] = EMPTY;
        s.w[i] = 0;
      } else if (deg > t) {
        s.nv[i] = 0;
        s.elen[i] = EMPTY;
        ++s.nel;
        s.pe[i] = EMPTY;
      } else if (s.labels == nullptr) {
        s.b.insert(i, s.b.of(i));
      }
    }
    return;
  }
  // Degree buckets first; pe is kept until the rule has looked at the lists.
  Buckets db{false, n, s.head, s.next, s.last, s.degree, s.score};
  for (int32_t i = 0; i < n; ++i) {
    if (s.degree[i] == 0) {
      s.elen[i] = nlpOrdFlip(1);
      ++s.nel;
      s.w[i] = 0;
    } else {
      db.insert(i, s.degree[i]);
    }
  }
  // pe still holds the list starts; the rule marks dense vertices in nv and
  // elen, then every degree is reset and the buckets are rebuilt.
  statisticalDense(n, s.pe, s.iw, s.len, s.nv, s.elen, db);
  const int32_t nBuckets = s.fill ? n + 1 : n;
  for (int32_t k = 0; k < nBuckets; ++k) s.head[k] = EMPTY;
  for (int32_t i = 0; i < n; ++i) {
    s.degree[i] = s.len[i];
    s.next[i] = EMPTY;
    s.last[i] = EMPTY;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (s.elen[i] == nlpOrdFlip(1)) {
      s.pe[i] = EMPTY;
    } else if (s.nv[i] == 0) {
      s.pe[i] = EMPTY;
      ++s.nel;
    } else {
      s.b.insert(i, s.b.of(i));
    }
  }
}

// Pivot choice: takes the head of the lowest non-empty bucket out of its
// bucket and returns it; AMF, when every bucket below n is empty, takes the
// variable of smallest score in bucket n (the first one wins a tie).
// mindeg moves up to the pivot's bucket.  EMPTY when no variable is left in
// any bucket (never on a valid graph while vertices remain).
int32_t takePivot(Elimination& s) {
  const int32_t n = s.n;
  if (s.labels && !loadGroup(s)) return EMPTY;
  int32_t me = EMPTY, deg;
  // buckets mindeg .. deg-1 are empty
  for (deg = s.mindeg; deg < n; ++deg) {
    me = s.head[deg];
    if (me != EMPTY) break;
  }
  if (me == EMPTY && s.fill) {
    deg = n;
    for (int32_t i = s.head[n]; i != EMPTY; i = s.next[i])
      if (me == EMPTY || s.score[i] < s.score[me]) me = i;
  }
  if (me == EMPTY) return EMPTY;
  s.mindeg = deg;
  s.b.remove(me, deg);
  if (s.labels) --s.live;
  return me;
}

// Garbage collection of iw: every live list (pe[j] >= 0) is moved to the
// front of iw in the order of its position, followed by the part of the new
// element already built at iw[pme1 .. pFree-1].
//   pme1  in: start of the new element's part; returns its new start.
// pe[j] of every moved list and pFree are updated.  The first entry of each
// live list is parked in pe[j] while iw[pe[j]] holds FLIP(j), so that the
// sweep recognises the start of a list; lists of length 1 or more only.
int32_t collectGarbage(Elimination& s, int32_t pme1) {
  int32_t* pe = s.pe;
  int32_t* iw = s.iw;
  for (int32_t j = 0; j < s.n; ++j) {
    int32_t pn = pe[j];
    if (pn >= 0) {
      pe[j] = iw[pn];
      iw[pn] = nlpOrdFlip(j);
    }
  }
  int32_t psrc = 0, pdst = 0, pend = pme1 - 1;
  // iw[0 .. pdst-1] holds the compacted lists of the starts met so far
  while (psrc <= pend) {
    int32_t j = nlpOrdFlip(iw[psrc++]);
    if (j >= 0) {
      iw[pdst] = pe[j];
      pe[j] = pdst++;
      int32_t lenj = s.len[j];
      for (int32_t knt3 = 0; knt3 <= lenj - 2; ++knt3) iw[pdst++] = iw[psrc++];
    }
  }
  const int32_t newPme1 = pdst;
  for (psrc = pme1; psrc <= s.pFree - 1; ++psrc) iw[pdst++] = iw[psrc];
  s.pFree = pdst;
  return newPme1;
}

// Construction of the new element Lme of the pivot me: the union of the
// variables of me's own list and of the lists of its elements, each variable
// once (its nv negated as the mark "in Lme") and taken out of its bucket; the
// elements of me are absorbed into it.
//   me      the pivot (nv[me] already negated).
//   elenme  number of elements in me's list: 0 builds Lme in place in me's
//           own list, otherwise at the end of iw (collecting garbage when
//           iw is full).
//   pme1, pme2  out: Lme is iw[pme1 .. pme2].
// Returns |Lme| in variable sizes (the degree of me).
int32_t constructElement(Elimination& s, int32_t me, int32_t elenme, int32_t* pme1,
                         int32_t* pme2) {
  int32_t* pe = s.pe;
  int32_t* iw = s.iw;
  int32_t* len = s.len;
  int32_t* nv = s.nv;
  int32_t degme = 0;
  if (elenme == 0) {
    // in place: me's list holds variables only
    *pme1 = pe[me];
    *pme2 = *pme1 - 1;
    int32_t pend = *pme1 + len[me];
    // iw[pme1 .. pme2] holds the variables of me's list seen so far
    for (int32_t p = *pme1; p < pend; ++p) {
      int32_t i = iw[p], nvi = nv[i];
      if (nvi > 0) {
        degme += nvi;
        nv[i] = -nvi;
        iw[++*pme2] = i;
        leaveBucket(s, i);
      }
    }
    return degme;
  }
  // at the end of iw, from the elements of me (knt1 = 1..elenme) and then
  // from me's own variables (knt1 = elenme + 1)
  int32_t p = pe[me];
  *pme1 = s.pFree;
  int32_t pfree = s.pFree;
  const int32_t slenme = len[me] - elenme;
  for (int32_t knt1 = 1; knt1 <= elenme + 1; ++knt1) {
    int32_t e, pj, ln;
    if (knt1 > elenme) {
      e = me;
      pj = p;
      ln = slenme;
    } else {
      e = iw[p++];
      pj = pe[e];
      ln = len[e];
    }
    // iw[pme1 .. pfree-1] holds Lme so far: each variable once, nv negated
    for (int32_t knt2 = 1; knt2 <= ln; ++knt2) {
      int32_t i = iw[pj++], nvi = nv[i];
      if (nvi <= 0) continue;
      if (pfree >= s.iwLen) {
        // iw is full: leave what is still to be read of me's and e's lists
        // as their lists, compact, and resume reading at their new places
        pe[me] = p;
        len[me] -= knt1;
        if (len[me] == 0) pe[me] = EMPTY;
        pe[e] = pj;
        len[e] = ln - knt2;
        if (len[e] == 0) pe[e] = EMPTY;
        s.pFree = pfree;
        *pme1 = collectGarbage(s, *pme1);
        pfree = s.pFree;
        pj = pe[e];
        p = pe[me];
      }
      degme += nvi;
      nv[i] = -nvi;
      iw[pfree++] = i;
      leaveBucket(s, i);
    }
    if (e != me) {
      pe[e] = nlpOrdFlip(me);  // absorbed
      s.w[e] = 0;
    }
  }
  s.pFree = pfree;
  *pme2 = pfree - 1;
  return degme;
}

// Scan 1: for every element e adjacent to a variable of Lme, w[e] - wflg
// becomes |Le \ Lme| (e seen for the first time starts at degree[e] and
// loses the size of each of its variables found in Lme).  Absorbed elements
// (w 0) are skipped.
//   pme1, pme2  Lme is iw[pme1 .. pme2].
void scanExternalDegrees(Elimination& s, int32_t pme1, int32_t pme2) {
  const int32_t* iw = s.iw;
  int32_t* w = s.w;
  const int32_t wflg = s.wflg;
  for (int32_t pme = pme1; pme <= pme2; ++pme) {
    int32_t i = iw[pme], eln = s.elen[i];
    if (eln <= 0) continue;
    int32_t nvi = -s.nv[i], wnvi = wflg - nvi;
    for (int32_t p = s.pe[i]; p <= s.pe[i] + eln - 1; ++p) {
      int32_t e = iw[p], we = w[e];
      if (we >= wflg)
        we -= nvi;
      else if (we != 0)
        we = s.degree[e] + wnvi;
      w[e] = we;
    }
  }
}

// Scan 2: for every variable i of Lme, its element list loses the absorbed
// elements and every element e with Le inside Lme (aggressive absorption:
// e is absorbed into me); its variable list keeps the principal variables
// only; degree[i] becomes min(degree[i], sum of the external degrees and
// variable sizes) (the bound of me is added later); me is put at the head of
// i's list.  A variable adjacent to nothing but me is eliminated with me
// (mass elimination): degme and nvpiv move its size from Lme to the pivot.
// Every other variable gets a hash of its list (sum of the indices modulo n)
// in last[i] and joins that hash bucket in head/next.
//   me, pme1, pme2  the pivot, Lme = iw[pme1 .. pme2].
//   degme, nvpiv    in and out: |Lme| and the pivot's size.
void updateDegrees(Elimination& s, int32_t me, int32_t pme1, int32_t pme2, int32_t* degme,
                   int32_t* nvpiv) {
  int32_t* pe = s.pe;
  int32_t* iw = s.iw;
  int32_t* nv = s.nv;
  int32_t* w = s.w;
  int32_t* elen = s.elen;
  const int32_t wflg = s.wflg;
  const uint32_t hmod = static_cast<uint32_t>(s.n);
  for (int32_t pme = pme1; pme <= pme2; ++pme) {
    int32_t i = iw[pme];
    int32_t p1 = pe[i], p2 = p1 + elen[i] - 1, pn = p1;
    uint32_t hash = 0;
    int32_t dg = 0;
    // iw[p1 .. pn-1] holds the kept elements of i so far
    for (int32_t p = p1; p <= p2; ++p) {
      int32_t e = iw[p], we = w[e];
      if (we == 0) continue;
      int32_t dext = we - wflg;
      if (dext > 0) {
        dg += dext;
        iw[pn++] = e;
        hash += static_cast<uint32_t>(e);
      } else {
        pe[e] = nlpOrdFlip(me);  // aggressive absorption
        w[e] = 0;
      }
    }
    elen[i] = pn - p1 + 1;
    int32_t p3 = pn, p4 = p1 + s.len[i];
    // iw[p3 .. pn-1] holds the kept variables of i so far
    for (int32_t p = p2 + 1; p < p4; ++p) {
      int32_t j = iw[p], nvj = nv[j];
      if (nvj > 0) {
        dg += nvj;
        iw[pn++] = j;
        hash += static_cast<uint32_t>(j);
      }
    }
    if (elen[i] == 1 && p3 == pn && inGroup(s, i)) {
      // mass elimination: i is adjacent to nothing but me (and of the current group)
      pe[i] = nlpOrdFlip(me);
      int32_t nvi = -nv[i];
      *degme -= nvi;
      *nvpiv += nvi;
      s.nel += nvi;
      nv[i] = 0;
      elen[i] = EMPTY;
    } else {
      if (dg < s.degree[i]) s.degree[i] = dg;
      // me goes first: the first kept element moves behind the variables
      iw[pn] = iw[p3];
      iw[p3] = iw[p1];
      iw[p1] = me;
      s.len[i] = pn - p1 + 1;
      int32_t hb = static_cast<int32_t>(hash % hmod);
      int32_t j = s.head[hb];
      if (j <= EMPTY) {
        // the hash list is kept in head[hb] as FLIP(i)
        s.next[i] = nlpOrdFlip(j);
        s.head[hb] = nlpOrdFlip(i);
      } else {
        // head[hb] is a degree bucket: the hash list hangs from last[j]
        s.next[i] = s.last[j];
        s.last[j] = i;
      }
      s.last[i] = hb;
    }
  }
}

// Supervariable detection: the variables of Lme with the same hash are
// compared pairwise (same len and elen, same list through the marks in w);
// each variable j equal to i is merged into i (pe[j] = FLIP(i), nv[i] grows
// by nv[j], nv[j] = 0).  Each hash list is emptied as it is taken.
//   pme1, pme2  Lme is iw[pme1 .. pme2].
void detectSupervariables(Elimination& s, int32_t pme1, int32_t pme2) {
  int32_t* pe = s.pe;
  const int32_t* iw = s.iw;
  int32_t* nv = s.nv;
  int32_t* w = s.w;
  int32_t* next = s.next;
  for (int32_t pme = pme1; pme <= pme2; ++pme) {
    int32_t i = iw[pme];
    if (nv[i] >= 0) continue;  // already merged into another variable
    int32_t hb = s.last[i];
    int32_t j = s.head[hb];
    if (j == EMPTY) {
      i = EMPTY;
    } else if (j < EMPTY) {
      i = nlpOrdFlip(j);
      s.head[hb] = EMPTY;
    } else {
      i = s.last[j];
      s.last[j] = EMPTY;
    }
    // every variable before i in the hash list differs from all after it
    while (i != EMPTY && next[i] != EMPTY) {
      int32_t ln = s.len[i], eln = s.elen[i];
      for (int32_t p = pe[i] + 1; p <= pe[i] + ln - 1; ++p) w[iw[p]] = s.wflg;
      int32_t jlast = i;
      j = next[i];
      while (j != EMPTY) {
        bool ok = s.len[j] == ln && s.elen[j] == eln && (!s.labels || s.labels[j] == s.labels[i]);
        for (int32_t p = pe[j] + 1; ok && p <= pe[j] + ln - 1; ++p)
          if (w[iw[p]] != s.wflg) ok = false;
        if (ok) {
          pe[j] = nlpOrdFlip(i);
          nv[i] += nv[j];
          nv[j] = 0;
          s.elen[j] = EMPTY;
          j = next[j];
          next[jlast] = j;
        } else {
          jlast = j;
          j = next[j];
        }
      }
      ++s.wflg;
      i = next[i];
    }
  }
}

// End of a step: every principal variable i of Lme gets its approximate
// degree d = min(degree[i] + degme - nv[i], n_left - nv[i]) (AMF also its fill
// score), its nv restored and a place at the head of its bucket; Lme keeps
// the principal variables only.  The pivot becomes an element of size nvpiv;
// an empty Lme leaves it without a list.  When Lme was built at the end of
// iw the free space starts behind it.
void finishElement(Elimination& s, int32_t me, int32_t elenme, int32_t pme1, int32_t pme2,
                   int32_t degme, int32_t nvpiv) {
  int32_t* iw = s.iw;
  int32_t* nv = s.nv;
  int32_t p = pme1;
  const int32_t nleft = s.n - s.nel;
  // iw[pme1 .. p-1] holds the principal variables of Lme seen so far
  for (int32_t pme = pme1; pme <= pme2; ++pme) {
    int32_t i = iw[pme], nvi = -nv[i];
    if (nvi <= 0) continue;
    nv[i] = nvi;
    int32_t d1 = s.degree[i] + degme - nvi, d2 = nleft - nvi;
    int32_t d = d1 < d2 ? d1 : d2;
    s.degree[i] = d;
    if (s.fill) s.score[i] = fillScore(d, degme, nvi, s.matrixType);
    if (inGroup(s, i)) {
      int32_t bk = s.b.of(i);
      s.b.insert(i, bk);
      if (bk < s.mindeg) s.mindeg = bk;
      if (s.labels) ++s.live;
    }
    iw[p++] = i;
  }
  nv[me] = nvpiv;
  s.len[me] = p - pme1;
  if (s.len[me] == 0) {
    s.pe[me] = EMPTY;
    s.w[me] = 0;
  }
  if (elenme != 0) s.pFree = p;
}

// The order: the flipped pe and elen are restored (pe = parent in the
// assembly tree, elen = front size), every merged or absorbed variable
// points to its principal element (with path compression), the tree is
// postordered, each element takes the first positions of its vertices in
// postorder and each absorbed variable the next position of its element;
// dense vertices come last in increasing order.  next = positions,
// last = permutation.
void computeOrder(Elimination& s) {
  const int32_t n = s.n;
  int32_t* pe = s.pe;
  int32_t* nv = s.nv;
  int32_t* next = s.next;
  int32_t* head = s.head;
  for (int32_t i = 0; i < n; ++i) {
    pe[i] = nlpOrdFlip(pe[i]);
    s.elen[i] = nlpOrdFlip(s.elen[i]);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (nv[i] != 0) continue;
    int32_t j = pe[i];
    if (j == EMPTY) continue;  // dense
    while (nv[j] == 0) j = pe[j];
    int32_t e = j;
    // every vertex on the path from i to e now points to e
    j = i;
    while (nv[j] == 0) {
      int32_t jnext = pe[j];
      pe[j] = e;
      j = jnext;
    }
  }
  nlpOrdTreePostorder(n, pe, nv, s.elen, s.w, head, next, s.last);
  for (int32_t k = 0; k < n; ++k) {
    head[k] = EMPTY;
    next[k] = EMPTY;
  }
  for (int32_t e = 0; e < n; ++e)
    if (s.w[e] != EMPTY) head[s.w[e]] = e;
  int32_t pos = 0;
  // elements head[0 .. k-1] hold positions 0 .. pos-1
  for (int32_t k = 0; k < n; ++k) {
    int32_t e = head[k];
    if (e == EMPTY) break;
    next[e] = pos;
    pos += nv[e];
  }
  for (int32_t i = 0; i < n; ++i) {
    if (nv[i] != 0) continue;
    int32_t e = pe[i];
    if (e != EMPTY) {
      next[i] = next[e];
      next[e]++;
    } else {
      next[i] = pos++;  // dense vertices last, in increasing order
    }
  }
  for (int32_t i = 0; i < n; ++i) s.last[next[i]] = i;
}

// groupOrder: every vertex, the labels in increasing order and, inside a label, the
// vertices in decreasing index order (w serves as the table of label counts).  False when a
// label lies outside 0 .. n-1.
bool sortByLabel(int32_t n, const int32_t* labels, int32_t* w, int32_t* groupOrder) {
  for (int32_t l = 0; l < n; ++l) w[l] = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (labels[i] < 0 || labels[i] >= n) return false;
    ++w[labels[i]];
  }
  for (int32_t l = 1; l < n; ++l) w[l] += w[l - 1];  // w[l] = end of label l's range
  for (int32_t i = 0; i < n; ++i) groupOrder[--w[labels[i]]] = i;
  return true;
}

// The elimination shared by nlpOrdAMD (fill false), nlpOrdAMF (fill true) and
// nlpOrdAMFConstrained (fill true, labels and groupOrder given); arguments as
// theirs.  0, 2 on an inconsistent graph (no variable left in any bucket while
// vertices remain, a pivot list outside iw, a label out of range), 13 when
// cancelled (never with labels: the constrained ordering does not poll).
int32_t eliminate(bool fill, int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                  int32_t pFree, int32_t* nv, int32_t* next, int32_t* last, int32_t* head,
                  int32_t* elen, int32_t* degree, int32_t* w, int32_t* score,
                  int32_t statDense, int32_t matrixType, int32_t sqrtDense,
                  const int32_t* labels = nullptr, int32_t* groupOrder = nullptr) {
  if (n <= 0) return 0;
  if (labels && !sortByLabel(n, labels, w, groupOrder)) return NLP_ORD_STRUCTURE;
  NlpHostTask* task = labels ? nullptr : nlpOrdCurrentTask();
  Elimination s{fill, n, matrixType, pe, iw, len, iwLen, pFree, nv, next, last, head, elen,
                degree, w, score, Buckets{fill, n, head, next, last, degree, score},
                0, 0, 0, 0, 0, labels, groupOrder, 0, 0, 0};
  initialise(s);
  setAsideEmptyAndDense(s, statDense, sqrtDense);

  // s.nel vertices are eliminated: elements, merged and absorbed variables,
  // empty and dense vertices; every other vertex is a principal variable in
  // the bucket of its degree or score
  while (s.nel < n) {
    if (task && nlpOrdCancelled(task)) return NLP_ORD_CANCELLED;
    const int32_t me = takePivot(s);
    if (me == EMPTY) return NLP_ORD_STRUCTURE;  // inconsistent input; never on a valid graph
    if (labels && (pe[me] < 0 || pe[me] >= iwLen)) return NLP_ORD_STRUCTURE;
    const int32_t elenme = elen[me];
    int32_t nvpiv = nv[me];
    s.nel += nvpiv;

    nv[me] = -nvpiv;
    int32_t pme1, pme2;
    int32_t degme = constructElement(s, me, elenme, &pme1, &pme2);
    degree[me] = degme;
    pe[me] = pme1;
    len[me] = pme2 - pme1 + 1;
    elen[me] = nlpOrdFlip(nvpiv + degme);

    s.wflg = clearFlag(s.wflg, s.wbig, w, n);
    scanExternalDegrees(s, pme1, pme2);
    updateDegrees(s, me, pme1, pme2, &degme, &nvpiv);
    degree[me] = degme;
    if (degme > s.lemax) s.lemax = degme;
    s.wflg += s.lemax;
    s.wflg = clearFlag(s.wflg, s.wbig, w, n);
    detectSupervariables(s, pme1, pme2);
    finishElement(s, me, elenme, pme1, pme2, degme, nvpiv);
  }
  computeOrder(s);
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

int32_t nlpOrdAMFConstrained(int32_t n, int32_t* pe, int32_t* iw, int32_t* len, int32_t iwLen,
                             int32_t pFree, const int32_t* labels, int32_t* nv, int32_t* next,
                             int32_t* last, int32_t* head, int32_t* elen, int32_t* degree,
                             int32_t* w, int32_t* score, int32_t* groupOrder,
                             int32_t matrixType) {
  return eliminate(true, n, pe, iw, len, iwLen, pFree, nv, next, last, head, elen, degree, w,
                   score, 0, matrixType, 1, labels, groupOrder);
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
