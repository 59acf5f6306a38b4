// Tests of the nested-dissection building blocks: workspace stack, gain
// queues, working-graph builder, compression, contraction, coarsening
// target, random permutation, the generator and small-part ordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "host/HostPool.h"
#include "support/FakeHost.h"
#include "support/OrderingOracle.h"
#include "ordering/NlpNDGainQueue.h"
#include "ordering/nlpND.h"

namespace {

// Runs the nested-dissection routines one at a time on small graphs whose results can be worked
// out by hand. The fixture holds the pool and the NlpNDControl that the routines share. A typical
// test fills a graph record, sizes the workspace stack for it, calls one routine and checks the
// record. Routines that borrow from the stack must bring stackTop back to 0. Graph blocks have to
// be released by the test, because the destructor frees the workspace and then expects the pool to
// hold no blocks. The fixed randomState makes runs repeatable.
struct NDFixture : ::testing::Test {
  NlpHostPool* pool = hostPoolCreate("nd parts test");
  NlpOrdControl ordControl{pool, nullptr, 1, 0};
  NlpOrdControl* control = &ordControl;
  NlpNDControl nd{};
  NDFixture() {
    nd.control = control;
    nd.randomState = 4321;
  }
  ~NDFixture() override {
    // This also runs after tests that made no workspace or released it themselves, so the release
    // has to accept a zeroed or already released control. It must come before the block count,
    // which would otherwise include the workspace.
    nlpNDWorkspaceRelease(&nd);
    EXPECT_EQ(hostPoolBlockCount(pool), 0);
    pool->destroy(pool);
  }
  // The workspace is sized from the two counts alone, so a local graph record without arrays is
  // enough. A test that needs a second workspace releases the first one before calling this again.
  // A failed ASSERT returns only from this helper, and the calling test goes on.
  void makeWorkspace(int32_t vertices, int32_t edges) {
    NlpNDGraph g;
    nlpNDGraphInit(&g);
    g.vertexCount = vertices;
    g.edgeCount = edges;
    ASSERT_EQ(nlpNDWorkspaceCreate(&nd, &g, 0), 0);
  }
};

using NDParts = NDFixture;

TEST_F(NDParts, WorkspaceSizingAndPushesInMultiplesOf32) {
  makeWorkspace(10, 40);
  EXPECT_EQ(nd.stackCapacity, 17 * 10 + 6216);
  EXPECT_EQ(nd.stackBase - nd.edgeScratch, 40);
  // Requests are rounded up to multiples of 32: 1 takes 32 entries and 33 takes 64, so b starts 32
  // after a and the top ends at 96.
  int32_t* a = nlpNDWorkspacePush(&nd, 1);
  EXPECT_EQ(nd.stackTop, 32);
  int32_t* b = nlpNDWorkspacePush(&nd, 33);
  EXPECT_EQ(b - a, 32);
  EXPECT_EQ(nd.stackTop, 96);
  // With 96 entries in use the full capacity cannot fit. The refused push must leave stackTop
  // alone, or the two pops below would not bring it back to 0.
  EXPECT_EQ(nlpNDWorkspacePush(&nd, nd.stackCapacity), nullptr) << "no room is refused";
  // Pops run in the reverse order of the pushes and take the same count, which is rounded the same
  // way: 96 - 64 = 32, then 32 - 32 = 0.
  nlpNDWorkspacePop(&nd, 33);
  nlpNDWorkspacePop(&nd, 1);
  EXPECT_EQ(nd.stackTop, 0);
  nlpNDWorkspaceRelease(&nd);
  makeWorkspace(0, 0);
  EXPECT_EQ(nd.stackCapacity, 6216);
}

TEST_F(NDParts, GainQueueFormsLifoTiesAndEmptyPop) {
  makeWorkspace(2000, 0);
  struct Case { int32_t nodes, gain, kind; };
  // The cases sit on the edge of the choice between buckets (kind 1) and heap (kind 2). 500 nodes
  // with gain 500 still get buckets; one more gain or one node fewer gives the heap.
  for (const Case& k : {Case{500, 500, 1}, Case{500, 501, 2}, Case{499, 500, 2}}) {
    NlpNDGainQueue q;
    ASSERT_EQ(nlpNDQueueInit(&nd, &q, k.nodes, k.gain), 0);
    EXPECT_EQ(q.kind, k.kind) << k.nodes << " " << k.gain;
    EXPECT_EQ(nlpNDQueuePopMax(&q), -1);
    nlpNDQueueInsert(&q, 3, 7);
    nlpNDQueueInsert(&q, 4, 7);
    nlpNDQueueInsert(&q, 5, -2);
    nlpNDQueueInsert(&q, 6, 9);
    nlpNDQueueUpdate(&q, 6, 9, 9);  // no change
    EXPECT_EQ(nlpNDQueuePeekMax(&q), 6);
    // Update and delete are given the vertex's present gain along with the vertex. After these two
    // calls 3 and 4 remain at gain 7 and 6 at -5, so 6 must come out last.
    nlpNDQueueUpdate(&q, 6, 9, -5);
    nlpNDQueueDelete(&q, 5, -2);
    int32_t first = nlpNDQueuePopMax(&q), second = nlpNDQueuePopMax(&q);
    if (k.kind == 1) {
      EXPECT_EQ(first, 4) << "bucket lists are last in, first out";
      EXPECT_EQ(second, 3);
    } else {
      // The heap form promises no order between equal gains, so both orders pass.
      EXPECT_TRUE((first == 3 && second == 4) || (first == 4 && second == 3));
    }
    EXPECT_EQ(nlpNDQueuePopMax(&q), 6);
    EXPECT_EQ(nlpNDQueuePopMax(&q), -1);
    if (k.kind == 1) {
      // Once the buckets are empty, topGain rests at the lowest gain the queue can hold.
      EXPECT_EQ(q.topGain, -q.negativeSpan);
    }
    // The queue takes its storage from the workspace stack, so freeing it has to return stackTop
    // to 0 before the next case sets up its own.
    nlpNDQueueFree(&nd, &q);
    EXPECT_EQ(nd.stackTop, 0);
  }
}

TEST_F(NDParts, HeapQueueOrdersManyGains) {
  makeWorkspace(4000, 0);
  NlpNDGainQueue q;
  ASSERT_EQ(nlpNDQueueInit(&nd, &q, 1000, 5000), 0);
  ASSERT_EQ(q.kind, 2);
  std::vector<int32_t> gain(1000);
  for (int32_t v = 0; v < 1000; ++v) {
    // 1013 is prime and does not divide 7919, so the 1000 starting gains are distinct and lie
    // between -500 and 512. Ties appear only after the updates below, which is why the final check
    // allows equal neighbours.
    gain[v] = (v * 7919) % 1013 - 500;
    nlpNDQueueInsert(&q, v, gain[v]);
  }
  for (int32_t v = 0; v < 1000; v += 3) {
    nlpNDQueueUpdate(&q, v, gain[v], gain[v] + 37);
    gain[v] += 37;
  }
  // The comma operator passes the current gain to the delete before the INT32_MIN mark overwrites
  // it. Vertices 1, 6, ..., 996 go, 200 in number, which leaves the 800 expected below.
  for (int32_t v = 1; v < 1000; v += 5) nlpNDQueueDelete(&q, v, gain[v]), gain[v] = INT32_MIN;
  int32_t prev = INT32_MAX, count = 0;
  for (int32_t v; (v = nlpNDQueuePopMax(&q)) != -1; ++count) {
    ASSERT_NE(gain[v], INT32_MIN) << "deleted vertex came out";
    ASSERT_LE(gain[v], prev);
    prev = gain[v];
  }
  EXPECT_EQ(count, 800);
  nlpNDQueueFree(&nd, &q);
}

TEST_F(NDParts, BuildGraphDenseThresholdAndVertexMap) {
  // vertex 0 joined to 149 others, vertex 1 to 150 others, plus a ring that
  // makes the integer average degree 3
  const int32_t n = 1200;
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 2; v < n; ++v) e.push_back({v, v + 1 < n ? v + 1 : 2});
  for (int32_t k = 0; k < 149; ++k) e.push_back({0, 2 + k});
  for (int32_t k = 0; k < 150; ++k) e.push_back({1, 400 + k});
  // These chords lift the average: without them 1497 edges give 2994 / 1200 = 2, with them 1802
  // edges give 3604 / 1200 = 3. Times the factor 50.0 passed below, that puts the dense limit at
  // 150, between the degrees of vertices 0 and 1.
  for (int32_t k = 0; k < 305; ++k) e.push_back({600 + k, 601 + k + 300 > n - 1 ? 2 : 601 + k + 300});
  OrdGraph g = ordFromEdges(n, e);
  ASSERT_EQ(g.xadj[n] / n, 3);
  std::vector<int32_t> xadj = g.xadj, adj = g.adj, work(2 * n);
  NlpNDGraph wg;
  nlpNDGraphInit(&wg);
  ASSERT_EQ(nlpNDBuildGraph(&wg, n, xadj.data(), adj.data(), work.data(), 50.0, nullptr, control), 0);
  EXPECT_EQ(wg.vertexCount, n - 1) << "degree 149 stays, degree 150 is dense";
  // The first part of work maps new numbers to old ones and dense vertices fill it from the end.
  // Vertex 1 therefore lands in the last slot, and old vertex 2 moves up to new number 1.
  EXPECT_EQ(work[n - 1], 1);
  EXPECT_EQ(work[0], 0);
  EXPECT_EQ(work[1], 2);
  // Neighbours are renumbered as well, so an entry of n - 1 or more would point past the reduced
  // graph.
  for (int32_t p = 0; p < wg.xadj[wg.vertexCount]; ++p) ASSERT_LT(wg.adjncy[p], n - 1);
  nlpNDGraphReleaseBlocks(control, &wg);
  // dense vertices 2 and 7 of n = 10 end at work[9] and work[8]
  std::vector<std::pair<int32_t, int32_t>> e2;
  for (int32_t v = 0; v < 10; ++v)
    if (v != 2 && v != 7) e2.push_back({2, v}), e2.push_back({7, v});
  e2.push_back({2, 7});
  OrdGraph g2 = ordFromEdges(10, e2);
  std::vector<int32_t> x2 = g2.xadj, a2 = g2.adj, w2(20);
  NlpNDGraph h;
  nlpNDGraphInit(&h);
  // The 17 edges give 34 / 10 = 3 as integer average, so the limit is 2.0 x 3 = 6. Vertices 2 and
  // 7 have degree 9 and go; the other eight have degree 2 and touched only those two, so no edge
  // is left.
  ASSERT_EQ(nlpNDBuildGraph(&h, 10, x2.data(), a2.data(), w2.data(), 2.0, nullptr, control), 0);
  EXPECT_EQ(h.vertexCount, 8);
  EXPECT_EQ(w2[9], 2);
  EXPECT_EQ(w2[8], 7);
  EXPECT_EQ(h.edgeCount, 0);
  nlpNDGraphReleaseBlocks(control, &h);
}

