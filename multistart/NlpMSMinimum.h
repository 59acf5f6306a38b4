// NlpMSMinimum.h - local solves of the parallel multistart and what follows
// them: the distinct-minimum record, the duplicate test, the penalty weights
// that constraint multipliers of new minima feed into the sample keys, the
// best-solution rules of the run, the run summary written into the caller's
// result, and the merge of the workers' incumbents into it.
//
// Objectives are kept in the minimisation sense everywhere in the multistart
// (a maximised objective negated); the summary writes the problem's own sense
// into the caller's result, as a local solve does.
//
// Threads: nlpMSLocalSolve runs on a worker without locks (it writes its own
// context's options and result, its worker state and the start sample's used
// flag); nlpMSRecordMinimum changes shared state and runs under the board lock.
#pragma once

#include <cstdint>

#include "nlp_records.h"

struct NlpMSStateHead;
struct NlpMSSampleState;
struct NlpMSWorkerState;
struct NlpTree;

struct NlpMSMinimum {
  double obj;                // objective (minimisation sense; first field: the tree's order)
  double infeas;
  double* x;                 // [n] copy of the local solution
  const double* startPoint;  // the start sample's x (a reference); null with msStartOut
  int32_t status;            // 10, 11 or 14
  double* mult;              // [m] copy of conMult; null when m = 0 or in technique 2
  double optErr;
};

// 1 when the minima a and b (objectives and n-vectors) are duplicates: the objective
// and every coordinate agree within tol * max(|a|, |b|, 1), signs included.
int32_t nlpMSIsDuplicate(int32_t n, double objA, const double* xA, double objB,
                         const double* xB, double tol);
// The duplicate of (obj, x) in minTree (nearest objectives on the lower side first), or
// null.
NlpMSMinimum* nlpMSFindDuplicate(const NlpTree* minTree, int32_t n, double obj,
                                 const double* x, double tol);
// 1 when a result (status, obj in minimisation sense, infeas) replaces the run's best
// solution of head by the best-solution rules (bestPointSwitch 0: status first; set:
// feasibility rule only), tol the feasibility tolerance.  An empty best always loses; a
// feasible Unbounded result beats any best that is not one, and a feasible Unbounded best
// loses only to a lower one.
int32_t nlpMSBestWins(const NlpMSStateHead* head, int32_t status, double obj, double infeas,
                      double tol);
// Takes a valid local result into the run's best solution when it wins (nlpMSBestWins);
// start: the start point that led to it.
void nlpMSUpdateBest(NlpMSStateHead* head, const NlpResult* res, double objMin,
                     const double* start, double tol);

// Local solve from the start point x (n) of a sample whose flags byte is at flags: narrows
// the local time limit to the run's remaining time, runs the local solver (algorithms 5, 6
// and 7), marks the sample used, and for a solve that ended 10, 11 or 14 fills a new
// record (*out; technique 2 passes withMult 0).  *out is null otherwise.
// Returns 0, or 5 when the record cannot be allocated.
int32_t nlpMSLocalSolveAt(NlpMSWorkerState* ws, double* x, uint8_t* flags, int32_t withMult,
                          NlpMSMinimum** out);
// Technique 1: the same from an NlpMSSample.
int32_t nlpMSLocalSolve(NlpMSWorkerState* ws, void* sample, void** out);
// Frees a record and its vectors (null tolerated; *rec nulled).
void nlpMSFreeMinimum(NlpMSStateHead* head, NlpMSMinimum** rec);

// Frees every record of minTree and the tree itself (null tolerated; *tree nulled).
void nlpMSFreeMinTree(NlpMSStateHead* head, NlpTree** tree);

// Technique 1 bookkeeping of one local solve (under the board lock): duplicate search,
// counters, weights, minTree, the list of new minima, best solution, log mark.
//   sample  the start sample (NlpMSSample); rec the record of nlpMSLocalSolve or null
// Returns 0, or 5 when minTree or the list cannot grow.
int32_t nlpMSRecordMinimum(NlpMSWorkerState* ws, void* sample, void* rec);
// Raises (or first sets) the weights from the multipliers of a new minimum.
void nlpMSUpdateWeights(NlpMSSampleState* st, const double* mult);

// Writes the run's summary into the caller's result: the four counts, then the best
// solution (valid 0 when there is none).  Returns 1 when bestPointSwitch is set, else 0.
int32_t nlpMSSummarizeHead(NlpMSStateHead* head, const NlpTree* minTree, const NlpOptions* opt,
                           NlpResult* res, int32_t samples, int32_t discarded);
int32_t nlpMSSummarize(NlpMSSampleState* st, const NlpOptions* opt, NlpResult* res);
// After a summary that returned 1: replaces the result by the worker's incumbent when it
// is better (feasibility first).
void nlpMSMergeIncumbent(NlpMSWorkerState* ws, const NlpOptions* opt, NlpResult* res);
