// nlp_host.h - the host services interface as the library uses it.
//
// The host hands the library one table of services (NlpHostServices) and
// host objects made through it.  The table and every object are opaque
// blocks whose leading machine words are operations (function pointers) or
// data pointers at fixed word positions; a position the library never reads
// is padding here.  Every operation receives the object it was read from as
// its first argument, except the system service (position 33), which takes
// the service code first.  Each struct below static_asserts the word
// position of every slot, so host and library agree on the layout.
//
// Wide text is UTF-16 (char16_t).  Argument lists are passed as va_list.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t NlpHostStatus;  // 0 = success, otherwise a host status below

enum : uint32_t {
  NLP_HOST_OUT_OF_MEMORY = 0x803fc002u,
  NLP_HOST_NO_TASK = 0x803fc009u,       // also: type mismatch of a name/value read
  NLP_HOST_TRUNCATED = 0x803fc0c9u,     // text truncated (tolerated)
  NLP_HOST_NAME_NOT_FOUND = 0x803fc26au,
  NLP_HOST_TYPE_MISMATCH = 0x803fc264u,
};

// Allocation flag: zero-filled block.
enum : uint32_t { NLP_POOL_ZERO = 0x80000000u };

// Name/value types.
enum : int32_t { NLP_NV_DOUBLE = 2, NLP_NV_INT64 = 3, NLP_NV_WTEXT = 4 };

struct NlpHostServices;
struct NlpHostTask;
struct NlpExcFrame;
struct NlpHostJournal;

// ---- memory pool -----------------------------------------------------------
struct NlpHostPool {
  void* reserved0[2];
  void (*destroy)(NlpHostPool* pool);                                      // 2
  void* (*allocate)(NlpHostPool* pool, uint64_t size, uint32_t flags);     // 3
  void (*free)(NlpHostPool* pool, void* block);                            // 4
  void* (*resize)(NlpHostPool* pool, void* block, uint64_t size, int64_t zero);  // 5
};

// ---- journal -----------------------------------------------------------------
struct NlpHostJournal {
  void* reserved0[2];
  void (*destroy)(NlpHostJournal* jnl);                                    // 2
  void* owner;  // 3: owner record; its word 5 is the services table
  NlpHostStatus (*formatToBuffer)(NlpHostJournal* jnl, const char16_t* fmt, int64_t zero,
                                  char16_t* buffer, int64_t capacity, int64_t* outLength,
                                  va_list args);                           // 4
  NlpHostStatus (*print)(NlpHostJournal* jnl, int64_t level, const char16_t* fmt,
                         int64_t flags, va_list args);                     // 5
  NlpHostStatus (*messageText)(NlpHostJournal* jnl, int64_t id, char16_t* buffer,
                               int64_t capacity, int64_t* outLength, va_list args);  // 6
  NlpHostStatus (*message)(NlpHostJournal* jnl, int64_t severity, int64_t id,
                           va_list args);                                  // 7
  NlpHostStatus (*append)(NlpHostJournal* jnl, NlpHostJournal* other, int64_t one,
                          void* last);                                     // 8
  void* reserved9[3];
  void* (*selfValue)(NlpHostJournal* jnl);                                 // 12
};

