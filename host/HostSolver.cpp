// HostSolver.cpp - the C++ API over the loaded library (see HostSolver.h).
#include "host/HostSolver.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "host/HostComm.h"
#include "host/HostJournal.h"
#include "host/HostLibrary.h"
#include "host/HostLogHandler.h"
#include "host/HostServices.h"

namespace {

// An evaluation handle as the host hands it out: the record the library
// reads, then the host's own link back to the problem.
struct HostEvalHandle {
  NlpEvalHandle rec;
  const HostProblem* problem;
};

const HostProblem& problemOf(NlpEvalHandle* h) { return *reinterpret_cast<HostEvalHandle*>(h)->problem; }

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The library minimises what the objective callback hands it; as the host
// kernel does, a maximised objective is handed over negated (value, gradient
// and the objective's part of the Hessian), and the library reports the
// result's objective in the problem's own sense.
double objSign(const HostProblem& p) { return p.maximize ? -1.0 : 1.0; }

// As the kernel treats an overflow or a domain error in the user's program, a value
// that is not finite makes the evaluation fail: the solver sees a failed callback
// (and shortens its step) instead of a point with an infinite or undefined value.
bool allFinite(const double* v, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

int32_t cbObjective(NlpEvalHandle* h, const double* x, double* f, double* g) {
  const HostProblem& p = problemOf(h);
  if (!p.objective) return 1;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = p.objective(x, f, g);
  if (rc == 0 && !(allFinite(f, f ? 1 : 0) && allFinite(g, g ? p.n : 0))) rc = 1;
  if (rc == 0 && p.maximize) {
    if (f) *f = -*f;
    if (g)
      for (int32_t j = 0; j < p.n; ++j) g[j] = -g[j];
  }
  if (f) ++h->objCountA;
  if (g) ++h->objCountB;
  h->objTime += secondsSince(t0);
  return rc;
}

int32_t cbConstraints(NlpEvalHandle* h, const double* x, double* c, double* jac) {
  const HostProblem& p = problemOf(h);
  if (!p.constraints) return p.m == 0 ? 0 : 1;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = p.constraints(x, c, jac);
  if (rc == 0 && !(allFinite(c, c ? p.m : 0) && allFinite(jac, jac ? int64_t(p.jacCol.size()) : 0)))
    rc = 1;
  if (c) ++h->conCountA;
  if (jac) ++h->conCountB;
  h->conTime += secondsSince(t0);
  return rc;
}

int32_t cbHessian(NlpEvalHandle* h, const double* x, double objFactor, const double* mult,
                  double* values) {
  const HostProblem& p = problemOf(h);
  if (!p.hessian) return 1;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = p.hessian(x, objSign(p) * objFactor, mult, values);
  if (rc == 0 && !allFinite(values, int64_t(p.hessRow.size()))) rc = 1;
  ++h->hessCount1;
  h->hessTime1 += secondsSince(t0);
  return rc;
}

int32_t cbHessianVector(NlpEvalHandle* h, const double* x, double objFactor, const double* mult,
                        const double* v, double* out) {
  const HostProblem& p = problemOf(h);
  if (!p.hessianVector) return 1;
  auto t0 = std::chrono::steady_clock::now();
  int32_t rc = p.hessianVector(x, objSign(p) * objFactor, mult, v, out);
  if (rc == 0 && !allFinite(out, p.n)) rc = 1;
  ++h->hessCount2;
  h->hessTime2 += secondsSince(t0);
  return rc;
}

int32_t cbTerms(NlpEvalHandle* h, const double* x, double* values, double* jac) {
  const HostProblem& p = problemOf(h);
  if (!p.terms) return 1;
  return p.terms(x, values, jac);
}

int32_t cbInterrupt(void* arg) {
  const auto* fn = static_cast<const std::function<bool()>*>(arg);
  return (*fn)() ? 1 : 0;
}

// Everything the records point at, owned by one solve.
struct SolveRecords {
  NlpProblem problem{};
  NlpResult result{};
  NlpEnv env{};
  std::vector<double> xl, xu, cl, cu, startX, x, conMult, conValues, boundMult;
  std::vector<int32_t> varKind, conKind, jacRowStart, jacCol, hessColStart, hessRow;
  std::vector<int32_t> termJacRowStart, termJacCol;
  std::vector<char> varType, conType;
  std::vector<HostEvalHandle> handles;
  std::vector<NlpEvalHandle*> handlePtrs;
};

// Fills the problem record from the description; the letters and counts
// come from the bounds.
void buildProblem(const HostProblem& hp, SolveRecords& r) {
  NlpProblem& p = r.problem;
  p.n = hp.n;
  p.m = hp.m;
  p.maximize = hp.maximize ? 1 : 0;
  p.objKind = 1;
  r.xl = hp.xl;
  r.xu = hp.xu;
  r.cl = hp.cl;
  r.cu = hp.cu;
  r.varKind.assign(hp.n, 0);
  r.conKind.assign(hp.m, 0);
  r.jacRowStart = hp.jacRowStart.empty() ? std::vector<int32_t>(hp.m + 1, 0) : hp.jacRowStart;
  r.jacCol = hp.jacCol;
  r.hessColStart = hp.hessColStart.empty() ? std::vector<int32_t>(hp.n + 1, 0) : hp.hessColStart;
  r.hessRow = hp.hessRow;
  p.xl = r.xl.data();
  p.xu = r.xu.data();
  p.varKind = r.varKind.data();
  p.cl = r.cl.data();
  p.cu = r.cu.data();
  p.conKind = r.conKind.data();
  p.jacNnz = static_cast<int32_t>(r.jacCol.size());
  p.jacRowStart = r.jacRowStart.data();
  p.jacCol = r.jacCol.data();
  p.hessNnz = static_cast<int32_t>(r.hessRow.size());
  p.hessPattern.colStart = r.hessColStart.data();
  p.hessPattern.rowInd = r.hessRow.data();
  p.objFn = cbObjective;
  p.conFn = cbConstraints;
  p.hessFn = hp.hessian ? cbHessian : nullptr;
  p.hessVecFn = hp.hessianVector ? cbHessianVector : nullptr;
  if (hp.terms) {
    r.termJacRowStart = hp.termJacRowStart;
    r.termJacCol = hp.termJacCol;
    p.numTerms = hp.numTerms;
    p.termJacNnz = static_cast<int32_t>(r.termJacCol.size());
    p.termJacRowStart = r.termJacRowStart.data();
    p.termJacCol = r.termJacCol.data();
    p.fnTermsFn = cbTerms;
  }
  r.varType.assign(hp.n, 'F');
  r.conType.assign(hp.m, 'F');
  bool anyBound = false;
  for (int32_t j = 0; j < hp.n; ++j) {
    char t = hostBoundTypeLetter(r.xl[j], r.xu[j]);
    r.varType[j] = t;
    anyBound = anyBound || t != 'F';
    switch (t) {
      case 'E': ++p.numFixed; break;
      case 'G': ++p.numLowerVars; break;
      case 'L': ++p.numUpperVars; break;
      case 'R': ++p.numRangeVars; break;
      default: ++p.numFreeVars; break;
    }
  }
  for (int32_t i = 0; i < hp.m; ++i) {
    char t = hostBoundTypeLetter(r.cl[i], r.cu[i]);
    r.conType[i] = t;
    bool linear = i < static_cast<int32_t>(hp.linearRows.size()) && hp.linearRows[i];
    r.conKind[i] = linear ? 1 : 0;
    if (linear) {
      ++p.numLinear;
      if (t == 'E') ++p.numLinearEq;
    } else {
      ++p.numNonlinear;
      if (t == 'E') ++p.numNonlinearEq;
    }
  }
  p.varType = r.varType.data();
  p.conType = r.conType.data();
  // Classes: 1 unconstrained, 2 bounds only, 3 linear rows only, 4 nonlinear
  // rows; variables 1 all free, 2 some bounded, 3 some fixed.
  p.conClass = hp.m == 0 ? (anyBound ? 2 : 1) : (p.numNonlinear == 0 ? 3 : 4);
  p.varClass = p.numFixed > 0 ? 3 : (anyBound ? 2 : 1);
}

// The result as the host hands it over: the start point, and the solution,
// multipliers, objective and measures holding the missing value until the
// library writes them (a path that writes no solution leaves no valid one).
void buildResult(const HostProblem& hp, SolveRecords& r) {
  const double missing = nlpMissingValue();
  r.startX = hp.x0;
  r.startX.resize(hp.n, 0.0);
  r.x.assign(hp.n, missing);
  r.conMult.assign(hp.m, missing);
  r.conValues.assign(hp.m, missing);
  r.boundMult.assign(hp.n, missing);
  NlpResult& res = r.result;
  res.objective = missing;
  res.optError = missing;
  res.infeas = missing;
  res.startX = r.startX.data();
  res.x = r.x.data();
  res.conMult = hp.m ? r.conMult.data() : nullptr;
  res.conValues = hp.m ? r.conValues.data() : nullptr;
  res.boundMult = r.boundMult.data();
}

// Copies what the library wrote into the result record.
void readResult(const SolveRecords& r, const HostProblem& hp, HostSolveResult& out) {
  const NlpResult& res = r.result;
  out.status = res.soln_status;
  out.valid = res.valid;
  out.objective = res.objective;
  out.iterations = res.iterations;
  out.lpInfo[0] = res.lpInfo[0];
  out.lpInfo[1] = res.lpInfo[1];
  out.infeasibility = res.infeas;
  out.optError = res.optError;
  out.solveTime = res.solveTime;
  out.functionEvaluations = res.evalCounts[0];
  out.gradientEvaluations = res.evalCounts[1];
  out.hessianEvaluations = res.evalCounts[2];
  if (res.x) out.x.assign(res.x, res.x + hp.n);
  if (res.conMult) out.conMult.assign(res.conMult, res.conMult + hp.m);
  if (res.boundMult) out.startOfBest.assign(res.boundMult, res.boundMult + hp.n);
  out.algorithmUsed = res.algorithmUsed;
  out.msSolves = res.msSolves;
  out.msSamples = res.msSamples;
  out.msMinima = res.msMinima;
  out.seedUsed = res.seedUsed;
}

std::mutex libraryMutex;

// The library, opened once for the process.
HostLibrary* sharedLibrary(std::string* error) {
  static HostLibrary* lib = nullptr;
  static std::string openError;
  std::lock_guard<std::mutex> g(libraryMutex);
  if (!lib && openError.empty()) lib = hostLibraryOpen("", &openError);
  if (!lib && error) *error = openError;
  return lib;
}

// A description that cannot be handed to the library: the reason, else "".
std::string checkProblem(const HostProblem& p) {
  if (p.n < 0 || p.m < 0) return "negative dimensions";
  if (p.xl.size() != size_t(p.n) || p.xu.size() != size_t(p.n)) return "xl and xu need n entries";
  if (p.cl.size() != size_t(p.m) || p.cu.size() != size_t(p.m)) return "cl and cu need m entries";
  if (!p.x0.empty() && p.x0.size() != size_t(p.n)) return "x0 needs n entries";
  if (!p.objective) return "no objective callback";
  if (p.m > 0 && !p.constraints) return "no constraint callback";
  if (!p.jacRowStart.empty()) {
    if (p.jacRowStart.size() != size_t(p.m + 1) || p.jacRowStart.back() != int32_t(p.jacCol.size()))
      return "Jacobian pattern does not match m and its entries";
    for (int32_t c : p.jacCol)
      if (c < 0 || c >= p.n) return "Jacobian column index out of range";
  }
  if (!p.hessColStart.empty()) {
    if (p.hessColStart.size() != size_t(p.n + 1) || p.hessColStart.back() != int32_t(p.hessRow.size()))
      return "Hessian pattern does not match n and its entries";
    for (int32_t r : p.hessRow)
      if (r < 0 || r >= p.n) return "Hessian row index out of range";
  }
  return "";
}

// One node of a distributed run (HostSolveOptions::comm): the root collects, the lead tells
// the root whether a solve takes place, the solving nodes solve when every prepare succeeded.
int32_t solveDistributed(void* inst, const HostSolveOptions& so, int32_t prepareCode) {
  NlpHostCommOps* ops = so.comm->ops;
  const int64_t own = ops->ownNode(ops), root = ops->rootNode(ops);
  hostInstPlaceComm(inst, so.comm, so.leadNode);
  const bool ready = hostCommAllAgree(so.comm, prepareCode == 0);
  if (own == root) return prepareCode == 0 ? hostInstCollectRemoteOutput(inst) : prepareCode;
  if (own == so.leadNode) {
    const int32_t word = ready ? 0 : -1;
    if (ops->send(ops, &word, 4, root, 0) != 0) return 6;
  }
  if (!ready) return prepareCode != 0 ? prepareCode : 7;
  return hostInstSolve(inst);
}

}  // namespace

char hostBoundTypeLetter(double l, double u) {
  bool hasL = l > -NLP_INFINITY, hasU = u < NLP_INFINITY;
  if (hasL && hasU) return l == u ? 'E' : 'R';
  if (hasL) return 'G';
  if (hasU) return 'L';
  return 'F';
}

NlpOptions hostDefaultOptions() {
  NlpOptions o{};
  o.maxIter = 3000;
  o.timeLimit = DBL_MAX;
  o.objLimit = 1e20;
  o.optTol = 1e-6;
  o.feasTol = 1e-6;
  o.algorithm = 5;
  o.printLevel = 1;
  o.ipLog = 1;
  o.HESSTYPE = 1;
  o.infinity = 1e20;
  o.objScaleMin = 1e-8;
  o.ObjScale = 1.0;      // feasibility seek (off while Formulation is 0)
  o.Penltparm = 100.0;
  o.threads = 0;
  o.numContexts = 1;
  o.innerThreads = 1;
  o.lmHistory = 6;
  o.boxHalfWidth = 100.0;
  o.msMaxLocal = 100;
  o.msTimeLimit = DBL_MAX;
  o.msDupTol = 1e-6;
  o.msPrintLevel = 2;
  o.msTechnique = 1;
  o.lsMaxTrials = 20;
  o.lsMaxStep = 1e20;
  o.lsFtol = 1e-4;
  o.lsWolfe = 0.9;
  o.lbfgsDelta = 1e-5;
  return o;
}

std::string hostStatusName(int32_t status, int32_t returnCode) {
  switch (status) {
    case 10: return "Optimal";
    case 11: return "CondOptimal";
    case 12: return "BestFeasible";
    case 13: return "Infeasible";
    case 14: return "LocalInfeas";
    case 15: return "Unbounded";
    case 16: return "TimeLimit";
    case 17: return "IterLimit";
    case 18: return "FuncLimit";
    case 19: return "Aborted";
    case 20:
      switch (returnCode) {
        case 2: case 3: return "FunEvalError";
        case 4: return "NumericError";
        case 5: return "OutOfMemory";
        case 7: case 8: return "InternalError";
        default: return "Failed";
      }
    default: return "Failed";
  }
}

HostSolveResult hostSolve(const HostProblem& hp, const HostSolveOptions& so) {
  HostSolveResult out;
  out.error = checkProblem(hp);
  if (!out.error.empty()) return out;
  HostLibrary* lib = sharedLibrary(&out.error);
  if (!lib) return out;

  auto records = std::make_unique<SolveRecords>();
  SolveRecords& r = *records;
  buildProblem(hp, r);
  buildResult(hp, r);
  NlpOptions options = so.options;
  int32_t contexts = options.numContexts > 0 ? options.numContexts : 1;
  r.handles.resize(static_cast<size_t>(contexts));
  for (HostEvalHandle& h : r.handles) {
    h.rec = NlpEvalHandle{};
    h.rec.services = hostServices();
    h.problem = &hp;
    r.handlePtrs.push_back(&h.rec);
  }
  NlpHostServices* svc = hostServices();
  NlpHostJournal* journal = hostJournalCreate("host solve journal", svc, so.logSink);
  if (journal) hostJournalSetRecording(journal, so.recordLog);
  HostLogHandler* log = journal ? hostLogHandlerCreate(journal) : nullptr;
  if (!log) {
    if (journal) journal->destroy(journal);
    out.error = "cannot create the solve's journal";
    return out;
  }
  r.env.log = reinterpret_cast<JnlLogHandler*>(log);
  r.env.evalHandles = r.handlePtrs.data();
  if (so.interrupt) {
    r.env.interruptFn = cbInterrupt;
    r.env.interruptArg = const_cast<std::function<bool()>*>(&so.interrupt);
  }

  // As the kernel does: the extension, its interface version, an instance.
  void* ext = hostExtCreate(lib);
  int64_t version[3] = {0, 0, 0};
  if (ext) hostExtInterfaceVersion(ext, version);
  void* inst = (ext && version[0] == 7) ? hostExtCreateInstance(ext) : nullptr;
  if (!inst) {
    out.error = !ext              ? "the library created no extension"
                : version[0] != 7 ? "the extension speaks another interface version"
                                  : "the library created no instance";
  } else {
    out.prepareCode = hostInstPrepare(inst, so.callerName.c_str(), &r.problem, &options, &r.result,
                                      &r.env);
    if (so.comm) {
      out.returnCode = solveDistributed(inst, so, out.prepareCode);
    } else {
      out.returnCode = out.prepareCode == 0 ? hostInstSolve(inst) : out.prepareCode;
    }
    if (so.covariance && out.prepareCode == 0) {
      NlpCovRequest request = *so.covariance;
      out.covariance.assign(size_t(hp.n) * (size_t(hp.n) + 1) / 2, nlpMissingValue());
      out.covarianceCode = hostInstCovariance(inst, &request, out.covariance.data());
    }
    readResult(r, hp, out);  // before release: the library may point into its pool
    hostInstRelease(inst);
    hostInstDestroy(inst);
  }
  hostExtDestroy(ext);
  out.statusName = hostStatusName(out.status, out.returnCode);
  out.log = hostJournalText(journal);
  hostLogHandlerFree(&log);
  journal->destroy(journal);
  return out;
}
