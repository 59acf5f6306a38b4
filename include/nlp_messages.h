// nlp_messages.h - the ids of the host message catalogue that the library issues
// (JnlLogHandler::message, nlpHostMessage), by name.  The host's catalogue
// (host/HostMessageTable.cpp) gives each its text; the library never writes the
// bare number.  Ids of the host's own statuses are in nlp_host.h (NLP_HOST_*).
#pragma once

#include <cstdint>

// ---- solver (0x937fc800 and up) ------------------------------------------------------
enum : uint32_t {
  // solver statuses and notes
  NLP_MSG_OPTIMAL = 0x937fc801u,            // "Optimal solution found."
  NLP_MSG_OBJECTIVE = 0x937fc802u,          // "Objective value: %.10g"
  NLP_MSG_NO_VARIABLES = 0x937fc803u,       // "The problem has no variables; its objective w..."
  NLP_MSG_EVAL_START = 0x937fc805u,         // "The objective could not be evaluated at the s..."
  NLP_MSG_NO_MEMORY = 0x937fc806u,          // "The solver ran out of memory."
  NLP_MSG_UNBOUNDED = 0x937fc807u,          // "The problem appears to be unbounded."
  NLP_MSG_ITER_LIMIT = 0x937fc808u,         // "The maximum number of iterations was reached."
  NLP_MSG_COND_OPTIMAL = 0x937fc809u,       // "Conditionally optimal solution found."
  NLP_MSG_TIME_LIMIT = 0x937fc80au,         // "The time limit was reached."
  NLP_MSG_FAILED = 0x937fc80du,             // "The solver failed."
  NLP_MSG_INTERRUPTED = 0x937fc810u,        // "The optimization was interrupted."
  NLP_MSG_USER_STOP = 0x937fc811u,          // "The optimization was stopped at the user's re..."
  NLP_MSG_MS_SEEDED_STREAM = 0x937fc815u,   // "The starting points are drawn from a seeded r..."
  NLP_MSG_MS_RANDOM_STREAM = 0x937fc816u,   // "The starting points are drawn from a random s..."
  NLP_MSG_ALG_LBFGS = 0x937fc92cu,          // "The limited-memory BFGS algorithm is used."
  NLP_MSG_ALG_TR_NEWTON = 0x937fc92fu,      // "The Newton-type trust-region algorithm is used."
  NLP_MSG_ALG_TR_BOUNDS = 0x937fc930u,      // "The trust-region algorithm with bound constra..."
  NLP_MSG_QN_LOG_HEAD1 = 0x937fc932u,       // "                                   Optimality..."
  NLP_MSG_QN_LOG_HEAD2 = 0x937fc933u,       // " Iter             Objective            Error ..."
  NLP_MSG_QN_LOG_ROW = 0x937fc934u,         // "%5d %21.12g %16.6g %10d"
  NLP_MSG_START_INTO_BOUNDS = 0x937fc935u,  // "The starting point was moved into its bounds."
  NLP_MSG_START_INSIDE_BOUNDS = 0x937fc936u,  // "The starting point was moved strictly inside ..."
  NLP_MSG_GRAD_START = 0x937fc991u,         // "The objective gradient could not be evaluated..."
  NLP_MSG_CON_START = 0x937fc992u,          // "The constraints could not be evaluated at the..."
  NLP_MSG_JAC_START = 0x937fc993u,          // "The constraint Jacobian could not be evaluate..."
  NLP_MSG_OBJ_FAILED = 0x937fc994u,         // "The objective could not be evaluated."
  NLP_MSG_DERIVS_FAILED = 0x937fc995u,      // "The derivatives (gradient or Hessian) could n..."
  NLP_MSG_CON_FAILED = 0x937fc996u,         // "The constraints could not be evaluated."
  NLP_MSG_JAC_FAILED = 0x937fc997u,         // "The constraint Jacobian could not be evaluated."
  NLP_MSG_IP_LOG_HEAD1 = 0x937fc998u,       // "                                             ..."
  NLP_MSG_IP_LOG_HEAD2 = 0x937fc999u,       // " Iter             Objective    Infeasibility ..."
  NLP_MSG_IP_LOG_ROW = 0x937fc99au,         // "%5d %21.12g %16.6g %16.6g"
  NLP_MSG_IP_ITER_LIMIT = 0x937fc99cu,      // "The maximum number of iterations was reached."
  NLP_MSG_IP_COND_OPTIMAL = 0x937fc99du,    // "Conditionally optimal solution found."
  NLP_MSG_IP_TIME_LIMIT = 0x937fc99eu,      // "The time limit was reached."
  NLP_MSG_IP_FAILED = 0x937fc9a0u,          // "The solver failed to find a solution."
  NLP_MSG_IP_UNBOUNDED = 0x937fc9a3u,       // "The problem appears to be unbounded."
  // algorithm announcements
  NLP_MSG_SOLVER_CALLED = 0x937fca58u,      // "The NLP solver is called."
  NLP_MSG_ALG_IPM = 0x937fca59u,            // "The Interior Point algorithm is used."
  NLP_MSG_ALG_ACTIVE_SET = 0x937fca5au,     // "The Active Set algorithm is used."
  NLP_MSG_ALG_IPDIRECT = 0x937fca5bu,       // "The Interior Point Direct algorithm is used."
  NLP_MSG_ALG_CONCURRENT = 0x937fca5cu,     // "The concurrent algorithm (Interior Point and ..."
  NLP_MSG_BEST_FEASIBLE_OBJ = 0x937fca5eu,  // "The best feasible point found has the objecti..."
  NLP_MSG_BEST_FEASIBLE = 0x937fca5fu,      // "The solution returned is the best feasible po..."
  NLP_MSG_NOT_OPTIMAL_THERE = 0x937fca60u,  // "The optimality conditions are not satisfied t..."
  NLP_MSG_LEAST_INFEASIBLE = 0x937fca61u,   // "No feasible point was found; the point return..."
  NLP_MSG_LOCALLY_INFEASIBLE = 0x937fca62u, // "The solution is locally infeasible: the const..."
  NLP_MSG_START_MOVED_EVAL = 0x937fca65u,   // "The starting point was moved inside its bound..."
  NLP_MSG_TRAPPED = 0x937fca66u,            // "An exception occurred during the evaluation o..."
  NLP_MSG_FS_NO_CONSTRAINTS = 0x937fca67u,  // "The problem has no constraints; the feasibili..."
  NLP_MSG_FS_REFORMULATED = 0x937fca68u,    // "The problem is reformulated for the feasibili..."
  NLP_MSG_FS_SET_UP = 0x937fca69u,          // "The feasibility reformulation is set up."
  NLP_MSG_FS_MAPPED_BACK = 0x937fca6au,     // "The solution of the reformulated problem is m..."
  NLP_MSG_FS_HESS_DIAGONAL = 0x937fca6bu,   // "Diagonal entries were added to the Hessian pa..."
  NLP_MSG_FS_NO_SOLUTION = 0x937fca6cu,     // "The reformulated problem gave no valid solution."
  NLP_MSG_FS_OBJ_FAILED = 0x937fca6du,      // "The objective could not be evaluated at the s..."
  NLP_MSG_FS_CON_FAILED = 0x937fca6eu,      // "The constraints could not be evaluated at the..."
  NLP_MSG_FS_LARGEST_ELASTIC = 0x937fca6fu, // "The largest elastic variable of the reformula..."
  NLP_MSG_OPTIMALITY_NOT_MEASURED = 0x937fca70u,  // "The optimality of the returned point was not ..."
  NLP_MSG_FS_ORIGINAL_OBJ = 0x937fca71u,    // "The objective value of the original problem a..."
  // multistart
  NLP_MSG_MS_PARALLEL = 0x937fcbe8u,        // "The parallel multistart algorithm is used."
  NLP_MSG_MS_THIS_NODE = 0x937fcbeau,       // "The multistart runs on this node only."
  NLP_MSG_MS_NODES = 0x937fcbebu,           // "The multistart is distributed over %d further..."
  NLP_MSG_MS_THREADS = 0x937fcbecu,         // "Number of threads used by the multistart: %d."
  NLP_MSG_MS_CLUSTERING = 0x937fcbedu,      // "The clustering technique is used."
  NLP_MSG_MS_SINGLE_PASS = 0x937fcbeeu,     // "The single-pass technique is used."
  NLP_MSG_MS_PLOG_HEAD1 = 0x937fcbefu,      // "                       Best          Local   ..."
  NLP_MSG_MS_PLOG_HEAD2 = 0x937fcbf0u,      // "Start           Objective      Objective     ..."
  NLP_MSG_MS_PLOG_ROW = 0x937fcbf1u,        // "%5d %hc %14.8g %14.8g %14.6g %9.3g %6d  %hs"
  NLP_MSG_MS_PLOG_ROW_BEST = 0x937fcbf2u,   // "%5d %hc %14.8g %14hc %14hc %9hc %6d  %hs"
  NLP_MSG_MS_PLOG_ROW_NONE = 0x937fcbf3u,   // "%5d %hc %14hc %14hc %14hc %9hc %6d  %hs"
  NLP_MSG_MS_SERIAL = 0x937fcbf4u,          // "The serial multistart algorithm is used."
  NLP_MSG_MS_SLOG_HEAD1 = 0x937fcbf8u,      // "                Best          Local          ..."
  NLP_MSG_MS_SLOG_HEAD2 = 0x937fcbf9u,      // "Solve       Objective      Objective  Infeasi..."
  NLP_MSG_MS_SLOG_OPTIMAL = 0x937fcbfau,    // "%5d %14.8g %14.8g %14.6g %14.6g  Optimal"
  NLP_MSG_MS_SLOG_LOCAL_INFEAS = 0x937fcbfbu,  // "%5d %14.8g %14.8g %14.6g %14.6g  LocalInfeas"
  NLP_MSG_MS_SLOG_BEST_FEASIBLE = 0x937fcbfcu,  // "%5d %14.8g %14.8g %14.6g %14.6g  BestFeasible"
  NLP_MSG_MS_SLOG_UNBOUNDED = 0x937fcbfdu,  // "%5d %14.8g %14.8g %14.6g %14.6g  Unbounded"
  NLP_MSG_MS_SLOG_FAILED0 = 0x937fcbfeu,    // "%5d "
  NLP_MSG_MS_SLOG_FAILED1 = 0x937fcc00u,    // "%5d %14.8g"
  NLP_MSG_MS_SLOG_FAILED3 = 0x937fcc01u,    // "%5d %14.8g %14.8g %14.6g"
  NLP_MSG_MS_SLOG_FAILED4 = 0x937fcc02u,    // "%5d %14.8g %14.8g %14.6g %14.6g  Failed"
  NLP_MSG_MS_SLOG_ABORTED0 = 0x937fcc03u,   // "%5d "
  NLP_MSG_MS_SLOG_ABORTED1 = 0x937fcc05u,   // "%5d %14.8g"
  NLP_MSG_MS_SLOG_ABORTED3 = 0x937fcc06u,   // "%5d %14.8g %14.8g %14.6g"
  NLP_MSG_MS_SLOG_ABORTED4 = 0x937fcc07u,   // "%5d %14.8g %14.8g %14.6g %14.6g  Aborted"
  NLP_MSG_MS_SLOG_ITER_LIMIT = 0x937fcc08u, // "%5d %14.8g %14.8g %14.6g %14.6g  IterLimit"
  NLP_MSG_MS_SLOG_TIME_LIMIT = 0x937fcc09u, // "%5d %14.8g %14.8g %14.6g %14.6g  TimeLimit"
  NLP_MSG_MS_LOCAL_SOLVE = 0x937fcc0eu,     // "Local solve %d:"
  NLP_MSG_MS_BEST_SO_FAR = 0x937fcc0fu,     // "Best objective found so far: %.10g."
  NLP_MSG_MS_SOLVES = 0x937fcc10u,          // "The multistart made %d local solves."
  NLP_MSG_MS_ONE_SOLVE = 0x937fcc11u,       // "The multistart made 1 local solve."
  NLP_MSG_MS_BEST_OPTIMUM = 0x937fcc12u,    // "The best local optimum found has the objectiv..."
  NLP_MSG_MS_FOUND_BY = 0x937fcc13u,        // "It was found by local solve %d."
  NLP_MSG_MS_BEST_FEASIBLE = 0x937fcc14u,   // "The best feasible point found has the objecti..."
  NLP_MSG_MS_FOUND_BY_NOT_OPTIMAL = 0x937fcc15u,  // "It was found by local solve %d; it does not s..."
  NLP_MSG_MS_BEST_FOUND_BY = 0x937fcc16u,   // "The best point so far was found by local solv..."
  NLP_MSG_MS_NO_OPTIMUM_YET = 0x937fcc17u,  // "No local optimum has been found so far."
  NLP_MSG_MS_NONE_OPTIMAL = 0x937fcc18u,    // "No local solve ended optimal."
  NLP_MSG_MS_ALL_FAILED = 0x937fcc1au,      // "Every local solve failed; no point was kept."
  NLP_MSG_MS_BLANK = 0x937fcc1bu,           
  NLP_MSG_MS_NO_MEMORY = 0x937fcc1cu,       // "A local solve ran out of memory."
  NLP_MSG_MS_SEED = 0x937fcc1du,            // "Random seed used by the multistart: %d."
  NLP_MSG_MS_CLOCK_SEED = 0x937fcc1fu,      // "The seed %d was chosen from the clock; give i..."
  NLP_MSG_MS_START_UNUSABLE = 0x937fcc20u,  // "The given starting point could not be evaluat..."
  NLP_MSG_MS_INTERNAL_AFTER = 0x937fcc21u,  // "The multistart failed with an internal error ..."
  NLP_MSG_MS_NO_MEMORY_AFTER = 0x937fcc22u, // "The multistart ran out of memory after local ..."
  NLP_MSG_MS_SAMPLED = 0x937fcc23u,         // "Number of starting points sampled: %d."
  NLP_MSG_MS_DISCARDED = 0x937fcc24u,       // "Number of sample points discarded: %d."
  NLP_MSG_MS_DISTINCT_OPTIMA = 0x937fcc25u, // "Number of distinct local optima found: %d."
  NLP_MSG_MS_BEST_LOCAL_OBJ = 0x937fcc26u,  // "Best objective value found by the local solve..."
  NLP_MSG_MS_SOLUTION_OBJ = 0x937fcc27u,    // "Objective value of the solution returned: %.10g."
  NLP_MSG_MS_POINT_OBJ = 0x937fcc28u,       // "Objective value of the point returned (optima..."
  NLP_MSG_MS_BEST_FEASIBLE_RETURNED = 0x937fcc29u,  // "The solution returned is the best feasible po..."
  // covariance
  NLP_MSG_COV_EIGEN_ZEROED = 0x937fcebfu,   // "Some eigenvalues of the covariance matrix wer..."
  NLP_MSG_COV_NEGATIVE_EIGEN = 0x937fcec0u, // "The covariance matrix has negative eigenvalues."
  NLP_MSG_COV_COMPUTED = 0x937fcec1u,       // "The covariance matrix was computed."
  NLP_MSG_COV_FORMULA_FAILED = 0x937fcec2u, // "The covariance matrix could not be computed b..."
  NLP_MSG_COV_NO_MEMORY = 0x937fcec3u,      // "The covariance matrix could not be computed: ..."
};

