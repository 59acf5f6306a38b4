// HostSolvLib.cpp - zvsolvlib on GLPK (see HostSolvLib.h and nlp_host.h).
#include "host/HostSolvLib.h"

#include <glpk.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "host/HostStatus.h"

namespace {

// Runs linear programs on GLPK behind an instance interface of function pointers. An instance is
// created, given a method and time limit, loaded, solved and then asked for status, time and
// solution, which solve leaves in the instance. Settings survive a new load, while the problem and
// solution are replaced. The test switches are shared by all instances under failMutex; an
// instance itself has no lock, so one thread at a time may use it.
std::mutex failMutex;
std::set<std::string> failing;
std::atomic<int64_t> liveInstances{0};
int32_t forcedStatus = 0;      // under failMutex; 0 = none
double forcedElapsed = 0.0;

// Takes failMutex itself, so it must not be called with that lock held.
bool fails(const char* op) {
  std::lock_guard<std::mutex> g(failMutex);
  return failing.count(op) > 0;
}

constexpr double kInf = 1e19;
constexpr NlpHostStatus kFailed = HOST_STATUS_BAD_ARGUMENT;

struct Instance {
  // Must stay first, because self() casts the interface pointer to the Instance.
  NlpLPInstance iface;
  glp_prob* lp = nullptr;
  int32_t n = 0;
  int32_t method = NLP_LP_METHOD_SIMPLEX;
  double timeLimit = 0.0;  // seconds; not positive or not finite = none
  int32_t status = 0;
  double elapsed = 0.0;
  std::vector<double> x;
};

Instance* self(NlpLPInstance* inst) { return reinterpret_cast<Instance*>(inst); }

// GLPK bound type of [lo, up] with infinite magnitudes at 1e19.
int boundType(double lo, double up) {
  const bool hasLo = lo > -kInf, hasUp = up < kInf;
  // Equal bounds need GLP_FX, since GLPK expects a double-bounded variable to have lo below up.
  // Bounds of 2 and 1e19 give GLP_LO, and -1e19 with 1e19 gives GLP_FR.
  if (hasLo && hasUp) return lo == up ? GLP_FX : GLP_DB;
  return hasLo ? GLP_LO : hasUp ? GLP_UP : GLP_FR;
}

NlpHostStatus load(NlpLPInstance* inst, int32_t nCols, int32_t nRows, int64_t nnz, int32_t sense,
                   const double* obj, const double* lo, const double* up, const char* rowType,
                   const double* rhs, const double* range, const int64_t* rowStart,
                   const int32_t* rowLen, const int32_t* colInd, const double* values, void*,
                   void*, void*, int64_t) {
  Instance* s = self(inst);
  // GLPK counts matrix entries in int, and the arrays below carry one extra entry, hence the upper
  // limit on nnz.
  if (fails("load") || nCols < 0 || nRows < 0 || nnz < 0 || nnz > INT32_MAX - 1) return kFailed;
  // Drops the previous problem, so a load that fails further down does not bring it back.
  glp_erase_prob(s->lp);
  // A sense of 1 minimises; every other value maximises.
  glp_set_obj_dir(s->lp, sense == 1 ? GLP_MIN : GLP_MAX);
  s->n = nCols;
  s->x.assign(size_t(nCols), 0.0);
  if (nCols > 0) glp_add_cols(s->lp, nCols);
  if (nRows > 0) glp_add_rows(s->lp, nRows);
  for (int32_t j = 0; j < nCols; ++j) {
    glp_set_obj_coef(s->lp, j + 1, obj ? obj[j] : 0.0);
    glp_set_col_bnds(s->lp, j + 1, boundType(lo[j], up[j]), lo[j] > -kInf ? lo[j] : 0.0,
                     up[j] < kInf ? up[j] : 0.0);
  }
  // GLPK numbers rows, columns and entries from 1, so element 0 of these arrays is a filler it
  // never reads.
  std::vector<int> ia(1), ja(1);
  std::vector<double> ar(1);
  for (int32_t i = 0; i < nRows; ++i) {
    switch (rowType[i]) {
      case 'G': glp_set_row_bnds(s->lp, i + 1, GLP_LO, rhs[i], 0.0); break;
      case 'L': glp_set_row_bnds(s->lp, i + 1, GLP_UP, 0.0, rhs[i]); break;
      case 'E': glp_set_row_bnds(s->lp, i + 1, GLP_FX, rhs[i], rhs[i]); break;
      // The range reaches down from the right-hand side: rhs 10 with range 4 bounds the row to
      // 6..10.
      case 'R': glp_set_row_bnds(s->lp, i + 1, GLP_DB, rhs[i] - range[i], rhs[i]); break;
      default: glp_set_row_bnds(s->lp, i + 1, GLP_FR, 0.0, 0.0); break;
    }
    for (int64_t k = rowStart[i]; k < rowStart[i] + rowLen[i]; ++k) {
      // Checked before colInd and values are read, as GLPK ends the process on a bad index instead
      // of returning an error.
      if (k < 0 || k >= nnz || colInd[k] < 0 || colInd[k] >= nCols) return kFailed;
      ia.push_back(i + 1);
      ja.push_back(colInd[k] + 1);
      ar.push_back(values[k]);
    }
  }
  // The filler element is not part of the entry count.
  glp_load_matrix(s->lp, int(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  return 0;
}

// Counts the rows and columns whose bounds the final point violates.
void violations(Instance* s, int32_t* rows, int32_t* cols) {
  const double tol = 1e-7;
  auto count = [&](int type, double v, double lo, double up) {
    // The tolerance grows with the bound: for a lower bound of 99 it is 1e-5, so 98.99998 counts
    // as a violation and 98.999995 does not. Free rows and columns match neither test.
    if ((type == GLP_LO || type == GLP_DB || type == GLP_FX) && v < lo - tol * (1 + std::fabs(lo)))
      return 1;
    if ((type == GLP_UP || type == GLP_DB || type == GLP_FX) && v > up + tol * (1 + std::fabs(up)))
      return 1;
    return 0;
  };
  *rows = *cols = 0;
  for (int i = 1; i <= glp_get_num_rows(s->lp); ++i)
    *rows += count(glp_get_row_type(s->lp, i), glp_get_row_prim(s->lp, i),
                   glp_get_row_lb(s->lp, i), glp_get_row_ub(s->lp, i));
  for (int j = 1; j <= s->n; ++j)
    *cols += count(glp_get_col_type(s->lp, j), glp_get_col_prim(s->lp, j),
                   glp_get_col_lb(s->lp, j), glp_get_col_ub(s->lp, j));
}

// Returns 0 when there is an outcome to read from the status, including infeasible or out of time,
// and 20 when the run itself failed. The solution is copied only after a run that GLPK completed.
int32_t solve(NlpLPInstance* inst, int64_t, int32_t* a, int32_t* b, double, double) {
  Instance* s = self(inst);
  if (fails("solve")) return 20;
  const auto t0 = std::chrono::steady_clock::now();
  int rc = 0;
  if (s->method == NLP_LP_METHOD_INTERIOR) {
    glp_iptcp parm;
    glp_init_iptcp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    rc = glp_interior(s->lp, &parm);
  } else {
    glp_smcp parm;
    glp_init_smcp(&parm);
    parm.msg_lev = GLP_MSG_OFF;
    // GLPK takes whole milliseconds in an int: 2e6 seconds is 2000000000 ms, which still fits.
    // Rounding up turns 0.0004 s into 1 ms rather than 0. Other values leave GLPK's default, which
    // is no practical limit.
    if (s->timeLimit > 0 && std::isfinite(s->timeLimit) && s->timeLimit < 2e6)
      parm.tm_lim = int(std::ceil(s->timeLimit * 1000.0));
    rc = glp_simplex(s->lp, &parm);
  }
  s->elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rc == GLP_ETMLIM) {
    s->status = NLP_LP_STATUS_TIME_LIMIT;
    return 0;
  }
  if (rc != 0) {
    s->status = NLP_LP_STATUS_FAILED;
    return 20;
  }
  {
    std::lock_guard<std::mutex> g(failMutex);
    // Replaces the outcome only after GLPK has really run, and returns before the solution is
    // copied, so x keeps its earlier values.
    if (forcedStatus != 0) {
      s->status = forcedStatus;
      s->elapsed = forcedElapsed;
      return 0;
    }
  }
  const bool interior = s->method == NLP_LP_METHOD_INTERIOR;
  // GLPK stores the interior-point result apart from the simplex result, so status and values must
  // come from the matching set of calls.
  const int st = interior ? glp_ipt_status(s->lp) : glp_get_status(s->lp);
  for (int32_t j = 0; j < s->n; ++j)
    s->x[size_t(j)] = interior ? glp_ipt_col_prim(s->lp, j + 1) : glp_get_col_prim(s->lp, j + 1);
  if (st == GLP_OPT) {
    s->status = NLP_LP_STATUS_OPTIMAL;
  } else if (st == GLP_NOFEAS || st == GLP_INFEAS) {
    s->status = NLP_LP_STATUS_INFEASIBLE;
    // Only this outcome writes the two counts, violated rows to a and violated columns to b;
    // otherwise the caller's values stay as they were.
    violations(s, a, b);
  } else if (st == GLP_UNBND) {
    s->status = NLP_LP_STATUS_UNBOUNDED;
  } else {
    s->status = NLP_LP_STATUS_FAILED;
  }
  return 0;
}

NlpHostStatus setInt(NlpLPInstance* inst, int64_t id, int64_t value) {
  if (fails("method") || id != NLP_LP_PARAM_METHOD ||
      (value != NLP_LP_METHOD_SIMPLEX && value != NLP_LP_METHOD_INTERIOR))
    return kFailed;
  self(inst)->method = int32_t(value);
  return 0;
}
NlpHostStatus setDouble(NlpLPInstance* inst, int64_t id, double value) {
  // NaN is refused, while zero, negative and infinite values are accepted and mean no limit in
  // solve.
  if (fails("time") || id != NLP_LP_PARAM_TIME_LIMIT || std::isnan(value)) return kFailed;
  self(inst)->timeLimit = value;
  return 0;
}
NlpHostStatus getInt(NlpLPInstance* inst, int64_t id, int32_t* value) {
  if (id != NLP_LP_PARAM_STATUS || !value) return kFailed;
  *value = self(inst)->status;
  return 0;
}
NlpHostStatus getDouble(NlpLPInstance* inst, int64_t id, double* value) {
  if (id != NLP_LP_PARAM_ELAPSED || !value) return kFailed;
  *value = self(inst)->elapsed;
  return 0;
}
NlpHostStatus getSolution(NlpLPInstance* inst, double* x) {
  Instance* s = self(inst);
  if (!x) return kFailed;
  // Copies one double per loaded column, so x must have room for that many.
  std::memcpy(x, s->x.data(), sizeof(double) * s->x.size());
  return 0;
}

// One table serves all instances; it holds only function pointers and no state of an instance.
NlpLPDataOps dataOps = [] {
  NlpLPDataOps ops{};
  ops.load = load;
  ops.solve = solve;
  return ops;
}();

NlpHostStatus freeInstance(NlpLPInstance* inst) {
  if (!inst) return kFailed;
  Instance* s = self(inst);
  const bool fail = fails("free");
  // The GLPK problem goes first, because its pointer is lost with the instance.
  glp_delete_prob(s->lp);
  delete s;
  liveInstances.fetch_sub(1);
  return fail ? kFailed : 0;  // the instance is gone either way; the status reports the switch
}

NlpLPInstance* create(NlpHostExtension*, NlpHostStatus* status, const char*, int64_t, int64_t,
                      int64_t, int64_t) {
  if (fails("create")) {
    if (status) *status = kFailed;
    return nullptr;
  }
  Instance* s = new Instance();
  s->iface.data = &dataOps;
  s->iface.setInt = setInt;
  s->iface.setDouble = setDouble;
  s->iface.getInt = getInt;
  s->iface.getDouble = getDouble;
  s->iface.getSolution = getSolution;
  s->iface.free = freeInstance;
  s->lp = glp_create_prob();
  liveInstances.fetch_add(1);
  if (status) *status = 0;
  return &s->iface;
}

}  // namespace

NlpHostExtension* hostSolvLibLoad() {
  NlpHostExtension* ext = new NlpHostExtension();
  std::memset(ext, 0, sizeof *ext);
  NlpSolvLibCreateFn fn = create;
  ext->ops[NLP_SOLVLIB_CREATE - 3] = reinterpret_cast<void*>(fn);
  return ext;
}

void hostSolvLibSetFail(const std::string& operation) {
  std::lock_guard<std::mutex> g(failMutex);
  // An empty name clears every switch, including a forced status, not just the failing operations.
  if (operation.empty()) {
    forcedStatus = 0;
    forcedElapsed = 0.0;
    failing.clear();
  } else {
    failing.insert(operation);
  }
}

int64_t hostSolvLibLiveInstances() { return liveInstances.load(); }

void hostSolvLibForceStatus(int32_t lpStatus, double elapsed) {
  std::lock_guard<std::mutex> g(failMutex);
  // Stays in force for later solves of all instances until it is set to 0 or the switches are
  // cleared.
  forcedStatus = lpStatus;
  forcedElapsed = elapsed;
}