// A working graph of the given edges for the compression tests.
struct Working {
  OrdGraph g;
  std::vector<int32_t> xadj, adj, work;
  NlpNDGraph wg;
};

TEST_F(NDParts, CompressionThresholdAndClosedNeighbourhoods) {
  // 100 vertices in pairs of twins (closed neighbourhoods equal) on a path of
  // pairs; `twins` pairs merge, the rest are singles
  auto build = [&](int32_t twins, Working& w) {
    std::vector<std::pair<int32_t, int32_t>> e;
    // vertex 2i and 2i+1 for i < twins are adjacent twins joined to the next block
    for (int32_t v = 0; v + 1 < 100; ++v) e.push_back({v, v + 1});
    // Vertices 4i and 4i + 1 become twins by sharing their outer neighbours. For i = 1, the edges
    // 3-5 and 4-6 added to the path give both 4 and 5 the closed neighbourhood {3, 4, 5, 6}.
    for (int32_t i = 0; i < twins; ++i) {
      int32_t a = 4 * i, b = 4 * i + 1;
      if (a > 0) e.push_back({a - 1, b});
      if (b + 1 < 100) e.push_back({a, b + 1});
    }
    w.g = ordFromEdges(100, e);
    w.xadj = w.g.xadj;
    w.adj = w.g.adj;
    w.work.assign(200, 0);
    nlpNDGraphInit(&w.wg);
    ASSERT_EQ(nlpNDBuildGraph(&w.wg, 100, w.xadj.data(), w.adj.data(), w.work.data(), 50.0,
                              nullptr, control),
              0);
  };
  std::vector<int32_t> gs(101), gm(100), scratch(300);
  {
    Working w;
    build(14, w);  // 86 groups: not compressed
    // The group count is returned whether or not the graph is compressed, so a caller has to look
    // at vertexCount to see which happened. Here it stays at 100.
    EXPECT_EQ(nlpNDCompressGraph(&w.wg, gs.data(), gm.data(), scratch.data()), 86);
    EXPECT_EQ(w.wg.vertexCount, 100);
    nlpNDGraphReleaseBlocks(control, &w.wg);
  }
  {
    Working w;
    build(16, w);  // 84 groups: compressed
    EXPECT_EQ(nlpNDCompressGraph(&w.wg, gs.data(), gm.data(), scratch.data()), 84);
    ASSERT_EQ(w.wg.vertexCount, 84);
    EXPECT_EQ(w.wg.vertexWeight[0], 2);
    // Each merged vertex carries the number of vertices it stands for, so the weights must still
    // add up to the original 100.
    EXPECT_EQ(nlpNDISum(84, w.wg.vertexWeight), 100);
    // The edge between two twins would become an edge from the merged vertex to itself, and such
    // entries have to be dropped.
    for (int32_t v = 0; v < 84; ++v)
      for (int32_t p = w.wg.xadj[v]; p < w.wg.xadj[v + 1]; ++p) ASSERT_NE(w.wg.adjncy[p], v);
    nlpNDGraphReleaseBlocks(control, &w.wg);
  }
  {
    // non-adjacent vertices 0 and 1 with the same open neighbourhood {2, 3}
    // do not merge; adjacent 2 and 3 (closed {0,1,2,3}) do
    Working w;
    w.g = ordFromEdges(4, {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}});
    w.xadj = w.g.xadj;
    w.adj = w.g.adj;
    w.work.assign(8, 0);
    nlpNDGraphInit(&w.wg);
    ASSERT_EQ(nlpNDBuildGraph(&w.wg, 4, w.xadj.data(), w.adj.data(), w.work.data(), 50.0, nullptr,
                              control),
              0);
    EXPECT_EQ(nlpNDCompressGraph(&w.wg, gs.data(), gm.data(), scratch.data()), 3);
    ASSERT_EQ(w.wg.vertexCount, 3);
    EXPECT_EQ(w.wg.vertexWeight[0], 1);
    EXPECT_EQ(w.wg.vertexWeight[1], 1);
    EXPECT_EQ(w.wg.vertexWeight[2], 2);
    nlpNDGraphReleaseBlocks(control, &w.wg);
  }
}

