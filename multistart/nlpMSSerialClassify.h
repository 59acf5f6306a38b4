// nlpMSSerialClassify.h - after every local solve of the serial multistart:
// the classification of the local code into a solution status (with the
// outcome counters of the local-solver record) and one row of the log table.
#pragma once

#include <cstdint>

struct NlpContext;
struct NlpLocalSolver;
struct NlpMSSerialState;
struct NlpMSSerialSettings;

// Classifies the local code of the record ls:
//   ctx       context 0 (its result holds the local solve's values)
//   ls        the driver's local-solver record; one counter is raised, nValid
//             gains the result's valid flag
//   state     the run's state: recX takes the result's point
//   code      the local solve's code (10..20, 300, 2, -100, or any other)
//   settings  printLevel 3 issues the per-solve messages
// Sets the result's soln_status and returns the code the caller stores as the
// record's code: 0 (10, 11, 12, 14), 5 (-100), 15 (15, 300), 2, 17, 16, 19 or 20.
int32_t nlpMSSerialClassify(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                            int32_t code, NlpMSSerialSettings* settings);

// One row of the log table for the local solve just classified (number
// solveCount + 1); headings before the first row.  Rows are written only at
// printLevel 2, but a row with a missing value turns a result status other
// than 19 into 20 at every print level (the loop restores it afterwards).
void nlpMSSerialLog(NlpContext* ctx, NlpLocalSolver* ls, NlpMSSerialState* state,
                    NlpMSSerialSettings* settings);
