// nlpNDMmd.cpp - multiple minimum degree ordering (J. W. H. Liu's genmmd
// form) of the small parts of nested dissection.
//
// Data layout: a 1-based copy of the part's graph, xadj[1..n+1] and
// adjncy[1..], in which the quotient-graph transformation works in place:
// a 0 entry ends a list early and a negative entry -e continues the list at
// the storage of eliminated node e.  Degree lists: dhead[d] is the first node
// of (external degree + 1) d, dforw/dbakw the links (dbakw = -d at a list
// head); eliminated nodes carry dforw = -(their number), merged nodes
// dforw = -(their representative) and dbakw = -maxint.  delta = 1: nodes
// whose degree is within 1 of the minimum are eliminated before the degrees
// are updated.  All arrays are index 1..n (entry 0 unused); dhead has n+1.
#include "ordering/nlpND.h"

#include <climits>

namespace {

constexpr int32_t kMaxInt = INT_MAX;

struct Mmd {
  int32_t n;
  int32_t* xadj;
  int32_t* adjncy;
  int32_t* dhead;
  int32_t* dforw;  // invp on return
  int32_t* dbakw;  // perm on return
  int32_t* qsize;
  int32_t* llist;
  int32_t* marker;

  void init() {
    for (int32_t v = 1; v <= n; ++v) dhead[v] = 0, qsize[v] = 1, marker[v] = 0, llist[v] = 0;
    for (int32_t v = 1; v <= n; ++v) {
      int32_t ndeg = xadj[v + 1] - xadj[v] + 1;
      int32_t fnode = dhead[ndeg];
      dforw[v] = fnode;
      dhead[ndeg] = v;
      if (fnode > 0) dbakw[fnode] = v;
      dbakw[v] = -ndeg;
    }
  }

  // Eliminates mdnode and transforms the quotient graph.
  void eliminate(int32_t mdnode, int32_t tag) {
    marker[mdnode] = tag;
    int32_t istrt = xadj[mdnode], istop = xadj[mdnode + 1] - 1;
    int32_t elmnt = 0, rloc = istrt, rlmt = istop;
    // reachable uneliminated neighbours first; eliminated ones are linked
    for (int32_t i = istrt; i <= istop; ++i) {
      int32_t nabor = adjncy[i];
      if (nabor == 0) break;
      if (marker[nabor] >= tag) continue;
      marker[nabor] = tag;
      if (dforw[nabor] < 0) {
        llist[nabor] = elmnt;
        elmnt = nabor;
      } else {
        adjncy[rloc++] = nabor;
      }
    }
    // merge the reachable nodes of the generalized elements
    while (elmnt > 0) {
      adjncy[rlmt] = -elmnt;
      int32_t link = elmnt;
      bool more = true;
      while (more) {
        more = false;
        int32_t jstrt = xadj[link], jstop = xadj[link + 1] - 1;
        for (int32_t j = jstrt; j <= jstop; ++j) {
          int32_t node = adjncy[j];
          if (node < 0) {
            link = -node;
            more = true;
            break;
          }
          if (node == 0) break;
          if (marker[node] >= tag || dforw[node] < 0) continue;
          marker[node] = tag;
          // use the storage of eliminated nodes when the own list is full
          while (rloc >= rlmt) {
            int32_t l2 = -adjncy[rlmt];
            rloc = xadj[l2];
            rlmt = xadj[l2 + 1] - 1;
          }
          adjncy[rloc++] = node;
        }
      }
      elmnt = llist[elmnt];
    }
    if (rloc <= rlmt) adjncy[rloc] = 0;
    // every node of the reachable set
    int32_t link = mdnode;
    bool more = true;
    while (more) {
      more = false;
      int32_t s = xadj[link], e = xadj[link + 1] - 1;
      for (int32_t i = s; i <= e; ++i) {
        int32_t rnode = adjncy[i];
        if (rnode < 0) {
          link = -rnode;
          more = true;
          break;
        }
        if (rnode == 0) break;
        // out of the degree structure
        int32_t pvnode = dbakw[rnode];
        if (pvnode != 0 && pvnode != -kMaxInt) {
          int32_t nxnode = dforw[rnode];
          if (nxnode > 0) dbakw[nxnode] = pvnode;
          if (pvnode > 0) dforw[pvnode] = nxnode;
          if (pvnode < 0) dhead[-pvnode] = nxnode;
        }
        // purge inactive quotient neighbours
        int32_t jstrt = xadj[rnode], jstop = xadj[rnode + 1] - 1;
        int32_t xqnbr = jstrt;
        for (int32_t j = jstrt; j <= jstop; ++j) {
          int32_t nabor = adjncy[j];
          if (nabor == 0) break;
          if (marker[nabor] >= tag) continue;
          adjncy[xqnbr++] = nabor;
        }
        int32_t nqnbrs = xqnbr - jstrt;
        if (nqnbrs <= 0) {
          // no active neighbour left: merge rnode with mdnode
          qsize[mdnode] += qsize[rnode];
          qsize[rnode] = 0;
          marker[rnode] = kMaxInt;
          dforw[rnode] = -mdnode;
          dbakw[rnode] = -kMaxInt;
        } else {
          // flag for degree update and add mdnode as a neighbour
          dforw[rnode] = nqnbrs + 1;
          dbakw[rnode] = 0;
          adjncy[xqnbr++] = mdnode;
          if (xqnbr <= jstop) adjncy[xqnbr] = 0;
        }
      }
    }
  }