// ---- communicator of distributed multistart --------------------------------------
// The host places it in the instance (NlpInstance::comm); its word 3 is the
// operation record.  Each operation takes the operation record first and returns
// 0 on success unless stated.  Transfers between two nodes arrive in the order they
// were sent, and a receive of k bytes takes exactly one send of k bytes.
typedef void (*NlpHostCommHandler)(void* data);
struct NlpHostCommOps {
  void* reserved0[3];
  NlpHostStatus (*send)(NlpHostCommOps* ops, const void* buffer, int64_t bytes,
                        int64_t destNode, int64_t zero);                   // 3
  NlpHostStatus (*receive)(NlpHostCommOps* ops, void* buffer, int64_t bytes,
                           int64_t sourceNode, int64_t zero);              // 4: blocking
  int64_t (*ownNode)(NlpHostCommOps* ops);                                 // 5
  int64_t (*rootNode)(NlpHostCommOps* ops);                                // 6
  int64_t (*nodeCount)(NlpHostCommOps* ops);                               // 7
  // 8: blocks until some node has sent (timeout -1: none); names it in *sourceNode,
  // and the next receive reads from that node.  *word and attrs {3, 0, 0, 0, 5}
  // belong to the host.
  NlpHostStatus (*waitAny)(NlpHostCommOps* ops, int64_t* sourceNode, int64_t* word,
                           int64_t one, int64_t timeout, const int64_t attrs[5]);
  void* reserved9[14];
  NlpHostCommHandler (*getMessageHandler)(NlpHostCommOps* ops, void** data);       // 23
  NlpHostStatus (*setMessageHandler)(NlpHostCommOps* ops, NlpHostCommHandler handler,
                                     void* data);                          // 24
};

struct NlpHostComm {
  void* reserved0[3];
  NlpHostCommOps* ops;  // 3
};

// ---- lock, event, thread -------------------------------------------------------
struct NlpHostLock {
  void* reserved0[2];
  void (*destroy)(NlpHostLock* lock);                                      // 2
  NlpHostStatus (*acquire)(NlpHostLock* lock, int64_t flag, int64_t one);  // 3: 0 when held
  NlpHostStatus (*release)(NlpHostLock* lock);                             // 4
};

struct NlpHostEvent {
  void* reserved0[2];
  NlpHostStatus (*destroy)(NlpHostEvent* ev);                              // 2
  void* reserved3;
  void (*reset)(NlpHostEvent* ev);                                         // 4
  void (*post)(NlpHostEvent* ev, int64_t code);                            // 5
  // 6: 1 when posted (code stored through outCode when not null), else 0.
  int32_t (*query)(NlpHostEvent* ev, int64_t* outCode);
};

struct NlpHostThread {
  void* reserved0[2];
  NlpHostStatus (*destroy)(NlpHostThread* th);                             // 2
};

// Start record of the start-thread service (position 10), words in order.
typedef int64_t (*NlpHostThreadFn)(void* arg);
struct NlpHostThreadStart {
  NlpHostThreadFn fn;
  void* unset1;
  void* unset2;
  void* arg;
  void* unset4;
  NlpHostEvent* exitEvent;  // posted with fn's return value when the thread ends
};

// ---- task ------------------------------------------------------------------------
// Exception handler registered on a task: returns 3 to decline, or resumes at
// the frame (position 13) and returns 2.
typedef int32_t (*NlpHostExcHandler)(NlpHostTask* task, NlpExcFrame* frame, int64_t code);

// Wait record of position 25.
struct NlpHostWaitRecord {
  int64_t count;
  void** objects;
  int32_t* outIndex;
  uint8_t waitAll;
  int64_t timeout;  // -1 = no limit
  int32_t w0, w1, w2;  // 2, 0, 0
};

struct NlpHostTask {
  void* reserved0[7];
  uint64_t word7;  // 7: a host value that the random-number library mixes into automatic seeds
  void* reserved8;
  // 9: raise a host status (or a structured exception code) on the task; the host offers it
  // to the handlers pushed on the task, innermost first; it returns when every handler declined.
  void (*raise)(NlpHostTask* task, NlpHostStatus status);
  NlpHostStatus (*popHandler)(NlpHostTask* task, void* registration);      // 10
  void* (*pushHandler)(NlpHostTask* task, NlpHostExcHandler handler, NlpExcFrame* frame,
                       int64_t zero);                                      // 11
  void* reserved12;
  // 13: resume at a frame's jump buffer: throws NlpHostResume{jump}, caught at the frame site.
  void (*resume)(NlpHostTask* task, void* jump);
  NlpHostStatus (*wait)(NlpHostTask* task, int64_t count, void** objects, int32_t* outIndex,
                        uint8_t waitAll, int64_t timeout);                 // 14
  void* reserved15[10];
  NlpHostStatus (*waitRecord)(NlpHostTask* task, NlpHostWaitRecord* rec);  // 25
  void (*signal)(NlpHostTask* task, int64_t flag, int64_t zero);           // 26
  // 27: the task's state word (1 once a stop was requested; read with nlpTaskStopRequested)
  // and its traceback state: nonzero when a traceback is available, the area the system
  // object walks.
  int32_t stateWord;
  int32_t hasTraceback;
  void* tracebackArea;  // 28
};

