// NlpNDGraph.h - one graph of the nested-dissection hierarchy or recursion,
// its partition arrays, and the builders of the working graph.
//
// Layout of a graph's block (coarse, side and component graphs): xadj
// (vertexCount+1), vertexWeight, weightedDegree, coarseMap (vertexCount each),
// adjncy, edgeWeight (edge capacity each).  The working graph keeps xadj and
// adjncy in the caller's arrays; its block holds vertexWeight, weightedDegree,
// coarseMap and edgeWeight.  Partition block: sideWeight (3), side,
// boundaryPos, boundaryList (vertexCount each), then from entry
// (3 vertexCount + 34) rounded down to a multiple of 32 internalDegree and
// externalDegree, shared with sideNeighbourWeight (2 entries per vertex).
#pragma once

#include <cstdint>

#include "ordering/NlpOrdControl.h"

struct NlpNDGraph {
  int32_t* block;
  int32_t* partBlock;
  int32_t vertexCount;
  int32_t edgeCount;
  int32_t* xadj;
  int32_t* vertexWeight;
  int32_t* adjncy;
  int32_t* edgeWeight;        // null on component graphs below 200 vertices
  int32_t* weightedDegree;
  int32_t* label;             // own block: vertex number in the working graph
  int32_t* coarseMap;
  int32_t cut;
  int32_t* side;
  int32_t* sideWeight;
  int32_t boundaryCount;
  int32_t* boundaryPos;
  int32_t* boundaryList;
  int32_t* internalDegree;
  int32_t* externalDegree;
  int32_t* sideNeighbourWeight;  // [2v] side 0, [2v+1] side 1
  NlpNDGraph* coarser;
  NlpNDGraph* finer;
};

// Counts and cut to -1, every pointer to null.
void nlpNDGraphInit(NlpNDGraph* graph);

// Releases block, partition block and label of `graph` (not the record).
void nlpNDGraphReleaseBlocks(const NlpOrdControl* control, NlpNDGraph* graph);

// Allocates the block of a coarse/side/component graph of `count` vertices and
// `edgeCapacity` adjacency entries, with or without edge weights, and sets the
// pointers; vertexCount = count.  0 or 1.
int32_t nlpNDGraphAllocBlock(const NlpOrdControl* control, NlpNDGraph* graph, int32_t count,
                             int64_t edgeCapacity, bool withEdgeWeights);

// Builds the working graph in place in (xadj, adjncy) of n vertices: vertices
// of degree >= ratio x (integer average degree) are set aside as dense.
// work[0..n-1] receives the vertex map (kept vertices ascending, then dense
// vertices from the end backwards), work[n..2n-1] the new number of each
// vertex.  vertexMarks (or null) gives weights mark + 3.  0, 1 out of memory,
// 2 the kept adjacency exceeds its computed capacity.
int32_t nlpNDBuildGraph(NlpNDGraph* graph, int32_t n, int32_t* xadj, int32_t* adjncy,
                        int32_t* work, double ratio, const int32_t* vertexMarks,
                        const NlpOrdControl* control);

// Merges vertices with identical closed neighbourhoods when the group count
// is below 0.85 x vertexCount.  groupStart int32[vertexCount+1], groupMembers
// int32[vertexCount], scratch int32[3 vertexCount].  Returns the group count
// (the graph is unchanged when it is not below 0.85 x vertexCount).
int32_t nlpNDCompressGraph(NlpNDGraph* graph, int32_t* groupStart, int32_t* groupMembers,
                           int32_t* scratch);

// Partition block of 5 vertexCount + 37 entries and its pointers; 0 or 1.
int32_t nlpNDPartitionAlloc(NlpNDGraph* graph, const NlpOrdControl* control);

// Edge-split data from `side`: side weights, internal/external degrees,
// boundary (external degree > 0 or no neighbours) and cut.
void nlpNDPartitionParams(NlpNDGraph* graph);

// Node-bisection data from `side`: sideWeight[0..2], boundaryList = separator
// vertices ascending with boundaryPos, sideNeighbourWeight of each separator
// vertex, cut = separator weight.
void nlpNDNodeParams(NlpNDGraph* graph);

// Small integer-array helpers.
int32_t* nlpNDISet(int32_t count, int32_t value, int32_t* array);
int32_t nlpNDIArgMax(int32_t count, const int32_t* array);
int32_t nlpNDISum(int32_t count, const int32_t* array);