  void resetTags(int32_t& tag) {
    tag = 1;
    for (int32_t i = 1; i <= n; ++i)
      if (marker[i] < kMaxInt) marker[i] = 0;
  }

  // Degree update of the nodes of the elements formed since the last update.
  void update(int32_t ehead, int32_t delta, int32_t& mdeg, int32_t& tag) {
    const int32_t mdeg0 = mdeg + delta;
    for (int32_t elmnt = ehead; elmnt > 0; elmnt = llist[elmnt]) {
      int32_t mtag = tag + mdeg0;
      if (mtag >= kMaxInt) {
        resetTags(tag);
        mtag = tag + mdeg0;
      }
      // nodes of the element with two neighbours (q2) and with more (qx)
      int32_t q2head = 0, qxhead = 0, deg0 = 0;
      int32_t link = elmnt;
      bool more = true;
      while (more) {
        more = false;
        int32_t s = xadj[link], e = xadj[link + 1] - 1;
        for (int32_t i = s; i <= e; ++i) {
          int32_t enode = adjncy[i];
          if (enode < 0) {
            link = -enode;
            more = true;
            break;
          }
          if (enode == 0) break;
          if (qsize[enode] == 0) continue;
          deg0 += qsize[enode];
          marker[enode] = mtag;
          if (dbakw[enode] != 0) continue;
          if (dforw[enode] == 2) {
            llist[enode] = q2head;
            q2head = enode;
          } else {
            llist[enode] = qxhead;
            qxhead = enode;
          }
        }
      }
      // q2 nodes: the element and one other neighbour
      for (int32_t enode = q2head; enode > 0; enode = llist[enode]) {
        if (dbakw[enode] != 0) continue;
        ++tag;
        int32_t deg = deg0;
        int32_t istrt = xadj[enode];
        int32_t nabor = adjncy[istrt];
        if (nabor == elmnt) nabor = adjncy[istrt + 1];
        if (dforw[nabor] >= 0) {
          deg += qsize[nabor];
        } else {
          int32_t lk = nabor;
          bool go = true;
          while (go) {
            go = false;
            int32_t s = xadj[lk], e = xadj[lk + 1] - 1;
            for (int32_t i = s; i <= e; ++i) {
              int32_t node = adjncy[i];
              if (node == enode) continue;
              if (node < 0) {
                lk = -node;
                go = true;
                break;
              }
              if (node == 0) break;
              if (qsize[node] == 0) continue;
              if (marker[node] < tag) {
                marker[node] = tag;
                deg += qsize[node];
              } else if (dbakw[node] == 0) {
                if (dforw[node] == 2) {
                  // indistinguishable from enode: merge
                  qsize[enode] += qsize[node];
                  qsize[node] = 0;
                  marker[node] = kMaxInt;
                  dforw[node] = -enode;
                  dbakw[node] = -kMaxInt;
                } else {
                  dbakw[node] = -kMaxInt;  // outmatched by enode
                }
              }
            }
          }
        }
        place(enode, deg, mdeg);
      }
      // qx nodes
      for (int32_t enode = qxhead; enode > 0; enode = llist[enode]) {
        if (dbakw[enode] != 0) continue;
        ++tag;
        int32_t deg = deg0;
        int32_t s = xadj[enode], e = xadj[enode + 1] - 1;
        for (int32_t i = s; i <= e; ++i) {
          int32_t nabor = adjncy[i];
          if (nabor == 0) break;
          if (marker[nabor] >= tag) continue;
          marker[nabor] = tag;
          if (dforw[nabor] >= 0) {
            deg += qsize[nabor];
            continue;
          }
          int32_t lk = nabor;
          bool go = true;
          while (go) {
            go = false;
            int32_t js = xadj[lk], je = xadj[lk + 1] - 1;
            for (int32_t j = js; j <= je; ++j) {
              int32_t node = adjncy[j];
              if (node < 0) {
                lk = -node;
                go = true;
                break;
              }
              if (node == 0) break;
              if (marker[node] >= tag) continue;
              marker[node] = tag;
              deg += qsize[node];
            }
          }
        }
        place(enode, deg, mdeg);
      }
      tag = mtag;
    }
  }