TEST_F(NDParts, ContractionRespectsWeightLimitAndDropsSelfEdges) {
  // triangle 0-1-2 with weights 3, 3, 1; edge weights 1
  OrdGraph t = ordFromEdges(3, {{0, 1}, {1, 2}, {0, 2}});
  NlpNDGraph g;
  nlpNDGraphInit(&g);
  ASSERT_EQ(nlpNDGraphAllocBlock(control, &g, 3, t.xadj[3], true), 0);
  for (int32_t v = 0; v <= 3; ++v) g.xadj[v] = t.xadj[v];
  for (int32_t p = 0; p < t.xadj[3]; ++p) g.adjncy[p] = t.adj[p], g.edgeWeight[p] = 1;
  g.edgeCount = t.xadj[3];
  const int32_t w[] = {3, 3, 1};
  for (int32_t v = 0; v < 3; ++v) g.vertexWeight[v] = w[v], g.weightedDegree[v] = 2;
  makeWorkspace(3, g.edgeCount);
  // 3 + 3 = 6 is above this limit while 3 + 1 = 4 fits, so the light vertex can pair with either
  // heavy one and the other stays alone.
  nd.maxVertexWeight = 5;
  ASSERT_EQ(nlpNDCoarsenNext(&nd, &g), 0);
  NlpNDGraph* c = g.coarser;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->vertexCount, 2) << "the two heavy vertices may not pair";
  EXPECT_NE(g.coarseMap[0], g.coarseMap[1]);
  // the pair {heavy, 1} has weightedDegree 2 + 2 - 2 = 2 and no self entry
  for (int32_t v = 0; v < 2; ++v) {
    // The pair reaches the lone vertex over two fine edges. They collapse into one entry, so the
    // list length is 1 while the weighted degree stays 2.
    EXPECT_EQ(c->xadj[v + 1] - c->xadj[v], 1);
    EXPECT_NE(c->adjncy[c->xadj[v]], v);
    EXPECT_EQ(c->weightedDegree[v], 2);
  }
  EXPECT_EQ(nlpNDISum(2, c->vertexWeight), 7);
  EXPECT_EQ(nd.stackTop, 0);
  // The coarse record is itself a pool allocation, so its blocks go first and then the record
  // through c. The fine record g is a local and only gives up its blocks.
  nlpNDGraphReleaseBlocks(control, c);
  nlpOrdRelease(control, &c);
  nlpNDGraphReleaseBlocks(control, &g);
}

