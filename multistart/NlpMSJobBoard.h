// NlpMSJobBoard.h - the frame of a parallel multistart: the job board, the
// worker records, the job records, the master's argument, the technique table
// that tells the two techniques apart, and the master's three procedures
// (issue a job, pause the workers, shut down) that both masters share.
//
// Threads and locks.  W worker threads ("Parallel MS worker thread") each run
// one job at a time; the master runs on the calling thread (or, in a
// distributed run, on "Parallel MS master thread" while the calling thread
// relays log records).  `lock` ("Parallel MS Lock") guards the queues, the
// phase fields, the sample state, the minimum bookkeeping and the log line;
// `logLock` ("Parallel MS Lock 2") guards logQueue and is taken after `lock`.
// Events: 101 job handed / record returned, 102 pause, 103 paused, 104 exit;
// a worker's exit event carries its thread's return value (0, -1 lock or
// event failure, -2 out of memory or a failed job, -3 trapped exception).
// The owner words record the task holding each lock; they are read and
// written atomically.
//
// Life of a job record: freeJobs -> (master fills it) -> jobQueue or a worker's
// handedJob -> (worker runs it) -> freeJobs.  After a pause every worker is
// idle and jobQueue is empty, so a phase transition never races with a job.
#pragma once

#include <cstdint>

#include "nlp_host.h"
#include "nlp_records.h"

struct NlpCNPQueue;
struct NlpContext;
struct NlpInstance;
struct NlpTreeNode;
struct NlpMSStateHead;
struct NlpMSWorkerState;
struct NlpMSMasterArg;

struct NlpMSJob {
  int32_t seq;   // jobSeq when issued
  int32_t kind;  // by technique (NlpMSTechnique)
  void* sample;  // local-solve jobs only
  int32_t order; // local-solve jobs: their number in the run from 0 (recording order); -1
  struct NlpMSOutcome* kept;  // the outcome waiting for its turn (NlpMSOutcome.h), reused
};

struct NlpMSJobBoard {
  int32_t bufCount;           // job records: 10 per worker
  int32_t workerCount;        // worker threads started so far
  NlpHostLock* lock;          // "Parallel MS Lock"
  NlpHostLock* logLock;       // "Parallel MS Lock 2"
  NlpHostTask* lockOwner;     // task holding lock, null when free (atomic)
  NlpHostTask* logLockOwner;  // task holding logLock (atomic)
  NlpHostEvent* bufferReady;  // "Parallel MS buffer ready event"
  NlpHostEvent* logAvail;     // "Parallel MS iterlog avail event"
  NlpCNPQueue* freeJobs;      // free job records
  NlpCNPQueue* jobQueue;      // issued jobs not yet taken
  NlpCNPQueue* idleWorkers;   // idle NlpMSWorker records
  NlpCNPQueue* logQueue;      // 80-byte NlpMSLogRecord copies (distributed)
  int32_t splitCoord;         // technique 1: the coordinate cut into slices
  double sliceWidth;          // technique 1: width of a slice
  int32_t phase;
  int32_t jobTarget;          // jobs of the current batch; -1 until it starts
  int32_t jobsIssued;
  int32_t localSolves;        // local-solve jobs issued in the run
  int32_t jobSeq;
  NlpTreeNode* cursor;        // next sample of a local-solve batch
  uint8_t workersJoined;      // 1 once every started worker's exit was waited for
  // Local solves are recorded in the order they were issued (NlpMSOutcome.h): the next
  // order to hand out, the order of the next one to record, and the finished ones waiting
  // for their turn (their job records are handed back once recorded; at most bufCount).
  int32_t solvesOrdered;
  int32_t solvesRecorded;
  int32_t waitingCount;
  NlpMSJob** waiting;         // [bufCount]
};

struct NlpMSWorker {
  int32_t index;
  NlpHostEvent* jobReady;     // "Parallel MS worker JOB_READY event"
  NlpHostEvent* pauseExit;    // "Parallel MS worker PAUSE/EXIT event": 102 or 104
  NlpHostEvent* jobDone;      // "Parallel MS job finished event": 103
  NlpMSJob* handedJob;        // job handed straight to this idle worker
  uint8_t stopped;            // the time limit or the stop test stopped this worker's jobs
  uint8_t exiting;            // the master told the worker to exit
  int32_t candCount, nearCount;  // technique 1: entries of the examine lists
  int32_t candCap, nearCap;
  void** candList;            // technique 1: start-point candidates of the last examine
  void** nearList;            // technique 1: undecided samples of the last examine
  void* jobSample;            // start sample of the current local solve
  void* localOut;             // its NlpMSMinimum record, or null
  NlpMSStateHead* sampleState;
  NlpMSJobBoard* board;
  NlpMSWorkerState* workerState;
  const struct NlpMSTechnique* tech;
};