// ---- sibling extension -------------------------------------------------------------
// Position 2 releases the handle; the other positions are the sibling's own
// operations, declared by the code that calls them (host/ and shell/).
struct NlpHostExtension {
  void* reserved0[2];
  void (*release)(NlpHostExtension* ext);                                  // 2
  void* ops[29];                                                           // 3..31
};

// The operation at a position (3..31) of a sibling extension handle.
inline void* nlpHostExtOp(NlpHostExtension* ext, int pos) { return ext->ops[pos - 3]; }

// zvtune: process-time stamps (record of 15 words) and the time between two of them.
enum : int32_t { NLP_TUNE_STAMP = 14, NLP_TUNE_DIFF = 15 };
typedef NlpHostStatus (*NlpTuneStampFn)(NlpHostExtension* tune, uint64_t* stamp15);
// later and earlier point at word 3 of their stamps; out = {whole seconds, millionths}.
typedef NlpHostStatus (*NlpTuneDiffFn)(NlpHostExtension* tune, const uint64_t* later,
                                       const uint64_t* earlier, uint64_t* out2);

// zvtexts2: position 11 creates a message source (extension, record {flags AND 1, the
// journal's position-12 value}, 0, 1, 0, 0) -> source or null.
enum : int32_t { NLP_TEXTS_CREATE_SOURCE = 11 };
struct NlpHostMsgSource;
typedef NlpHostMsgSource* (*NlpTextsCreateFn)(NlpHostExtension* texts, void* record[2],
                                              int64_t zero1, int64_t one, int64_t zero2,
                                              int64_t zero3);
// A message source: position 0 destroys it, position 1 formats a message's text.
struct NlpHostMsgSource {
  void (*destroy)(NlpHostMsgSource* src);                                  // 0
  NlpHostStatus (*format)(NlpHostMsgSource* src, NlpHostJournal* jnl, int64_t id,
                          char16_t* buffer, int64_t capacity, int64_t* outLength,
                          va_list args);                                   // 1
};

// zvhelix: a vector provider.  Position 3 of the extension handle creates an instance
// (extension, code 102, argument 0, &status) -> instance or null; the instance's parameter
// 104 is its thread count.  The five vector operations have the reference BLAS shapes
// (counts and increments by address) with the instance in place of nothing; each returns
// only when its result is complete.  Calls come one at a time from one thread.
enum : int32_t { NLP_HELIX_CREATE = 3, NLP_HELIX_CODE = 102, NLP_HELIX_THREADS = 104 };
struct NlpHelixInstance;
typedef NlpHelixInstance* (*NlpHelixCreateFn)(NlpHostExtension* helix, int64_t code,
                                              int64_t argument, NlpHostStatus* status);
struct NlpHelixInstance {
  void* reserved0[2];
  void (*release)(NlpHelixInstance** handle);                                   // 2
  NlpHostStatus (*setParam)(NlpHelixInstance* inst, int64_t id, int64_t value);  // 3
  NlpHostStatus (*start)(NlpHelixInstance* inst);                               // 4
  NlpHostStatus (*stop)(NlpHelixInstance* inst);                                // 5
  void (*copy)(NlpHelixInstance* inst, const int32_t* n, const double* x, const int32_t* incx,
               double* y, const int32_t* incy);                                 // 6
  void (*scale)(NlpHelixInstance* inst, const int32_t* n, const double* a, double* x,
                const int32_t* incx);                                           // 7
  void (*axpy)(NlpHelixInstance* inst, const int32_t* n, const double* a, const double* x,
               const int32_t* incx, double* y, const int32_t* incy);            // 8
  double (*nrm2)(NlpHelixInstance* inst, const int32_t* n, const double* x,
                 const int32_t* incx);                                          // 9
  double (*dot)(NlpHelixInstance* inst, const int32_t* n, const double* x, const int32_t* incx,
                const double* y, const int32_t* incy);                          // 10
};