TEST_F(NDParts, AnIsolatedVertexPairsWhateverTheWeightLimit) {
  // vertex 0 isolated, edge 1-2; every weight 5 and maxVertexWeight 5, so no
  // pair is allowed by weight, yet the isolated vertex joins a vertex with
  // neighbours
  OrdGraph o = ordFromEdges(3, {{1, 2}});
  NlpNDGraph g;
  nlpNDGraphInit(&g);
  ASSERT_EQ(nlpNDGraphAllocBlock(control, &g, 3, o.xadj[3], true), 0);
  g.edgeCount = o.xadj[3];
  for (int32_t v = 0; v <= 3; ++v) g.xadj[v] = o.xadj[v];
  for (int32_t p = 0; p < o.xadj[3]; ++p) g.adjncy[p] = o.adj[p], g.edgeWeight[p] = 1;
  for (int32_t v = 0; v < 3; ++v) g.vertexWeight[v] = 5, g.weightedDegree[v] = o.xadj[v + 1] - o.xadj[v];
  makeWorkspace(3, g.edgeCount);
  nd.maxVertexWeight = 5;
  ASSERT_EQ(nlpNDCoarsenNext(&nd, &g), 0);
  NlpNDGraph* c = g.coarser;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->vertexCount, 2);
  // Either partner is accepted for vertex 0. Vertices 1 and 2 must stay apart, since their edge
  // falls under the weight rule and 5 + 5 is above 5.
  EXPECT_TRUE(g.coarseMap[0] == g.coarseMap[1] || g.coarseMap[0] == g.coarseMap[2]);
  EXPECT_NE(g.coarseMap[1], g.coarseMap[2]);
  EXPECT_EQ(nd.stackTop, 0);
  nlpNDGraphReleaseBlocks(control, c);
  nlpOrdRelease(control, &c);
  nlpNDGraphReleaseBlocks(control, &g);
}