// What tells the two techniques apart in the frame.
struct NlpMSTechnique {
  int32_t technique;          // 1 clustering rounds, 2 single pass
  int32_t localSolveKind;     // job kind of a local solve (3, 2)
  uint64_t stateSize;         // bytes of the sample state record
  int32_t (*initState)(NlpInstance* inst, void* state);
  void (*freeState)(void* state);
  int32_t (*initWorker)(NlpMSWorkerState* ws, NlpMSStateHead* st, int32_t index,
                        NlpContext* ctx, double* lower, double* upper, int32_t makeSolver);
  void (*freeWorker)(NlpMSWorkerState* ws);
  int32_t (*runJob)(NlpMSWorker* w, NlpMSJob* job);
  int32_t (*recordMinimum)(NlpMSWorkerState* ws, void* sample, void* rec);
  int32_t (*summarize)(void* state, const NlpOptions* opt, NlpResult* res);
  void (*mergeIncumbent)(NlpMSWorkerState* ws, const NlpOptions* opt, NlpResult* res);
  int32_t (*master)(NlpMSMasterArg* arg);
  // Distributed runs: the exchange before and the gather after (code in, code out).
  int32_t (*distSetup)(NlpInstance* inst);
  int32_t (*gather)(NlpInstance* inst, void* state, int32_t code);
};

struct NlpMSMasterArg {
  NlpInstance* inst;
  void* sampleState;
  NlpMSJobBoard* board;
  NlpMSWorker** workers;      // [W]
  NlpHostEvent** exitEvents;  // [W+1]: the worker exit events, then bufferReady
  uint8_t isLead;             // technique 2: 0 on a distributed node other than the lead
  int32_t masterCode;         // the master's return value (distributed: read after its exit)
};

// The driver of both techniques (steps of the frame): creates the board, workers and
// threads, runs the master, summarises, cleans up.  Returns 0, 5 out of memory, 7 failure
// (distributed: the gather's code).
int32_t nlpMSFrameSolve(NlpInstance* inst, const NlpMSTechnique* tech);

// The worker thread body (arg: the NlpMSWorker); the worker code.
int64_t nlpMSWorkerThread(void* arg);

// Master procedures (on the master's task).  Each returns 0 or the master's code (5 or 7,
// or a worker's failure mapped: -2 -> 5, other -> 7).
int32_t nlpMSIssueJob(NlpMSMasterArg* arg, int32_t seq, int32_t kind, void* sample);
int32_t nlpMSPauseWorkers(NlpMSMasterArg* arg);
// Tells every worker to exit (asking their local solves to stop when code is nonzero),
// waits for all of them and returns code, or the first failing worker's code mapped.
int32_t nlpMSShutdown(NlpMSMasterArg* arg, int32_t code);
// End of a batch: pauses the workers, finishes on the run's time limit or an interrupt,
// else runs transition(arg, state) under the lock.  0 go on, 1 finish, else a code.
int32_t nlpMSPauseAndTransition(NlpMSMasterArg* arg, const NlpMSStateHead* head,
                                int32_t (*transition)(NlpMSMasterArg* arg, void* state),
                                void* state);
// The sample of the next local-solve job of a batch: the caller's start sample when
// startLast is set, this is the batch's last job and the start sample was not handed out
// yet; otherwise the sample at the cursor, which moves on.  Marks *startUsed (bit 0) when
// the start sample is handed out.  Null when the cursor has run out.
void* nlpMSNextSolveSample(NlpMSJobBoard* board, void* startSample, uint8_t* startUsed,
                           bool startLast);
// Acquires or releases the board's lock for the calling task; 0 or 7.
int32_t nlpMSBoardLock(NlpMSJobBoard* board);
int32_t nlpMSBoardUnlock(NlpMSJobBoard* board);
// The W workers' records (NlpMSWorker and its NlpMSWorkerState, zero-filled) in one block
// of ctx's pool, each worker's two records on cache lines (64 bytes) of their own: what a
// worker writes while it runs its jobs (its random stream, incumbent, job fields) never
// shares a line with another worker's records.
//   ctx      a context of the run's pool; the block goes with the pool
//   W        number of workers, at least 1
//   workers  [W] out: the worker records, each with workerState set
// Returns 0, or 5 when the block cannot be had (W < 1 too).
int32_t nlpMSWorkerRecords(NlpContext* ctx, int32_t W, NlpMSWorker** workers);
// Worker code -> master code: -2 -> 5, any other -> 7.
int32_t nlpMSWorkerCodeToMaster(int64_t workerCode);
