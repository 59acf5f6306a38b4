// nlpND.h - the steps of multilevel nested dissection: coarsening, initial
// bisection of the coarsest graph, separator refinement and balance, graph
// split, minimum degree for small parts, and the recursion.
//
// Codes: 0 success, 1 out of memory, 3 coarsening made no progress (turned
// into the minimum-fill fallback by nlpOrdChoose), 13 cancelled.
#pragma once

#include <cstdint>

#include "ordering/NlpNDControl.h"
#include "ordering/NlpNDGraph.h"

// Coarsening: the next coarser graph, linked both ways.
int32_t nlpNDCoarsenFirst(NlpNDControl* control, NlpNDGraph* graph);
int32_t nlpNDCoarsenNext(NlpNDControl* control, NlpNDGraph* graph);
// Contraction of a matching (match[v] partner, v itself unpaired; coarseMap
// set) into coarseCount vertices, visiting vertices in `order`.
int32_t nlpNDContract(NlpNDControl* control, NlpNDGraph* graph, int32_t coarseCount,
                      const int32_t* match, const int32_t* order);

// Edge bisection of the coarsest graph towards targetWeights[0..1].
int32_t nlpNDInitialBisection(NlpNDControl* control, NlpNDGraph* graph,
                              const int32_t* targetWeights);
int32_t nlpNDBoundaryBalance(NlpNDControl* control, NlpNDGraph* graph,
                             const int32_t* targetWeights);
int32_t nlpNDGeneralBalance(NlpNDControl* control, NlpNDGraph* graph,
                            const int32_t* targetWeights);

// Node-separator refinement and balance.
int32_t nlpNDRefine(NlpNDControl* control, NlpNDGraph* graph, int32_t passes);
int32_t nlpNDRefineLevel(NlpNDControl* control, NlpNDGraph* graph, int32_t passes);
int32_t nlpNDBalance(NlpNDControl* control, NlpNDGraph* graph);

// Side graphs of a node bisection (side-0 record first).
int32_t nlpNDSplitGraph(NlpNDControl* control, NlpNDGraph* graph, NlpNDGraph* side0,
                        NlpNDGraph* side1);
// Minimum-degree order of a small part into positions end-vertexCount..end-1
// (iperm[label[v]]).  The graph's lists serve as working storage.  0 or 1.
int32_t nlpNDMmdSmall(NlpNDControl* control, NlpNDGraph* graph, int32_t* iperm, int32_t end);

// Recursion: orders `graph` into positions end-vertexCount..end-1 and
// releases it.
int32_t nlpNDOrder(NlpNDControl* control, NlpNDGraph* graph, int32_t* iperm, int32_t end);
// Coarsening target of a bisection of a graph of nv vertices.
int32_t nlpNDCoarsenTarget(int32_t nv);
int32_t nlpNDBisect(NlpNDControl* control, NlpNDGraph* graph, const int32_t* targetWeights);
int32_t nlpNDFindComponents(const NlpNDGraph* graph, int32_t* mark, int32_t* componentStart,
                            int32_t* componentVertices);
int32_t nlpNDSplitComponents(NlpNDControl* control, NlpNDGraph* graph, NlpNDGraph* components,
                             int32_t count, const int32_t* componentStart,
                             const int32_t* componentVertices);