  // Puts enode at the head of its new degree list.
  void place(int32_t enode, int32_t deg, int32_t& mdeg) {
    deg = deg - qsize[enode] + 1;
    int32_t fnode = dhead[deg];
    dforw[enode] = fnode;
    dbakw[enode] = -deg;
    if (fnode > 0) dbakw[fnode] = enode;
    dhead[deg] = enode;
    if (deg < mdeg) mdeg = deg;
  }

  // Final numbering: merged nodes follow their representative.
  void number() {
    int32_t* perm = dbakw;
    int32_t* invp = dforw;
    for (int32_t v = 1; v <= n; ++v) perm[v] = qsize[v] <= 0 ? invp[v] : -invp[v];
    for (int32_t v = 1; v <= n; ++v) {
      if (perm[v] > 0) continue;
      int32_t father = v;
      while (perm[father] <= 0) father = -perm[father];
      int32_t root = father;
      int32_t num = perm[root] + 1;
      invp[v] = -num;
      perm[root] = num;
      father = v;
      for (;;) {
        int32_t nextf = -perm[father];
        if (nextf <= 0) break;
        perm[father] = -root;
        father = nextf;
      }
    }
    for (int32_t v = 1; v <= n; ++v) {
      int32_t num = -invp[v];
      invp[v] = num;
      perm[num] = v;
    }
  }

  void run(int32_t delta) {
    init();
    int32_t num = 1;
    // isolated nodes first
    for (int32_t nextmd = dhead[1]; nextmd > 0;) {
      int32_t mdnode = nextmd;
      nextmd = dforw[mdnode];
      marker[mdnode] = kMaxInt;
      dforw[mdnode] = -num;
      ++num;
    }
    if (num > n) {
      number();
      return;
    }
    int32_t tag = 1;
    dhead[1] = 0;
    int32_t mdeg = 2;
    for (;;) {
      while (dhead[mdeg] <= 0) ++mdeg;
      const int32_t mdlmt = mdeg + delta;
      int32_t ehead = 0;
      bool finished = false;
      for (;;) {
        int32_t mdnode = dhead[mdeg];
        if (mdnode <= 0) {
          ++mdeg;
          if (mdeg > mdlmt) break;
          continue;
        }
        int32_t nextmd = dforw[mdnode];
        dhead[mdeg] = nextmd;
        if (nextmd > 0) dbakw[nextmd] = -mdeg;
        dforw[mdnode] = -num;
        if (num + qsize[mdnode] > n) {
          finished = true;
          break;
        }
        ++tag;
        if (tag >= kMaxInt) resetTags(tag);
        eliminate(mdnode, tag);
        num += qsize[mdnode];
        llist[mdnode] = ehead;
        ehead = mdnode;
        if (delta < 0) break;
      }
      if (finished || num > n) break;
      update(ehead, delta, mdeg, tag);
    }
    number();
  }
};

}  // namespace

int32_t nlpNDMmdSmall(NlpNDControl* c, NlpNDGraph* g, int32_t* iperm, int32_t end) {
  const int32_t n = g->vertexCount;
  if (n <= 0) return NLP_ORD_OK;
  const int32_t e = g->xadj[n];
  // 1-based copy of the graph and the six work arrays, indices 1..n+1 (the
  // degree search may look one list beyond degree n)
  int64_t need = static_cast<int64_t>(n) + 2 + e + 1 + 6 * (static_cast<int64_t>(n) + 2);
  bool fromPool = false;
  int32_t* a = nlpNDWorkspacePush(c, need);
  if (a == nullptr) {
    a = static_cast<int32_t*>(nlpOrdAlloc(c->control, static_cast<uint64_t>(need), 4));
    if (a == nullptr) return NLP_ORD_NO_MEMORY;
    fromPool = true;
  }
  Mmd m;
  m.n = n;
  m.xadj = a;                       // [1..n+1]
  m.adjncy = m.xadj + n + 2;        // [1..e]
  m.dhead = m.adjncy + e + 1;
  m.dforw = m.dhead + n + 2;
  m.dbakw = m.dforw + n + 2;
  m.qsize = m.dbakw + n + 2;
  m.llist = m.qsize + n + 2;
  m.marker = m.llist + n + 2;
  m.dhead[n + 1] = 0;
  for (int32_t v = 0; v <= n; ++v) m.xadj[v + 1] = g->xadj[v] + 1;
  for (int32_t p = 0; p < e; ++p) m.adjncy[p + 1] = g->adjncy[p] + 1;
  m.run(1);
  // dforw holds invp: the 1-based elimination position of each node
  for (int32_t v = 0; v < n; ++v) iperm[g->label[v]] = end - n - 1 + m.dforw[v + 1];
  if (fromPool)
    nlpOrdRelease(c->control, &a);
  else
    nlpNDWorkspacePop(c, need);
  return NLP_ORD_OK;
}
