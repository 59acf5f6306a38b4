// HostLibrary.h - loads libzvkavedi.so and drives it as the host kernel does.
//
// The library is opened with dlopen from the path given, else from the
// environment variable ZVKAVEDI_LIBRARY, else from the build's
// ZV_LIBRARY_PATH; a threaded BLAS among its dependencies is set to one
// thread, as the platform's BLAS runs.  hostLibraryOpen hands the library the host services
// table through zvextver and checks the interface version 7.1.  The
// extension and the instance are read at their fixed word positions:
//   extension: 3 interface version, 4 module version, 6 destroy, 10-15 the
//              description text (48 bytes), 16 create instance;
//   instance:  8 communicator and 9 lead node (placed by the host), 20 destroy,
//              21 prepare, 22 solve, 23 release, 24 collect remote output.
// The library stays loaded for the life of the process (its table pointer
// and any thread it left must stay valid): close only forgets the record.
#pragma once

#include <cstdint>
#include <string>

#include "nlp_host.h"
#include "nlp_records.h"

struct HostLibrary {
  void* handle;  // dlopen handle
  std::string path;
  int64_t (*zvextent)(NlpHostServices* svc);
  int64_t (*zvextver)(NlpHostServices* svc, int64_t* major, int64_t* minor);
  void* (*zvkavedi)(void* ignored, void* parent);
  int64_t (*zvvercn1)(uint64_t* buffer);
  int64_t interfaceMajor;  // as zvextver reported them
  int64_t interfaceMinor;
};

// The path hostLibraryOpen uses when given none.
std::string hostLibraryDefaultPath();

// Opens the library, resolves the four exports and calls zvextver with the
// host's table.  Null with a one-line reason in *error on failure.
HostLibrary* hostLibraryOpen(const std::string& path, std::string* error);
// Frees the record (tolerates null, nulls the caller's pointer).
void hostLibraryClose(HostLibrary** lib);

// ---- the extension object (what zvkavedi returns) ---------------------------------
void* hostExtCreate(HostLibrary* lib);  // zvkavedi(null, null); null on failure
int64_t hostExtInterfaceVersion(void* ext, int64_t v[3]);
int64_t hostExtModuleVersion(void* ext, int64_t v[3]);
const char* hostExtDescription(void* ext);  // the 48 bytes of words 10-15
void* hostExtCreateInstance(void* ext);     // null when the library refuses
int64_t hostExtDestroy(void* ext);

// ---- the instance -----------------------------------------------------------------
int32_t hostInstPrepare(void* inst, const char* callerName, NlpProblem* problem,
                        NlpOptions* options, NlpResult* result, NlpEnv* env);
int32_t hostInstSolve(void* inst);
void hostInstRelease(void* inst);
int32_t hostInstCollectRemoteOutput(void* inst);
// Places the communicator of a distributed multistart (word 8) and the lead node (the 32-bit
// word 9) in the instance, before the solve or the collection.
void hostInstPlaceComm(void* inst, NlpHostComm* comm, int32_t leadNode);
void hostInstDestroy(void* inst);
// The instance's covariance slot on its first solve context (between solve and release):
// the service's code, or -1 when the instance has no context or no covariance slot.
int32_t hostInstCovariance(void* inst, NlpCovRequest* request, double* out);