// zvsolvlib: a linear-programming sibling.  Position 11 of the extension handle creates an
// instance (extension, out status, narrow name, 2, 0, 0, 0) -> instance or null (a nonzero
// status is a failure too).  Model: n columns with bounds (|bound| >= 1e19 infinite), an
// objective with a sense (1 minimise), rows of type 'G' (>= rhs), 'L' (<= rhs), 'E' (= rhs),
// 'R' (rhs - range .. rhs) or 0 (free), a row-wise matrix (row starts, row lengths, column
// indices, values; 0-based).  Parameters: 160 the method (2 simplex, 4 interior point),
// 120 the time limit in seconds (double), 130 the LP status (read), 190 the elapsed time
// (read).  LP statuses: 1 optimal, 2 unbounded, 14 infeasible, 33 time limit, 40 failure.
enum : int32_t {
  NLP_SOLVLIB_CREATE = 11,
  NLP_LP_PARAM_METHOD = 160,
  NLP_LP_PARAM_TIME_LIMIT = 120,
  NLP_LP_PARAM_STATUS = 130,
  NLP_LP_PARAM_ELAPSED = 190,
  NLP_LP_METHOD_SIMPLEX = 2,
  NLP_LP_METHOD_INTERIOR = 4,
  NLP_LP_STATUS_OPTIMAL = 1,
  NLP_LP_STATUS_UNBOUNDED = 2,
  NLP_LP_STATUS_INFEASIBLE = 14,
  NLP_LP_STATUS_TIME_LIMIT = 33,
  NLP_LP_STATUS_FAILED = 40,
};
struct NlpLPInstance;
typedef NlpLPInstance* (*NlpSolvLibCreateFn)(NlpHostExtension* ext, NlpHostStatus* status,
                                             const char* name, int64_t two, int64_t zero1,
                                             int64_t zero2, int64_t zero3);
// The data operations (the instance's word 2): position 0 loads the model, position 18
// solves; the solve's code is 0 (see the LP status), 1 or 13 (out of memory) or another
// failure; with LP status 14 a and b hold two detail words (the counts of rows and of
// columns whose bounds the final point violates).
struct NlpLPDataOps {
  NlpHostStatus (*load)(NlpLPInstance* inst, int32_t nCols, int32_t nRows, int64_t nnz,
                        int32_t sense, const double* obj, const double* lo, const double* up,
                        const char* rowType, const double* rhs, const double* range,
                        const int64_t* rowStart, const int32_t* rowLen, const int32_t* colInd,
                        const double* values, void* zero1, void* zero2, void* zero3,
                        int64_t three);                                              // 0
  void* reserved[17];
  int32_t (*solve)(NlpLPInstance* inst, int64_t zero, int32_t* a, int32_t* b, double in2,
                   double in1);                                                      // 18
};
struct NlpLPInstance {
  void* reserved0[2];
  NlpLPDataOps* data;                                                                  // 2
  void* reserved3[7];
  NlpHostStatus (*setInt)(NlpLPInstance* inst, int64_t id, int64_t value);             // 10
  NlpHostStatus (*setDouble)(NlpLPInstance* inst, int64_t id, double value);           // 11
  void* reserved12[8];
  NlpHostStatus (*getInt)(NlpLPInstance* inst, int64_t id, int32_t* value);            // 20
  NlpHostStatus (*getDouble)(NlpLPInstance* inst, int64_t id, double* value);          // 21
  NlpHostStatus (*getSolution)(NlpLPInstance* inst, double* x);  // 22: the final point (n)
  void* reserved23[6];
  NlpHostStatus (*free)(NlpLPInstance* inst);                                          // 29
};

