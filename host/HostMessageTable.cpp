// HostMessageTable.cpp - the texts of the host message catalogue, sorted by
// id.  Each text is a format in the host's dialect (HostFormat.h); its
// conversions are the contract with the code that issues the id, so the
// arguments are listed beside every id that takes any:
//   %d int32, %lld/%llu 64-bit integer, %g double, %hc narrow character
//   (passed as int), %hs narrow text, %s/%S UTF-16 text, %.*S (int length,
//   UTF-16 text).
// A double argument that holds the host's missing value prints as ".".
// Counts use %d: it reads the low 32 bits of the argument's slot, so a count
// passed as a 64-bit integer prints right as well.
#include "host/HostMessageTable.h"

#include "host/HostStatus.h"
#include "nlp_host.h"
#include "nlp_messages.h"

#define SEP u"  "
#define DOTS1 u"             ."
#define ROW_DOTS DOTS1 SEP DOTS1 SEP DOTS1 SEP DOTS1

const HostMessageText hostMessageTable[] = {
    // ---- host statuses (issued as messages by the random-number library) -----
    {NLP_HOST_OUT_OF_MEMORY, u"Out of memory."},
    {NLP_HOST_NO_TASK, u"No host task is available, or the value has another type than the one asked for."},
    {NLP_HOST_TRUNCATED, u"The text was truncated to fit its buffer."},
    {HOST_STATUS_TIMEOUT, u"A wait for host objects ended by its time-out."},
    {HOST_STATUS_BAD_ARGUMENT, u"A host service was called with an invalid argument."},
    {HOST_STATUS_NO_MESSAGE, u"The message has no text in the host catalogue."},
    {HOST_STATUS_UNSUPPORTED, u"The host does not offer this system service."},
    {NLP_HOST_TYPE_MISMATCH, u"The host option holds a value of another type."},
    {NLP_HOST_NAME_NOT_FOUND, u"The host option does not exist."},

    // ---- random-number library ----------------------------------------------
    {RNG_ST_BAD_KEYWORD, u"The random-number method keyword is not recognised or is longer than 15 characters; "
                 u"the MTHYBRID generator is used."},
    {RNG_ST_NO_RDRAND, u"The RDRAND generator was asked for, but this processor does not offer the RDRAND "
                 u"instruction; the MTHYBRID generator is used."},
    {RNG_ST_SEED_REFUSED, u"A seed was given to a random-number generator that takes no seed."},
    {RNG_ST_STREAM_REFUSED, u"A stream number was given to a random-number generator that has no streams."},
    {RNG_ST_BAD_STREAM, u"The random-number stream number is negative, not an integer, or too large."},
    // (double seed, UTF-16 keyword)
    {RNG_MSG_SEED_REFUSED, u"The seed %.17g is ignored: the %s generator takes no seed."},
    // (double requested seed, uint64 largest seed, UTF-16 keyword, uint64 seed, uint64 seed)
    {RNG_MSG_SEED_MOVED, u"The seed %.17g is not a valid seed (1 to %llu) of the %s generator; the seed %llu "
                 u"(hexadecimal %llx) is used."},
    // (double requested seed, uint64 limit, double mapped seed)
    {RNG_MSG_SEED_RANGE, u"The seed %.17g could not be mapped into the range 1 to %llu; the seed %.17g is used."},
    // (double stream number, UTF-16 keyword)
    {RNG_MSG_STREAM_REFUSED, u"The stream number %.17g is ignored: the %s generator has no streams."},
    // (double requested stream number, uint64 largest stream number, UTF-16 keyword)
    {RNG_MSG_BAD_STREAM, u"The stream number %.17g is not an integer from 0 to %llu, the stream numbers of the "
                 u"%s generator."},
    // (uint64 stream number, uint64 largest stream number, UTF-16 keyword)
    {RNG_MSG_STREAM_LIMIT, u"The stream number %llu exceeds %llu, the largest stream number of the %s generator."},
    // (narrow generator name)
    {RNG_MSG_SEED_NOTE, u"The random-number generator is now %hs."},
    // (narrow generator name, uint64 seed, uint64 seed)
    {RNG_MSG_SEED_NOTE_SEED, u"The random-number generator is now %hs with the seed %llu (hexadecimal %llx)."},
    // (narrow generator name, uint64 seed, uint64 seed, uint64 stream, uint64 stream)
    {RNG_MSG_SEED_NOTE_STREAM, u"The random-number generator is now %hs with the seed %llu (hexadecimal %llx) and "
                 u"the stream number %llu (hexadecimal %llx)."},
    // (narrow description)
    {RNG_MSG_BUILT, u"Random-number generator: %hs."},
    // (narrow keyword, int32 state size in bytes)
    {RNG_MSG_DESCRIBE, u"The %hs generator keeps a state of %d bytes."},
    // (int32 length, UTF-16 value, int32 length, UTF-16 option name, int64 lowest, int64 highest)
    {RNG_MSG_BAD_NUMBER, u"The value '%.*S' of the option %.*S is not an integer from %lld to %lld; the limit "
                 u"100 is used."},
    // (int32 length, UTF-16 value, int32 length, UTF-16 option name)
    {RNG_MSG_BAD_KEYWORD, u"The value '%.*S' of the option %.*S is not recognised; the option is reset and its "
                 u"default is used."},
    // (int32 length, UTF-16 option name)
    {RNG_MSG_BUDGET_SPENT, u"The message limit %.*S has been reached; further messages of this kind are not shown."},

    // ---- solver statuses and notes -------------------------------------------
    {NLP_MSG_OPTIMAL, u"Optimal solution found."},
    // (double objective)
    {NLP_MSG_OBJECTIVE, u"Objective value: %.10g"},
    {NLP_MSG_NO_VARIABLES, u"The problem has no variables; its objective was evaluated."},
    {NLP_MSG_EVAL_START, u"The objective could not be evaluated at the starting point."},
    {NLP_MSG_NO_MEMORY, u"The solver ran out of memory."},
    {NLP_MSG_UNBOUNDED, u"The problem appears to be unbounded."},
    {NLP_MSG_ITER_LIMIT, u"The maximum number of iterations was reached."},
    {NLP_MSG_COND_OPTIMAL, u"Conditionally optimal solution found."},
    {NLP_MSG_TIME_LIMIT, u"The time limit was reached."},
    {NLP_MSG_FAILED, u"The solver failed."},
    {NLP_MSG_INTERRUPTED, u"The optimization was interrupted."},
    {NLP_MSG_USER_STOP, u"The optimization was stopped at the user's request."},
    {NLP_MSG_MS_SEEDED_STREAM, u"The starting points are drawn from a seeded random stream."},
    {NLP_MSG_MS_RANDOM_STREAM, u"The starting points are drawn from a random stream."},
    {NLP_MSG_ALG_LBFGS, u"The limited-memory BFGS algorithm is used."},
    {NLP_MSG_ALG_TR_NEWTON, u"The Newton-type trust-region algorithm is used."},
    {NLP_MSG_ALG_TR_BOUNDS, u"The trust-region algorithm with bound constraints is used."},
    // iteration log of the limited-memory and trust-region drivers (kind 100, 100, 101)
    {NLP_MSG_QN_LOG_HEAD1, u"                                   Optimality   Function"},
    {NLP_MSG_QN_LOG_HEAD2, u" Iter             Objective            Error      Calls"},
    // (int32 iteration, double objective, double optimality error, int32 objective evaluations)
    {NLP_MSG_QN_LOG_ROW, u"%5d %21.12g %16.6g %10d"},
    {NLP_MSG_START_INTO_BOUNDS, u"The starting point was moved into its bounds."},
    {NLP_MSG_START_INSIDE_BOUNDS, u"The starting point was moved strictly inside its bounds."},
    {NLP_MSG_GRAD_START, u"The objective gradient could not be evaluated at the starting point."},
    {NLP_MSG_CON_START, u"The constraints could not be evaluated at the starting point."},
    {NLP_MSG_JAC_START, u"The constraint Jacobian could not be evaluated at the starting point."},
    {NLP_MSG_OBJ_FAILED, u"The objective could not be evaluated."},
    {NLP_MSG_DERIVS_FAILED, u"The derivatives (gradient or Hessian) could not be evaluated."},
    {NLP_MSG_CON_FAILED, u"The constraints could not be evaluated."},
    {NLP_MSG_JAC_FAILED, u"The constraint Jacobian could not be evaluated."},
    // iteration log of the interior-point and active-set solvers (kind 100, 100, 101)
    {NLP_MSG_IP_LOG_HEAD1, u"                                                      Optimality"},
    {NLP_MSG_IP_LOG_HEAD2, u" Iter             Objective    Infeasibility            Error"},
    // (int32 iteration, double objective, double infeasibility, double optimality error)
    {NLP_MSG_IP_LOG_ROW, u"%5d %21.12g %16.6g %16.6g"},
    {NLP_MSG_IP_ITER_LIMIT, u"The maximum number of iterations was reached."},
    {NLP_MSG_IP_COND_OPTIMAL, u"Conditionally optimal solution found."},
    {NLP_MSG_IP_TIME_LIMIT, u"The time limit was reached."},
    {NLP_MSG_IP_FAILED, u"The solver failed to find a solution."},
    {NLP_MSG_IP_UNBOUNDED, u"The problem appears to be unbounded."},
    // algorithm announcements
    {NLP_MSG_SOLVER_CALLED, u"The NLP solver is called."},
    {NLP_MSG_ALG_IPM, u"The Interior Point algorithm is used."},
    {NLP_MSG_ALG_ACTIVE_SET, u"The Active Set algorithm is used."},
    {NLP_MSG_ALG_IPDIRECT, u"The Interior Point Direct algorithm is used."},
    {NLP_MSG_ALG_CONCURRENT, u"The concurrent algorithm (Interior Point and Active Set on threads) is used."},
    // (double objective)
    {NLP_MSG_BEST_FEASIBLE_OBJ, u"The best feasible point found has the objective value %.10g."},
    {NLP_MSG_BEST_FEASIBLE, u"The solution returned is the best feasible point found."},
    {NLP_MSG_NOT_OPTIMAL_THERE, u"The optimality conditions are not satisfied to the requested tolerance at that point."},
    {NLP_MSG_LEAST_INFEASIBLE, u"No feasible point was found; the point returned is the least infeasible one."},
    {NLP_MSG_LOCALLY_INFEASIBLE, u"The solution is locally infeasible: the constraint violation cannot be reduced "
                 u"further."},
    {NLP_MSG_START_MOVED_EVAL, u"The starting point was moved inside its bounds."},
    {NLP_MSG_TRAPPED, u"An exception occurred during the evaluation or the solve; the solve was stopped."},
    {NLP_MSG_FS_NO_CONSTRAINTS, u"The problem has no constraints; the feasibility formulation is not used."},
    {NLP_MSG_FS_REFORMULATED, u"The problem is reformulated for the feasibility seek."},
    {NLP_MSG_FS_SET_UP, u"The feasibility reformulation is set up."},
    {NLP_MSG_FS_MAPPED_BACK, u"The solution of the reformulated problem is mapped back to the original problem."},
    {NLP_MSG_FS_HESS_DIAGONAL, u"Diagonal entries were added to the Hessian pattern of the reformulated problem."},
    {NLP_MSG_FS_NO_SOLUTION, u"The reformulated problem gave no valid solution."},
    {NLP_MSG_FS_OBJ_FAILED, u"The objective could not be evaluated at the solution of the reformulated problem."},
    {NLP_MSG_FS_CON_FAILED, u"The constraints could not be evaluated at the solution of the reformulated problem."},
    // (double largest elastic value)
    {NLP_MSG_FS_LARGEST_ELASTIC, u"The largest elastic variable of the reformulated problem is %.10g."},
    {NLP_MSG_OPTIMALITY_NOT_MEASURED, u"The optimality of the returned point was not measured."},
    // (double objective)
    {NLP_MSG_FS_ORIGINAL_OBJ, u"The objective value of the original problem at that point is %.10g."},

    // ---- multistart -----------------------------------------------------------
    {NLP_MSG_MS_PARALLEL, u"The parallel multistart algorithm is used."},
    {NLP_MSG_MS_THIS_NODE, u"The multistart runs on this node only."},
    // (int32 number of further nodes)
    {NLP_MSG_MS_NODES, u"The multistart is distributed over %d further nodes."},
    // (int32 number of threads)
    {NLP_MSG_MS_THREADS, u"Number of threads used by the multistart: %d."},
    {NLP_MSG_MS_CLUSTERING, u"The clustering technique is used."},
    {NLP_MSG_MS_SINGLE_PASS, u"The single-pass technique is used."},
    // parallel multistart log (kind 100, 100, 101)
    {NLP_MSG_MS_PLOG_HEAD1, u"                       Best          Local     Optimality     Local  Local  Local"},
    {NLP_MSG_MS_PLOG_HEAD2, u"Start           Objective      Objective          Error Infeasib.  Iters  Status"},
    // (int32 row, narrow mark, double best, double objective, double optimality error,
    //  double infeasibility, int32 iterations, narrow status name)
    {NLP_MSG_MS_PLOG_ROW, u"%5d %hc %14.8g %14.8g %14.6g %9.3g %6d  %hs"},
    // (int32 row, narrow mark, double best, narrow '.', narrow '.', narrow '.', int32, narrow status)
    {NLP_MSG_MS_PLOG_ROW_BEST, u"%5d %hc %14.8g %14hc %14hc %9hc %6d  %hs"},
    // (int32 row, narrow mark, four narrow '.', int32 iterations, narrow status name)
    {NLP_MSG_MS_PLOG_ROW_NONE, u"%5d %hc %14hc %14hc %14hc %9hc %6d  %hs"},
    {NLP_MSG_MS_SERIAL, u"The serial multistart algorithm is used."},
    // serial multistart log (kind 100, 100, then rows of kind 101)
    {NLP_MSG_MS_SLOG_HEAD1, u"                Best          Local          Local     Optimality"},
    {NLP_MSG_MS_SLOG_HEAD2, u"Solve       Objective      Objective  Infeasibility          Error  Status"},
    // rows: (int32 solve number, double best, double objective, double infeasibility,
    //        double optimality error)
    {NLP_MSG_MS_SLOG_OPTIMAL, u"%5d %14.8g %14.8g %14.6g %14.6g  Optimal"},
    {NLP_MSG_MS_SLOG_LOCAL_INFEAS, u"%5d %14.8g %14.8g %14.6g %14.6g  LocalInfeas"},
    {NLP_MSG_MS_SLOG_BEST_FEASIBLE, u"%5d %14.8g %14.8g %14.6g %14.6g  BestFeasible"},
    {NLP_MSG_MS_SLOG_UNBOUNDED, u"%5d %14.8g %14.8g %14.6g %14.6g  Unbounded"},
    {NLP_MSG_MS_SLOG_FAILED0, u"%5d " ROW_DOTS u"  Failed"},                      // (int32)
    {NLP_MSG_MS_SLOG_FAILED1, u"%5d %14.8g" SEP DOTS1 SEP DOTS1 SEP DOTS1 u"  Failed"},  // (int32, double)
    {NLP_MSG_MS_SLOG_FAILED3, u"%5d %14.8g %14.8g %14.6g" SEP DOTS1 u"  Failed"},  // (int32, 3 doubles)
    {NLP_MSG_MS_SLOG_FAILED4, u"%5d %14.8g %14.8g %14.6g %14.6g  Failed"},          // (int32, 4 doubles)
    {NLP_MSG_MS_SLOG_ABORTED0, u"%5d " ROW_DOTS u"  Aborted"},                     // (int32)
    {NLP_MSG_MS_SLOG_ABORTED1, u"%5d %14.8g" SEP DOTS1 SEP DOTS1 SEP DOTS1 u"  Aborted"},  // (int32, double)
    {NLP_MSG_MS_SLOG_ABORTED3, u"%5d %14.8g %14.8g %14.6g" SEP DOTS1 u"  Aborted"},  // (int32, 3 doubles)
    {NLP_MSG_MS_SLOG_ABORTED4, u"%5d %14.8g %14.8g %14.6g %14.6g  Aborted"},         // (int32, 4 doubles)
    {NLP_MSG_MS_SLOG_ITER_LIMIT, u"%5d %14.8g %14.8g %14.6g %14.6g  IterLimit"},
    {NLP_MSG_MS_SLOG_TIME_LIMIT, u"%5d %14.8g %14.8g %14.6g %14.6g  TimeLimit"},
    // (int32 solve number)
    {NLP_MSG_MS_LOCAL_SOLVE, u"Local solve %d:"},
    // (double best objective)
    {NLP_MSG_MS_BEST_SO_FAR, u"Best objective found so far: %.10g."},
    // (int32 number of local solves)
    {NLP_MSG_MS_SOLVES, u"The multistart made %d local solves."},
    {NLP_MSG_MS_ONE_SOLVE, u"The multistart made 1 local solve."},
    // (double objective)
    {NLP_MSG_MS_BEST_OPTIMUM, u"The best local optimum found has the objective value %.10g."},
    // (int32 solve number)
    {NLP_MSG_MS_FOUND_BY, u"It was found by local solve %d."},
    // (double objective)
    {NLP_MSG_MS_BEST_FEASIBLE, u"The best feasible point found has the objective value %.10g."},
    // (int32 solve number)
    {NLP_MSG_MS_FOUND_BY_NOT_OPTIMAL, u"It was found by local solve %d; it does not satisfy the optimality tolerance."},
    // (int32 solve number)
    {NLP_MSG_MS_BEST_FOUND_BY, u"The best point so far was found by local solve %d."},
    {NLP_MSG_MS_NO_OPTIMUM_YET, u"No local optimum has been found so far."},
    {NLP_MSG_MS_NONE_OPTIMAL, u"No local solve ended optimal."},
    {NLP_MSG_MS_ALL_FAILED, u"Every local solve failed; no point was kept."},
    {NLP_MSG_MS_BLANK, u""},
    {NLP_MSG_MS_NO_MEMORY, u"A local solve ran out of memory."},
    // (int32 seed)
    {NLP_MSG_MS_SEED, u"Random seed used by the multistart: %d."},
    // (int32 seed)
    {NLP_MSG_MS_CLOCK_SEED, u"The seed %d was chosen from the clock; give it as SEED to repeat this run."},
    {NLP_MSG_MS_START_UNUSABLE, u"The given starting point could not be evaluated; it is not used by the multistart."},
    {NLP_MSG_MS_INTERNAL_AFTER, u"The multistart failed with an internal error after local solves had finished."},
    {NLP_MSG_MS_NO_MEMORY_AFTER, u"The multistart ran out of memory after local solves had finished."},
    // summary: (int32) (int32) (int32) (double) (double) (double)
    {NLP_MSG_MS_SAMPLED, u"Number of starting points sampled: %d."},
    {NLP_MSG_MS_DISCARDED, u"Number of sample points discarded: %d."},
    {NLP_MSG_MS_DISTINCT_OPTIMA, u"Number of distinct local optima found: %d."},
    {NLP_MSG_MS_BEST_LOCAL_OBJ, u"Best objective value found by the local solves: %.10g."},
    {NLP_MSG_MS_SOLUTION_OBJ, u"Objective value of the solution returned: %.10g."},
    {NLP_MSG_MS_POINT_OBJ, u"Objective value of the point returned (optimality not measured): %.10g."},
    {NLP_MSG_MS_BEST_FEASIBLE_RETURNED, u"The solution returned is the best feasible point; it did not satisfy the optimality "
                 u"tolerance."},

    // ---- covariance -------------------------------------------------------------
    {NLP_MSG_COV_EIGEN_ZEROED, u"Some eigenvalues of the covariance matrix were set to zero."},
    {NLP_MSG_COV_NEGATIVE_EIGEN, u"The covariance matrix has negative eigenvalues."},
    {NLP_MSG_COV_COMPUTED, u"The covariance matrix was computed."},
    {NLP_MSG_COV_FORMULA_FAILED, u"The covariance matrix could not be computed by the requested formula."},
    {NLP_MSG_COV_NO_MEMORY, u"The covariance matrix could not be computed: out of memory."},
};
const size_t hostMessageTableSize = sizeof hostMessageTable / sizeof hostMessageTable[0];