// Converting a double outside the int32_t range, or a NaN, is undefined behaviour in C++, so the
// helper has to settle these inputs itself. Values beyond the range are held at the nearest limit
// and NaN gives 0. -2147483647.5 is still in range after truncation and must not be pushed to
// INT32_MIN.
TEST(NDTruncInt32, TruncatesTowardsZeroAndHoldsAtTheLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int32_t expect;
  };
  const Case cases[] = {
      {0.0, 0},           {2.9, 2},
      {-2.9, -2},         {2147483646.99, 2147483646},
      {2147483647.0, INT32_MAX}, {1e10, INT32_MAX},
      {inf, INT32_MAX},   {-2147483648.0, INT32_MIN},
      {-2147483647.5, -2147483647}, {-1e10, INT32_MIN},
      {-inf, INT32_MIN},  {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(nlpNDTruncInt32(c.value), c.expect) << c.value;
}

TEST_F(NDParts, CoarsenTargetPermutationAndGenerator) {
  EXPECT_EQ(nlpNDCoarsenTarget(30), 5);
  EXPECT_EQ(nlpNDCoarsenTarget(3), 3);
  EXPECT_EQ(nlpNDCoarsenTarget(2000), 62);
  EXPECT_EQ(nlpNDCoarsenTarget(10000), 100);
  EXPECT_EQ(nlpNDCoarsenTarget(50), 40);
  int32_t a[4];
  // Four entries come back in natural order, so very short permutations are left unshuffled;
  // callers cannot count on randomness there.
  nlpNDRandomPermute(4, a, &nd);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], i);
  std::vector<int32_t> b(100), seen(100, 0);
  nlpNDRandomPermute(100, b.data(), &nd);
  // 100 values without a repeat, each used as an index below 100, make a full permutation.
  for (int32_t v : b) ASSERT_EQ(seen[v]++, 0);
  EXPECT_NE(b, ordNatural(100));
}

