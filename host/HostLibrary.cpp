// HostLibrary.cpp - dlopen of the library and the calls into its
// extension and instance objects (see HostLibrary.h).
#include "host/HostLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "host/HostServices.h"

namespace {

// Binds four exports by name and reaches everything else by position: an extension or instance is
// read as an array of pointer-sized words, and the chosen word is cast to the function type
// expected there. Control runs from the opened library to an extension, from that to an instance,
// then through prepare, solve and release. The compiler cannot check these casts, so each position
// and signature must match the library's layout exactly.
void* word(void* object, int position) { return static_cast<void**>(object)[position]; }

template <class Fn>
Fn slot(void* object, int position) {
  return reinterpret_cast<Fn>(word(object, position));
}

// The platform's BLAS is single-threaded and runs on whichever thread calls
// it: the solver starts its own threads where it wants them.  A threaded BLAS
// found among the library's dependencies is set to one thread (a BLAS
// without that switch is left alone).
void hostSingleThreadedBlas(void* handle) {
  using SetThreads = void (*)(int);
  // dlsym on a handle also searches the libraries loaded as its dependencies, so the switch is
  // found even though this program never names that BLAS.
  auto set = reinterpret_cast<SetThreads>(dlsym(handle, "openblas_set_num_threads"));
  if (set) set(1);
}

}  // namespace

std::string hostLibraryDefaultPath() {
  const char* env = std::getenv("ZVKAVEDI_LIBRARY");
  // A variable that is set but empty counts as unset.
  if (env && *env) return env;
  return ZV_LIBRARY_PATH;
}

HostLibrary* hostLibraryOpen(const std::string& path, std::string* error) {
  std::string p = path.empty() ? hostLibraryDefaultPath() : path;
  // RTLD_NOW makes an unresolved function fail here, with a reason to report, rather than at its
  // first call in a solve.
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) *error = std::string("cannot load ") + p + ": " + dlerror();
    return nullptr;
  }
  hostSingleThreadedBlas(h);
  HostLibrary* lib = new HostLibrary{h, p, nullptr, nullptr, nullptr, nullptr, 0, 0};
  lib->zvextent = reinterpret_cast<decltype(lib->zvextent)>(dlsym(h, "zvextent"));
  lib->zvextver = reinterpret_cast<decltype(lib->zvextver)>(dlsym(h, "zvextver"));
  lib->zvkavedi = reinterpret_cast<decltype(lib->zvkavedi)>(dlsym(h, "zvkavedi"));
  lib->zvvercn1 = reinterpret_cast<decltype(lib->zvvercn1)>(dlsym(h, "zvvercn1"));
  if (!lib->zvextent || !lib->zvextver || !lib->zvkavedi || !lib->zvvercn1) {
    if (error) *error = p + " lacks one of the exports zvextent, zvextver, zvkavedi, zvvercn1";
    delete lib;  // the library stays loaded (see HostLibrary.h)
    return nullptr;
  }
  // Both version fields start at 0, so a call that fails without writing them is reported as 0.0.
  // Only the major number is compared: 7.0 and 7.3 both pass, 8.0 does not.
  if (lib->zvextver(hostServices(), &lib->interfaceMajor, &lib->interfaceMinor) != 0 ||
      lib->interfaceMajor != 7) {
    if (error)
      *error = p + " speaks interface " + std::to_string(lib->interfaceMajor) + "." +
               std::to_string(lib->interfaceMinor) + ", not 7.x";
    delete lib;
    return nullptr;
  }
  return lib;
}

void hostLibraryClose(HostLibrary** lib) {
  if (!lib) return;
  delete *lib;
  *lib = nullptr;
}

void* hostExtCreate(HostLibrary* lib) { return lib ? lib->zvkavedi(nullptr, nullptr) : nullptr; }

int64_t hostExtInterfaceVersion(void* ext, int64_t v[3]) {
  return slot<int64_t (*)(void*, int64_t*, int64_t*, int64_t*)>(ext, 3)(ext, &v[0], &v[1], &v[2]);
}
int64_t hostExtModuleVersion(void* ext, int64_t v[3]) {
  return slot<int64_t (*)(void*, int64_t*, int64_t*, int64_t*)>(ext, 4)(ext, &v[0], &v[1], &v[2]);
}
const char* hostExtDescription(void* ext) {
  // The text lies inside the object from word 10 on, so this is an address within ext, not a
  // pointer read from it, and it is valid only while ext lives.
  return reinterpret_cast<const char*>(static_cast<void**>(ext) + 10);
}
void* hostExtCreateInstance(void* ext) { return slot<void* (*)(void*)>(ext, 16)(ext); }
int64_t hostExtDestroy(void* ext) { return ext ? slot<int64_t (*)(void*)>(ext, 6)(ext) : 0; }

int32_t hostInstPrepare(void* inst, const char* callerName, NlpProblem* problem,
                        NlpOptions* options, NlpResult* result, NlpEnv* env) {
  using Fn = int32_t (*)(void*, const char*, NlpProblem*, NlpOptions*, NlpResult*, NlpEnv*);
  return slot<Fn>(inst, 21)(inst, callerName, problem, options, result, env);
}
int32_t hostInstSolve(void* inst) {
  return slot<int32_t (*)(void*, void*, void*, void*)>(inst, 22)(inst, nullptr, nullptr, nullptr);
}
void hostInstRelease(void* inst) { slot<void (*)(void*)>(inst, 23)(inst); }
int32_t hostInstCollectRemoteOutput(void* inst) { return slot<int32_t (*)(void*)>(inst, 24)(inst); }
void hostInstPlaceComm(void* inst, NlpHostComm* comm, int32_t leadNode) {
  // Word 9 is written as a 32-bit integer, so its other four bytes keep their value.
  static_cast<void**>(inst)[8] = comm;
  *reinterpret_cast<int32_t*>(static_cast<void**>(inst) + 9) = leadNode;
}
int32_t hostInstCovariance(void* inst, NlpCovRequest* request, double* out) {
  using Fn = int32_t (*)(void* ctx, NlpCovRequest*, double*);
  // Word 14 is data, not code: a pointer to an array of contexts. It is tested before its first
  // element is read, and that context, not the instance, is what the function receives.
  void** contexts = slot<void**>(inst, 14);
  Fn fn = slot<Fn>(inst, 25);
  if (!contexts || !contexts[0] || !fn) return -1;
  return fn(contexts[0], request, out);
}
void hostInstDestroy(void* inst) {
  if (inst) slot<void (*)(void*)>(inst, 20)(inst);
}