// ---- system object ------------------------------------------------------------------
typedef void (*NlpHostTracebackLineFn)(const char* line, void* data);
struct NlpHostSystemOps {
  void* reserved0[6];
  void (*tracebackWalk)(NlpHostServices* svc, void* area, NlpHostTracebackLineFn fn,
                        void* data);                                       // 6
  void* reserved7[20];
  void (*readTimer)(uint32_t* out2);                                       // 27: low, high
  uint64_t frequency;                                                      // 28
};
struct NlpHostSystem {
  void* reserved0[19];
  NlpHostSystemOps* ops;                                                   // 19
};

// ---- case map and text conversion ------------------------------------------------------
struct NlpHostCaseMap {
  void* reserved0[31];
  char16_t (*map)(NlpHostCaseMap* obj, char16_t ch, int64_t one);          // 31
};
struct NlpHostConverter {
  void* reserved0[4];
  // narrow text to UTF-16: (converter, source, length, target, target byte capacity,
  // out byte length, 0) -> status
  NlpHostStatus (*convert)(NlpHostConverter* cv, const char* src, int64_t length,
                           char16_t* target, int64_t capacity, int64_t* outBytes,
                           int64_t zero);                                  // 4
};
struct NlpHostTextConv {
  void* reserved0[12];
  NlpHostConverter* converter;                                             // 12
};

// ---- processor description -----------------------------------------------------------
// System service 16 with flags 0x10200000 fills an NlpHostCpuRecord; its word
// 43 (the 44th) points to the processor-feature record, or is null when the
// host knows nothing about the processor.  The feature record is valid when
// its first 32-bit word is 0; byte 119 holds the top byte of CPUID leaf 1 ECX,
// whose bit 6 (ECX bit 30) reports the RDRAND instruction.
struct NlpHostCpuFeatures {
  uint32_t status;              // 0: valid
  uint8_t reserved4[112];
  uint32_t leaf1Ecx;            // bytes 116..119: CPUID leaf 1 ECX
  uint8_t reserved120[8];
};
struct NlpHostCpuRecord {
  void* reserved0[43];
  NlpHostCpuFeatures* features;  // 43
  void* reserved44[20];
};
enum : uint32_t { NLP_CPU_FLAGS = 0x10200000u, NLP_CPU_RDRAND_BYTE = 119, NLP_CPU_RDRAND_BIT = 0x40 };

// ---- the services table ----------------------------------------------------------------
struct NlpHostAttr3 { int64_t w[3]; };
struct NlpHostAttr10 { int64_t w[10]; };