TEST_F(NDParts, SmallPartOrdersPathMiddleLastIntoItsRange) {
  OrdGraph p = ordFromEdges(3, {{0, 1}, {1, 2}});
  NlpNDGraph g;
  nlpNDGraphInit(&g);
  ASSERT_EQ(nlpNDGraphAllocBlock(control, &g, 3, p.xadj[3], false), 0);
  for (int32_t v = 0; v <= 3; ++v) g.xadj[v] = p.xadj[v];
  for (int32_t q = 0; q < p.xadj[3]; ++q) g.adjncy[q] = p.adj[q];
  // The label array is a separate pool allocation that nlpNDGraphReleaseBlocks has to return with
  // the rest, or the count at teardown would not be 0.
  g.label = static_cast<int32_t*>(nlpOrdAlloc(control, 3, 4));
  g.label[0] = 5, g.label[1] = 6, g.label[2] = 7;  // working-graph numbers
  makeWorkspace(10, 10);
  std::vector<int32_t> iperm(10, -1);
  // The 9 is the exclusive end of the position range, so the three vertices take 6, 7 and 8.
  // Results are stored under the label, not the local number, which is why entries 5 to 7 of iperm
  // are checked.
  ASSERT_EQ(nlpNDMmdSmall(&nd, &g, iperm.data(), 9), 0);
  EXPECT_EQ(iperm[6], 8) << "the middle vertex takes the last position of its range";
  EXPECT_TRUE((iperm[5] == 6 && iperm[7] == 7) || (iperm[5] == 7 && iperm[7] == 6));
  nlpNDGraphReleaseBlocks(control, &g);
}

// Loads g into a fresh working-graph record (all weights 1) and a workspace.
struct LoadedGraph {
  std::vector<int32_t> xadj, adj, work;
  NlpNDGraph wg;
};

TEST_F(NDParts, BisectionLeavesAConsistentSeparatorAndRefineKeepsAGoodOne) {
  for (const OrdGraph& g : {ordGrid(30, 30), ordGrid(9, 9, 9), ordKkt(30, 150, 4, 9)}) {
    LoadedGraph L{g.xadj, g.adj, std::vector<int32_t>(2 * g.n), {}};
    nlpNDGraphInit(&L.wg);
    // The huge dense factor keeps every vertex, so the numbering stays that of g and the loops
    // below can compare side with g's own lists.
    ASSERT_EQ(nlpNDBuildGraph(&L.wg, g.n, L.xadj.data(), L.adj.data(), L.work.data(), 1e9, nullptr,
                              control),
              0);
    nd.vertexCount = g.n;
    nd.imbalance = 1.45;
    nd.separatorTries = 1;
    std::vector<int32_t> scratch(3 * g.n + 1);
    // The control only borrows this vector, which lives for one round, so the pointer is set again
    // for each graph.
    nd.scratch = scratch.data();
    ASSERT_EQ(nlpNDWorkspaceCreate(&nd, &L.wg, 0), 0);
    // Taking the second target as the remainder keeps the sum at g.n for odd sizes too: 729 splits
    // into 364 and 365.
    const int32_t t[2] = {g.n / 2, g.n - g.n / 2};
    ASSERT_EQ(nlpNDBisect(&nd, &L.wg, t), 0);
    EXPECT_EQ(nd.stackTop, 0);
    NlpNDGraph& b = L.wg;
    int32_t w[3] = {0, 0, 0};
    for (int32_t v = 0; v < g.n; ++v) {
      w[b.side[v]] += 1;
      // Sides are 0 and 1 and the separator is 2, so a sum of 1 arises only when an edge joins the
      // two sides directly.
      for (int32_t p = g.xadj[v]; p < g.xadj[v + 1]; ++p)
        ASSERT_FALSE(b.side[v] + b.side[g.adj[p]] == 1) << "an edge crosses the separator";
    }
    EXPECT_EQ(w[0], b.sideWeight[0]);
    EXPECT_EQ(w[1], b.sideWeight[1]);
    EXPECT_EQ(w[2], b.cut);
    EXPECT_GT(w[0], 0);
    EXPECT_GT(w[1], 0);
    EXPECT_LE(std::max(w[0], w[1]), 0.5 * 1.45 * g.n + 1) << "side above its limit";
    // the separator of a k x k grid is at most a little above k
    if (g.n == 900) {
      EXPECT_LE(b.cut, 36);
    }
    // a refinement pass that finds nothing better leaves the bisection as is
    std::vector<int32_t> before(b.side, b.side + g.n);
    int32_t cut = b.cut;
    ASSERT_EQ(nlpNDRefine(&nd, &b, 6), 0);
    EXPECT_LE(b.cut, cut);
    if (b.cut == cut) {
      EXPECT_EQ(std::vector<int32_t>(b.side, b.side + g.n), before);
    }
    EXPECT_EQ(nd.stackTop, 0);
    nlpNDGraphReleaseBlocks(control, &b);
    nlpNDWorkspaceRelease(&nd);
  }
}

