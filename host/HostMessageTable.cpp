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

#define SEP u"  "
#define DOTS1 u"             ."
#define ROW_DOTS DOTS1 SEP DOTS1 SEP DOTS1 SEP DOTS1

const HostMessageText hostMessageTable[] = {
    // ---- host statuses (issued as messages by the random-number library) -----
    {0x803fc002, u"Out of memory."},
    {0x803fc009, u"No host task is available, or the value has another type than the one asked for."},
    {0x803fc0c9, u"The text was truncated to fit its buffer."},
    {0x803fc102, u"A wait for host objects ended by its time-out."},
    {0x803fc103, u"A host service was called with an invalid argument."},
    {0x803fc104, u"The message has no text in the host catalogue."},
    {0x803fc105, u"The host does not offer this system service."},
    {0x803fc264, u"The host option holds a value of another type."},
    {0x803fc26a, u"The host option does not exist."},

    // ---- random-number library ----------------------------------------------
    {0x8c7fe80b, u"The random-number method keyword is not recognised or is longer than 15 characters; "
                 u"the MTHYBRID generator is used."},
    {0x8c7fe80c, u"The RDRAND generator was asked for, but this processor does not offer the RDRAND "
                 u"instruction; the MTHYBRID generator is used."},
    {0x8c7fe80d, u"A seed was given to a random-number generator that takes no seed."},
    {0x8c7fe80f, u"A stream number was given to a random-number generator that has no streams."},
    {0x8c7fe810, u"The random-number stream number is negative, not an integer, or too large."},
    // (double seed, UTF-16 keyword)
    {0x8c7fe817, u"The seed %.17g is ignored: the %s generator takes no seed."},
    // (double requested seed, uint64 largest seed, UTF-16 keyword, uint64 seed, uint64 seed)
    {0x8c7fe818, u"The seed %.17g is not a valid seed (1 to %llu) of the %s generator; the seed %llu "
                 u"(hexadecimal %llx) is used."},
    // (double requested seed, uint64 limit, double mapped seed)
    {0x8c7fe819, u"The seed %.17g could not be mapped into the range 1 to %llu; the seed %.17g is used."},
    // (double stream number, UTF-16 keyword)
    {0x8c7fe81a, u"The stream number %.17g is ignored: the %s generator has no streams."},
    // (double requested stream number, uint64 largest stream number, UTF-16 keyword)
    {0x8c7fe81b, u"The stream number %.17g is not an integer from 0 to %llu, the stream numbers of the "
                 u"%s generator."},
    // (uint64 stream number, uint64 largest stream number, UTF-16 keyword)
    {0x8c7fe81c, u"The stream number %llu exceeds %llu, the largest stream number of the %s generator."},
    // (narrow generator name)
    {0x8c7fe828, u"The random-number generator is now %hs."},
    // (narrow generator name, uint64 seed, uint64 seed)
    {0x8c7fe829, u"The random-number generator is now %hs with the seed %llu (hexadecimal %llx)."},
    // (narrow generator name, uint64 seed, uint64 seed, uint64 stream, uint64 stream)
    {0x8c7fe82a, u"The random-number generator is now %hs with the seed %llu (hexadecimal %llx) and "
                 u"the stream number %llu (hexadecimal %llx)."},
    // (narrow description)
    {0x8c7fe851, u"Random-number generator: %hs."},
    // (narrow keyword, int32 state size in bytes)
    {0x8c7fe852, u"The %hs generator keeps a state of %d bytes."},
    // (int32 length, UTF-16 value, int32 length, UTF-16 option name, int64 lowest, int64 highest)
    {0x8c7fe8c8, u"The value '%.*S' of the option %.*S is not an integer from %lld to %lld; the limit "
                 u"100 is used."},
    // (int32 length, UTF-16 value, int32 length, UTF-16 option name)
    {0x8c7fe8c9, u"The value '%.*S' of the option %.*S is not recognised; the option is reset and its "
                 u"default is used."},
    // (int32 length, UTF-16 option name)
    {0x8c7fe8ca, u"The message limit %.*S has been reached; further messages of this kind are not shown."},

    // ---- solver statuses and notes -------------------------------------------
    {0x937fc801, u"Optimal solution found."},
    // (double objective)
    {0x937fc802, u"Objective value: %.10g"},
    {0x937fc803, u"The problem has no variables; its objective was evaluated."},
    {0x937fc805, u"The objective could not be evaluated at the starting point."},
    {0x937fc806, u"The solver ran out of memory."},
    {0x937fc807, u"The problem appears to be unbounded."},
    {0x937fc808, u"The maximum number of iterations was reached."},
    {0x937fc809, u"Conditionally optimal solution found."},
    {0x937fc80a, u"The time limit was reached."},
    {0x937fc80d, u"The solver failed."},
    {0x937fc810, u"The optimization was interrupted."},
    {0x937fc811, u"The optimization was stopped at the user's request."},
    {0x937fc815, u"The starting points are drawn from a seeded random stream."},
    {0x937fc816, u"The starting points are drawn from a random stream."},
    {0x937fc92c, u"The limited-memory BFGS algorithm is used."},
    {0x937fc92f, u"The Newton-type trust-region algorithm is used."},
    {0x937fc930, u"The trust-region algorithm with bound constraints is used."},
    // iteration log of the limited-memory and trust-region drivers (kind 100, 100, 101)
    {0x937fc932, u"                                   Optimality   Function"},
    {0x937fc933, u" Iter             Objective            Error      Calls"},
    // (int32 iteration, double objective, double optimality error, int32 objective evaluations)
    {0x937fc934, u"%5d %21.12g %16.6g %10d"},
    {0x937fc935, u"The starting point was moved into its bounds."},
    {0x937fc936, u"The starting point was moved strictly inside its bounds."},
    {0x937fc991, u"The objective gradient could not be evaluated at the starting point."},
    {0x937fc992, u"The constraints could not be evaluated at the starting point."},
    {0x937fc993, u"The constraint Jacobian could not be evaluated at the starting point."},
    {0x937fc994, u"The objective could not be evaluated."},
    {0x937fc995, u"The derivatives (gradient or Hessian) could not be evaluated."},
    {0x937fc996, u"The constraints could not be evaluated."},
    {0x937fc997, u"The constraint Jacobian could not be evaluated."},
    // iteration log of the interior-point and active-set solvers (kind 100, 100, 101)
    {0x937fc998, u"                                                      Optimality"},
    {0x937fc999, u" Iter             Objective    Infeasibility            Error"},
    // (int32 iteration, double objective, double infeasibility, double optimality error)
    {0x937fc99a, u"%5d %21.12g %16.6g %16.6g"},
    {0x937fc99c, u"The maximum number of iterations was reached."},
    {0x937fc99d, u"Conditionally optimal solution found."},
    {0x937fc99e, u"The time limit was reached."},
    {0x937fc9a0, u"The solver failed to find a solution."},
    {0x937fc9a3, u"The problem appears to be unbounded."},
    // algorithm announcements
    {0x937fca58, u"The NLP solver is called."},
    {0x937fca59, u"The Interior Point algorithm is used."},
    {0x937fca5a, u"The Active Set algorithm is used."},
    {0x937fca5b, u"The Interior Point Direct algorithm is used."},
    {0x937fca5c, u"The concurrent algorithm (Interior Point and Active Set on threads) is used."},
    // (double objective)
    {0x937fca5e, u"The best feasible point found has the objective value %.10g."},
    {0x937fca5f, u"The solution returned is the best feasible point found."},
    {0x937fca60, u"The optimality conditions are not satisfied to the requested tolerance at that point."},
    {0x937fca61, u"No feasible point was found; the point returned is the least infeasible one."},
    {0x937fca62, u"The solution is locally infeasible: the constraint violation cannot be reduced "
                 u"further."},
    {0x937fca65, u"The starting point was moved inside its bounds because the problem could not be "
                 u"evaluated there."},
    {0x937fca66, u"An exception occurred during the evaluation or the solve; the solve was stopped."},
    {0x937fca67, u"The problem has no constraints; the feasibility formulation is not used."},
    {0x937fca68, u"The problem is reformulated for the feasibility seek."},
    {0x937fca69, u"The feasibility reformulation is set up."},
    {0x937fca6a, u"The solution of the reformulated problem is mapped back to the original problem."},
    {0x937fca6b, u"Diagonal entries were added to the Hessian pattern of the reformulated problem."},
    {0x937fca6c, u"The reformulated problem gave no valid solution."},
    {0x937fca6d, u"The objective could not be evaluated at the solution of the reformulated problem."},
    {0x937fca6e, u"The constraints could not be evaluated at the solution of the reformulated problem."},
    // (double largest elastic value)
    {0x937fca6f, u"The largest elastic variable of the reformulated problem is %.10g."},
    {0x937fca70, u"The optimality of the returned point was not measured."},
    // (double objective)
    {0x937fca71, u"The objective value of the original problem at that point is %.10g."},

    // ---- multistart -----------------------------------------------------------
    {0x937fcbe8, u"The parallel multistart algorithm is used."},
    {0x937fcbea, u"The multistart runs on this node only."},
    // (int32 number of further nodes)
    {0x937fcbeb, u"The multistart is distributed over %d further nodes."},
    // (int32 number of threads)
    {0x937fcbec, u"Number of threads used by the multistart: %d."},
    {0x937fcbed, u"The clustering technique is used."},
    {0x937fcbee, u"The single-pass technique is used."},
    // parallel multistart log (kind 100, 100, 101)
    {0x937fcbef, u"                       Best          Local     Optimality     Local  Local  Local"},
    {0x937fcbf0, u"Start           Objective      Objective          Error Infeasib.  Iters  Status"},
    // (int32 row, narrow mark, double best, double objective, double optimality error,
    //  double infeasibility, int32 iterations, narrow status name)
    {0x937fcbf1, u"%5d %hc %14.8g %14.8g %14.6g %9.3g %6d  %hs"},
    // (int32 row, narrow mark, double best, narrow '.', narrow '.', narrow '.', int32, narrow status)
    {0x937fcbf2, u"%5d %hc %14.8g %14hc %14hc %9hc %6d  %hs"},
    // (int32 row, narrow mark, four narrow '.', int32 iterations, narrow status name)
    {0x937fcbf3, u"%5d %hc %14hc %14hc %14hc %9hc %6d  %hs"},
    {0x937fcbf4, u"The serial multistart algorithm is used."},
    // serial multistart log (kind 100, 100, then rows of kind 101)
    {0x937fcbf8, u"                Best          Local          Local     Optimality"},
    {0x937fcbf9, u"Solve       Objective      Objective  Infeasibility          Error  Status"},
    // rows: (int32 solve number, double best, double objective, double infeasibility,
    //        double optimality error)
    {0x937fcbfa, u"%5d %14.8g %14.8g %14.6g %14.6g  Optimal"},
    {0x937fcbfb, u"%5d %14.8g %14.8g %14.6g %14.6g  LocalInfeas"},
    {0x937fcbfc, u"%5d %14.8g %14.8g %14.6g %14.6g  BestFeasible"},
    {0x937fcbfd, u"%5d %14.8g %14.8g %14.6g %14.6g  Unbounded"},
    {0x937fcbfe, u"%5d " ROW_DOTS u"  Failed"},                      // (int32)
    {0x937fcc00, u"%5d %14.8g" SEP DOTS1 SEP DOTS1 SEP DOTS1 u"  Failed"},  // (int32, double)
    {0x937fcc01, u"%5d %14.8g %14.8g %14.6g" SEP DOTS1 u"  Failed"},  // (int32, 3 doubles)
    {0x937fcc02, u"%5d %14.8g %14.8g %14.6g %14.6g  Failed"},          // (int32, 4 doubles)
    {0x937fcc03, u"%5d " ROW_DOTS u"  Aborted"},                     // (int32)
    {0x937fcc05, u"%5d %14.8g" SEP DOTS1 SEP DOTS1 SEP DOTS1 u"  Aborted"},  // (int32, double)
    {0x937fcc06, u"%5d %14.8g %14.8g %14.6g" SEP DOTS1 u"  Aborted"},  // (int32, 3 doubles)
    {0x937fcc07, u"%5d %14.8g %14.8g %14.6g %14.6g  Aborted"},         // (int32, 4 doubles)
    {0x937fcc08, u"%5d %14.8g %14.8g %14.6g %14.6g  IterLimit"},
    {0x937fcc09, u"%5d %14.8g %14.8g %14.6g %14.6g  TimeLimit"},
    // (int32 solve number)
    {0x937fcc0e, u"Local solve %d:"},
    // (double best objective)
    {0x937fcc0f, u"Best objective found so far: %.10g."},
    // (int32 number of local solves)
    {0x937fcc10, u"The multistart made %d local solves."},
    {0x937fcc11, u"The multistart made 1 local solve."},
    // (double objective)
    {0x937fcc12, u"The best local optimum found has the objective value %.10g."},
    // (int32 solve number)
    {0x937fcc13, u"It was found by local solve %d."},
    // (double objective)
    {0x937fcc14, u"The best feasible point found has the objective value %.10g."},
    // (int32 solve number)
    {0x937fcc15, u"It was found by local solve %d; it does not satisfy the optimality tolerance."},
    // (int32 solve number)
    {0x937fcc16, u"The best point so far was found by local solve %d."},
    {0x937fcc17, u"No local optimum has been found so far."},
    {0x937fcc18, u"No local solve ended optimal."},
    {0x937fcc1a, u"Every local solve failed; no point was kept."},
    {0x937fcc1b, u""},
    {0x937fcc1c, u"A local solve ran out of memory."},
    // (int32 seed)
    {0x937fcc1d, u"Random seed used by the multistart: %d."},
    // (int32 seed)
    {0x937fcc1f, u"The seed %d was chosen from the clock; give it as SEED to repeat this run."},
    {0x937fcc20, u"The given starting point could not be evaluated; it is not used by the multistart."},
    {0x937fcc21, u"The multistart failed with an internal error after local solves had finished."},
    {0x937fcc22, u"The multistart ran out of memory after local solves had finished."},
    // summary: (int32) (int32) (int32) (double) (double) (double)
    {0x937fcc23, u"Number of starting points sampled: %d."},
    {0x937fcc24, u"Number of sample points discarded: %d."},
    {0x937fcc25, u"Number of distinct local optima found: %d."},
    {0x937fcc26, u"Best objective value found by the local solves: %.10g."},
    {0x937fcc27, u"Objective value of the solution returned: %.10g."},
    {0x937fcc28, u"Objective value of the point returned (optimality not measured): %.10g."},
    {0x937fcc29, u"The solution returned is the best feasible point; it did not satisfy the optimality "
                 u"tolerance."},

    // ---- covariance -------------------------------------------------------------
    {0x937fcebf, u"Some eigenvalues of the covariance matrix were set to zero."},
    {0x937fcec0, u"The covariance matrix has negative eigenvalues."},
    {0x937fcec1, u"The covariance matrix was computed."},
    {0x937fcec2, u"The covariance matrix could not be computed by the requested formula."},
    {0x937fcec3, u"The covariance matrix could not be computed: out of memory."},
};
const size_t hostMessageTableSize = sizeof hostMessageTable / sizeof hostMessageTable[0];