struct NlpHostServices {
  void* reserved0[2];
  NlpHostEvent* (*createEvent)(NlpHostServices* svc, const NlpHostAttr3* attr, int64_t zero,
                               const char* name);                          // 2
  NlpHostLock* (*createLock)(NlpHostServices* svc, const NlpHostAttr3* attr, int64_t zero,
                             const char* name);                            // 3
  void* reserved4;
  NlpHostJournal* (*createJournal)(NlpHostServices* svc, const NlpHostAttr10* attr,
                                   int64_t zero, const char* name);        // 5
  NlpHostPool* (*createPool)(NlpHostServices* svc, const NlpHostAttr3* attr, void* parent,
                             const char* name);                            // 6
  void* reserved7[2];
  NlpHostExtension* (*loadExtension)(NlpHostServices* svc, const char16_t* name,
                                     int64_t length, int64_t zero);        // 9
  NlpHostThread* (*startThread)(NlpHostServices* svc, NlpHostThreadStart* start,
                                int64_t zero, const char* name);           // 10
  NlpHostTask* (*currentTask)(NlpHostServices* svc);                       // 11
  void* reserved12;
  uint8_t (*optionExists)(NlpHostServices* svc, const char* name, int64_t length);  // 13
  NlpHostStatus (*zvNameValueGet)(NlpHostServices* svc, const char* name, int64_t length,
                                  int32_t type, void* value, int64_t* size);  // 14
  NlpHostStatus (*zvNameValueSet)(NlpHostServices* svc, const char* name, int64_t length,
                                int32_t one, int32_t type, const void* value, int64_t size,
                                int64_t zero1, int64_t zero2);             // 15
  void* reserved16[10];
  NlpHostJournal* defaultJournal;                                          // 26
  NlpHostCaseMap* caseMap;                                                 // 27
  void* reserved28[5];
  NlpHostStatus (*systemService)(int32_t code, void* buffer, uint32_t flags);  // 33
  void* reserved34;
  NlpHostTextConv* textConv;                                               // 35
  void* reserved36[144];
  NlpHostTask* fallbackTask;                                               // 180
  void* reserved181[4];
  NlpHostSystem* system;                                                   // 185
  void* reserved186[45];
  // 231: journal-line formatting (services of the journal, record {journal, 0}, the
  // caller's five values: wide format, its length, wide buffer, capacity in characters,
  // out length; then 0 and the argument list)
  NlpHostStatus (*journalFormat)(NlpHostServices* svc, void* record[2], const char16_t* fmt,
                                 int64_t fmtLength, char16_t* buffer, int64_t capacity,
                                 int64_t* outLength, int64_t zero, va_list args);
};

}  // extern "C"