// A graph record of g with unit weights, a partition block and the node
// bisection given by side (0, 1 or 2 per vertex); labels 100 + v.
struct Bisected {
  NlpNDGraph g;
  Bisected(const NlpOrdControl* control, const OrdGraph& o, const std::vector<int32_t>& side,
           bool withEdgeWeights = true) {
    nlpNDGraphInit(&g);
    EXPECT_EQ(nlpNDGraphAllocBlock(control, &g, o.n, o.xadj[o.n], withEdgeWeights), 0);
    g.edgeCount = o.xadj[o.n];
    for (int32_t v = 0; v <= o.n; ++v) g.xadj[v] = o.xadj[v];
    for (int32_t p = 0; p < o.xadj[o.n]; ++p) {
      g.adjncy[p] = o.adj[p];
      if (withEdgeWeights) g.edgeWeight[p] = 1;
    }
    g.label = static_cast<int32_t*>(nlpOrdAlloc(control, o.n, 4));
    for (int32_t v = 0; v < o.n; ++v) {
      g.vertexWeight[v] = 1;
      g.weightedDegree[v] = o.xadj[v + 1] - o.xadj[v];
      g.label[v] = 100 + v;
    }
    EXPECT_EQ(nlpNDPartitionAlloc(&g, control), 0);
    for (int32_t v = 0; v < o.n; ++v) g.side[v] = side[v];
    nlpNDNodeParams(&g);
  }
};

OrdGraph path(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t v = 1; v < n; ++v) e.push_back({v - 1, v});
  return ordFromEdges(n, e);
}

TEST_F(NDParts, SideGraphsKeepTheirCapacityAndDropTheSeparator) {
  // side 0 = {0, 1}, both next to the separator {2}; side 1 = {3, 4, 5}
  OrdGraph o = ordFromEdges(6, {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {2, 5}});
  Bisected b(control, o, {0, 0, 2, 1, 1, 1});
  makeWorkspace(6, o.xadj[6]);
  NlpNDGraph g0, g1;
  ASSERT_EQ(nlpNDSplitGraph(&nd, &b.g, &g0, &g1), 0);
  EXPECT_EQ(nd.stackTop, 0);
  ASSERT_EQ(g0.vertexCount, 2);
  ASSERT_EQ(g1.vertexCount, 3);
  EXPECT_EQ(g0.edgeCount, 4) << "the capacity: parent degrees of 0 and 1";
  EXPECT_EQ(g0.xadj[2], 2) << "only the edge 0-1 is written";
  // Vertices 3, 4 and 5 have two neighbours each in the parent, which gives the capacity 6.
  // Dropping the edges to vertex 2 leaves 3-4 and 4-5, stored in both directions as 4 entries.
  EXPECT_EQ(g1.edgeCount, 6);
  EXPECT_EQ(g1.xadj[3], 4);
  // The loop ends at xadj[vertexCount] and not at edgeCount, because only that part of the lists
  // has been filled.
  for (const NlpNDGraph* h : {&g0, &g1})
    for (int32_t p = 0; p < h->xadj[h->vertexCount]; ++p) {
      ASSERT_GE(h->adjncy[p], 0);
      ASSERT_LT(h->adjncy[p], h->vertexCount) << "a separator vertex in a side list";
      EXPECT_EQ(h->edgeWeight[p], 1);
    }
  // Labels follow their vertices into the side graph, so local vertices 0 to 2 still lead back to
  // 3, 4 and 5 of the parent.
  EXPECT_EQ(std::vector<int32_t>(g1.label, g1.label + 3), (std::vector<int32_t>{103, 104, 105}));
  nlpNDGraphReleaseBlocks(control, &g0);
  nlpNDGraphReleaseBlocks(control, &g1);
  nlpNDGraphReleaseBlocks(control, &b.g);
}