// ---- random-number library (0x8c7fe800 and up): statuses it returns and messages ------
// it issues.  A status RNG_ST_* is also a catalogue id: the host prints it as a message.
enum : uint32_t {
  RNG_ST_BAD_KEYWORD = 0x8c7fe80bu,
  RNG_ST_NO_RDRAND = 0x8c7fe80cu,
  RNG_ST_SEED_REFUSED = 0x8c7fe80du,
  RNG_ST_STREAM_REFUSED = 0x8c7fe80fu,
  RNG_ST_BAD_STREAM = 0x8c7fe810u,
  RNG_MSG_SEED_REFUSED = 0x8c7fe817u,
  RNG_MSG_SEED_MOVED = 0x8c7fe818u,
  RNG_MSG_SEED_RANGE = 0x8c7fe819u,
  RNG_MSG_STREAM_REFUSED = 0x8c7fe81au,
  RNG_MSG_BAD_STREAM = 0x8c7fe81bu,
  RNG_MSG_STREAM_LIMIT = 0x8c7fe81cu,
  RNG_MSG_SEED_NOTE = 0x8c7fe828u,
  RNG_MSG_SEED_NOTE_SEED = 0x8c7fe829u,
  RNG_MSG_SEED_NOTE_STREAM = 0x8c7fe82au,
  RNG_MSG_BUILT = 0x8c7fe851u,
  RNG_MSG_DESCRIBE = 0x8c7fe852u,
  RNG_MSG_BAD_NUMBER = 0x8c7fe8c8u,
  RNG_MSG_BAD_KEYWORD = 0x8c7fe8c9u,
  RNG_MSG_BUDGET_SPENT = 0x8c7fe8cau,
};

// Base of the host's exception descriptions: the text of exception code c is
// catalogue id NLP_HOST_MSG_EXC_DESCRIPTION + c.
constexpr uint32_t NLP_HOST_MSG_EXC_DESCRIPTION = 0x803fc212u;
