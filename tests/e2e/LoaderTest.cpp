// The library driven through the host as the kernel drives it: loading,
// versions and description, instance creation without zvtune, prepare and
// release under injected pool and journal failures.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "host/HostJournal.h"
#include "host/HostLibrary.h"
#include "host/HostLogHandler.h"
#include "host/HostPool.h"
#include "host/HostServices.h"
#include "host/HostSiblings.h"
#include "host/HostSolver.h"

namespace {

HostLibrary* library() {
  static HostLibrary* lib = [] {
    std::string error;
    HostLibrary* l = hostLibraryOpen("", &error);
    EXPECT_NE(l, nullptr) << error;
    return l;
  }();
  return lib;
}

TEST(Loader, InterfaceVersionsAndDescription) {
  HostLibrary* lib = library();
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(lib->interfaceMajor, 7);
  EXPECT_EQ(lib->interfaceMinor, 1);
  void* ext = hostExtCreate(lib);
  ASSERT_NE(ext, nullptr);
  int64_t v[3] = {-1, -1, -1};
  EXPECT_EQ(hostExtInterfaceVersion(ext, v), 0);
  EXPECT_EQ(v[0], 7);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(hostExtModuleVersion(ext, v), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 4);
  EXPECT_EQ(v[2], 0);
  // The 43 characters, then zero bytes to the end of words 10-15.
  char expected[48] = {};
  std::memcpy(expected, "Plimex general nonlinear programming solver", 43);
  EXPECT_EQ(std::memcmp(hostExtDescription(ext), expected, 48), 0);
  EXPECT_EQ(hostExtDestroy(ext), 0);
}

// The solver's threads call BLAS themselves: a threaded BLAS left at its own
// thread count makes every call wake idle threads.  Opening the library sets
// it back to one thread.
TEST(Loader, ThreadedBlasRunsOnTheCallingThreadOnly) {
  HostLibrary* lib = library();
  ASSERT_NE(lib, nullptr);
  auto set = reinterpret_cast<void (*)(int)>(dlsym(lib->handle, "openblas_set_num_threads"));
  auto get = reinterpret_cast<int (*)()>(dlsym(lib->handle, "openblas_get_num_threads"));
  if (!set || !get) GTEST_SKIP() << "the BLAS has no thread switch";
  set(2);
  if (get() < 2) GTEST_SKIP() << "the BLAS runs one thread on this machine";
  std::string error;
  HostLibrary* again = hostLibraryOpen("", &error);
  ASSERT_NE(again, nullptr) << error;
  EXPECT_EQ(get(), 1);
  hostLibraryClose(&again);
  EXPECT_EQ(again, nullptr);
}

// Through the export as the host resolves it: 26 words, no more (the fields
// themselves are checked by the shell's unit tests).
TEST(Loader, BuildIdentificationRecordThroughTheExport) {
  uint64_t words[27];
  std::memset(words, 0xab, sizeof words);
  EXPECT_EQ(library()->zvvercn1(words), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words[13])), "version");
  EXPECT_EQ(words[26], 0xababababababababull);
}

TEST(Loader, NoInstanceWithoutZvtuneAndNothingLeftBehind) {
  void* ext = hostExtCreate(library());
  ASSERT_NE(ext, nullptr);
  int64_t pools = hostPoolLiveCount(), siblings = hostSiblingLiveCount();
  hostSiblingSetFail(u"zvtune", true);
  EXPECT_EQ(hostExtCreateInstance(ext), nullptr);
  hostSiblingSetFail(u"zvtune", false);
  EXPECT_EQ(hostPoolLiveCount(), pools);
  EXPECT_EQ(hostSiblingLiveCount(), siblings);
  void* inst = hostExtCreateInstance(ext);
  EXPECT_NE(inst, nullptr);
  hostInstDestroy(inst);
  EXPECT_EQ(hostPoolLiveCount(), pools);
  EXPECT_EQ(hostSiblingLiveCount(), siblings);
  hostExtDestroy(ext);
}

// Host records of a concurrent run (algorithm 9, two contexts, printing):
// prepare then makes the solver pool, the context array, two contexts and
// the second context's journal and log handler.
struct Records {
  NlpProblem problem{};
  NlpOptions options = hostDefaultOptions();
  NlpResult result{};
  NlpEnv env{};
  NlpEvalHandle handles[3]{};
  NlpEvalHandle* handlePtrs[3] = {&handles[0], &handles[1], &handles[2]};
  NlpHostJournal* journal = hostJournalCreate("e2e", hostServices(), nullptr);
  HostLogHandler* log = hostLogHandlerCreate(journal);
  Records(int32_t contexts) {
    options.algorithm = 9;
    options.numContexts = contexts;
    env.log = reinterpret_cast<JnlLogHandler*>(log);
    env.evalHandles = handlePtrs;
  }
  ~Records() {
    hostLogHandlerFree(&log);
    journal->destroy(journal);
  }
};

TEST(Loader, PrepareAndReleaseUnderInjectedFailures) {
  void* ext = hostExtCreate(library());
  void* inst = hostExtCreateInstance(ext);
  ASSERT_NE(inst, nullptr);
  int64_t pools = hostPoolLiveCount(), journals = hostJournalLiveCount();
  // The k-th pool allocation fails: 5 until prepare needs fewer than k.
  int32_t code = -1;
  int k = 1;
  for (; k < 50; ++k) {
    Records r(2);
    hostPoolFailAfter(k);
    code = hostInstPrepare(inst, "E2E", &r.problem, &r.options, &r.result, &r.env);
    hostPoolFailAfter(0);
    hostInstRelease(inst);
    EXPECT_EQ(hostPoolLiveCount(), pools) << "k = " << k;
    EXPECT_EQ(hostJournalLiveCount(), journals + 1) << "k = " << k;  // Records' own journal
    if (code == 0) break;
    EXPECT_EQ(code, 5) << "k = " << k;
  }
  EXPECT_EQ(code, 0);
  EXPECT_GE(k, 4);  // pool, array, two contexts at least
  {
    // The private journal cannot be created: 7, nothing left.
    Records r(2);
    hostJournalFailAfter(1);
    EXPECT_EQ(hostInstPrepare(inst, "E2E", &r.problem, &r.options, &r.result, &r.env), 7);
    hostJournalFailAfter(0);
    hostInstRelease(inst);
    EXPECT_EQ(hostPoolLiveCount(), pools);
    EXPECT_EQ(hostJournalLiveCount(), journals + 1);
  }
  {
    // No context asked for: refused with 7.
    Records r(0);
    r.options.algorithm = 5;
    EXPECT_EQ(hostInstPrepare(inst, "E2E", &r.problem, &r.options, &r.result, &r.env), 7);
    hostInstRelease(inst);
    EXPECT_EQ(hostPoolLiveCount(), pools);
  }
  hostInstDestroy(inst);
  hostExtDestroy(ext);
}

}  // namespace