TEST_F(NDParts, ComponentsFromTheLowestVertexAndEdgeWeightsFrom200Vertices) {
  // a path of 200 (vertices 0..199), the separator 200, a path of 199
  OrdGraph o = path(400);
  // Vertices 201 to 399 keep side 1. The components thus have 200 and 199 vertices, just on either
  // side of the size at which edge weights are still allocated.
  std::vector<int32_t> side(400, 1);
  for (int32_t v = 0; v < 200; ++v) side[v] = 0;
  side[200] = 2;
  Bisected b(control, o, side);
  makeWorkspace(400, o.xadj[400]);
  std::vector<int32_t> mark(400), start(401), verts(400);
  // verts lists the vertices component by component, and start holds where each one begins plus a
  // closing end. The separator belongs to no component, so the end is 399 and not 400.
  const int32_t count = nlpNDFindComponents(&b.g, mark.data(), start.data(), verts.data());
  ASSERT_EQ(count, 2);
  EXPECT_EQ(verts[0], 0) << "the lowest vertex seeds the first component";
  EXPECT_EQ(start[1], 200);
  EXPECT_EQ(start[2], 399);
  NlpNDGraph comps[2];
  ASSERT_EQ(nlpNDSplitComponents(&nd, &b.g, comps, count, start.data(), verts.data()), 0);
  EXPECT_EQ(nd.stackTop, 0);
  EXPECT_NE(comps[0].edgeWeight, nullptr) << "200 vertices are dissected further";
  EXPECT_EQ(comps[1].edgeWeight, nullptr) << "199 vertices go to minimum degree";
  EXPECT_EQ(comps[0].xadj[200], 2 * 199);
  EXPECT_EQ(comps[1].xadj[199], 2 * 198) << "the edge to the separator is dropped";
  for (NlpNDGraph& h : comps) nlpNDGraphReleaseBlocks(control, &h);
  nlpNDGraphReleaseBlocks(control, &b.g);
}

TEST_F(NDParts, BalanceLeavesANearlyBalancedBisectionAlone) {
  // path of 17: sides [0, sep), sep, (sep, 16]
  struct Case { int32_t sep; double imbalance; bool untouched; };
  // At 1.05 the first rule gives trunc(0.05 x 16) = 0 and cannot hold, so the second case passes
  // on the other rule alone.
  const Case cases[] = {
      {7, 1.45, true},   // |7 - 9| = 2 below trunc(0.45 x 16) = 7
      {7, 1.05, true},   // 2 below 3 x (total weight) / vertexCount = 3
      {5, 1.05, false},  // |5 - 11| = 6: neither rule holds
  };
  for (const Case& k : cases) {
    std::vector<int32_t> side(17, 1);
    for (int32_t v = 0; v < k.sep; ++v) side[v] = 0;
    side[k.sep] = 2;
    Bisected b(control, path(17), side);
    makeWorkspace(17, 32);
    nd.imbalance = k.imbalance;
    ASSERT_EQ(nlpNDBalance(&nd, &b.g), 0);
    EXPECT_EQ(nd.stackTop, 0);
    EXPECT_EQ(std::vector<int32_t>(b.g.side, b.g.side + 17) == side, k.untouched)
        << "separator at " << k.sep << ", imbalance " << k.imbalance;
    if (!k.untouched) {
      // The third case starts at a difference of exactly 6, so the balancing must make it strictly
      // smaller.
      EXPECT_LT(std::abs(b.g.sideWeight[0] - b.g.sideWeight[1]), 6);
    }
    nlpNDGraphReleaseBlocks(control, &b.g);
    nlpNDWorkspaceRelease(&nd);
  }
}

}  // namespace