#define NLP_SLOT(T, f, pos) static_assert(offsetof(T, f) == (pos) * sizeof(void*), #T "." #f)
NLP_SLOT(NlpLPDataOps, solve, 18);
NLP_SLOT(NlpLPInstance, data, 2);
NLP_SLOT(NlpLPInstance, setInt, 10);
NLP_SLOT(NlpLPInstance, setDouble, 11);
NLP_SLOT(NlpLPInstance, getInt, 20);
NLP_SLOT(NlpLPInstance, getDouble, 21);
NLP_SLOT(NlpLPInstance, getSolution, 22);
NLP_SLOT(NlpLPInstance, free, 29);
NLP_SLOT(NlpHostPool, destroy, 2);
NLP_SLOT(NlpHostPool, allocate, 3);
NLP_SLOT(NlpHostPool, free, 4);
NLP_SLOT(NlpHostPool, resize, 5);
NLP_SLOT(NlpHostJournal, owner, 3);
NLP_SLOT(NlpHostJournal, formatToBuffer, 4);
NLP_SLOT(NlpHostJournal, print, 5);
NLP_SLOT(NlpHostJournal, messageText, 6);
NLP_SLOT(NlpHostJournal, message, 7);
NLP_SLOT(NlpHostJournal, append, 8);
NLP_SLOT(NlpHostJournal, selfValue, 12);
NLP_SLOT(NlpHostComm, ops, 3);
NLP_SLOT(NlpHostCommOps, send, 3);
NLP_SLOT(NlpHostCommOps, receive, 4);
NLP_SLOT(NlpHostCommOps, ownNode, 5);
NLP_SLOT(NlpHostCommOps, rootNode, 6);
NLP_SLOT(NlpHostCommOps, nodeCount, 7);
NLP_SLOT(NlpHostCommOps, waitAny, 8);
NLP_SLOT(NlpHostCommOps, getMessageHandler, 23);
NLP_SLOT(NlpHostCommOps, setMessageHandler, 24);
NLP_SLOT(NlpHostLock, acquire, 3);
NLP_SLOT(NlpHostLock, release, 4);
NLP_SLOT(NlpHostEvent, reset, 4);
NLP_SLOT(NlpHostEvent, post, 5);
NLP_SLOT(NlpHostEvent, query, 6);
NLP_SLOT(NlpHostThreadStart, exitEvent, 5);
NLP_SLOT(NlpHostTask, raise, 9);
NLP_SLOT(NlpHostTask, popHandler, 10);
NLP_SLOT(NlpHostTask, pushHandler, 11);
NLP_SLOT(NlpHostTask, resume, 13);
NLP_SLOT(NlpHostTask, wait, 14);
NLP_SLOT(NlpHostTask, waitRecord, 25);
NLP_SLOT(NlpHostTask, word7, 7);
NLP_SLOT(NlpHostTask, signal, 26);
NLP_SLOT(NlpHostTask, stateWord, 27);
NLP_SLOT(NlpHostTask, tracebackArea, 28);
NLP_SLOT(NlpHostMsgSource, format, 1);
NLP_SLOT(NlpHostExtension, release, 2);
NLP_SLOT(NlpHelixInstance, release, 2);
NLP_SLOT(NlpHelixInstance, setParam, 3);
NLP_SLOT(NlpHelixInstance, start, 4);
NLP_SLOT(NlpHelixInstance, stop, 5);
NLP_SLOT(NlpHelixInstance, copy, 6);
NLP_SLOT(NlpHelixInstance, dot, 10);
NLP_SLOT(NlpHostSystemOps, tracebackWalk, 6);
NLP_SLOT(NlpHostSystemOps, readTimer, 27);
NLP_SLOT(NlpHostSystemOps, frequency, 28);
NLP_SLOT(NlpHostSystem, ops, 19);
NLP_SLOT(NlpHostCaseMap, map, 31);
NLP_SLOT(NlpHostConverter, convert, 4);
NLP_SLOT(NlpHostTextConv, converter, 12);
NLP_SLOT(NlpHostCpuRecord, features, 43);
static_assert(offsetof(NlpHostCpuFeatures, leaf1Ecx) == 116, "NlpHostCpuFeatures.leaf1Ecx");
NLP_SLOT(NlpHostServices, createEvent, 2);
NLP_SLOT(NlpHostServices, createLock, 3);
NLP_SLOT(NlpHostServices, createJournal, 5);
NLP_SLOT(NlpHostServices, createPool, 6);
NLP_SLOT(NlpHostServices, loadExtension, 9);
NLP_SLOT(NlpHostServices, startThread, 10);
NLP_SLOT(NlpHostServices, currentTask, 11);
NLP_SLOT(NlpHostServices, optionExists, 13);
NLP_SLOT(NlpHostServices, zvNameValueGet, 14);
NLP_SLOT(NlpHostServices, zvNameValueSet, 15);
NLP_SLOT(NlpHostServices, defaultJournal, 26);
NLP_SLOT(NlpHostServices, caseMap, 27);
NLP_SLOT(NlpHostServices, systemService, 33);
NLP_SLOT(NlpHostServices, textConv, 35);
NLP_SLOT(NlpHostServices, fallbackTask, 180);
NLP_SLOT(NlpHostServices, system, 185);
NLP_SLOT(NlpHostServices, journalFormat, 231);
#undef NLP_SLOT

// The process-wide services table, written by zvextent/zvextver.
extern NlpHostServices* nlpHostServices;

// Entry points that receive the table: both store it (the last call wins) and return 0;
// zvextver also reports the interface version 7.1.
extern "C" __attribute__((visibility("default"))) int64_t zvextent(NlpHostServices* services);
extern "C" __attribute__((visibility("default"))) int64_t zvextver(NlpHostServices* services,
                                                                  int64_t* major,
                                                                  int64_t* minor);

// What the host's "resume at a frame" (task position 13) throws: the jump buffer of the
// frame that took the exception.  Only the frame site whose jump matches catches it
// (nlpExcRun); every other site lets it pass.  Default visibility, so that the type is one
// across the dlopen boundary.
struct __attribute__((visibility("default"))) NlpHostResume {
  void* jump;
};

// The task's state word, read atomically (1 once a stop was requested for the task).
inline int32_t nlpTaskStopRequested(const NlpHostTask* task) {
  return __atomic_load_n(&task->stateWord, __ATOMIC_RELAXED);
}
