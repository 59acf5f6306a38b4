// HostComm.h - the host's communicator of distributed multistart, over MPI.
//
// One communicator per process, over a duplicate of MPI_COMM_WORLD (so the library's
// transfers never meet another user's), every transfer with one tag.  Nodes are the MPI
// ranks; the root, which only collects output, is the last rank (N - 1), so the solving
// nodes are 0 .. N-2 as the library numbers them; the host makes rank 0 the lead.
//
// Operations (include/nlp_host.h, NlpHostCommOps):
//   send      one nonblocking send completed before it returns;
//   receive   waits for the next transfer from the source, checks its size against the
//             byte count asked for, and receives it; a transfer of another size is still
//             taken (so the stream stays in step) and the receive fails;
//   waitAny   probes until some node has a transfer waiting for this node and names it;
//   handler   get/set store a handler and its data; this host delivers every transfer to
//             the receives, never to a handler.
// MPI is initialised with at least MPI_THREAD_SERIALIZED; the communicator serialises its
// own MPI calls with a lock and waits by polling (never holding the lock while it waits),
// so transfers from several threads of a node do not block one another.  A transport
// failure (any MPI call that reports an error) cannot be mended inside one run: the host
// reports it on stderr and aborts the whole run on every node (MPI_Abort), so no node is
// left waiting for a node that failed.
#pragma once

#include <string>

#include "nlp_host.h"

// Initialises MPI when it is not yet (threading level at least serialized) and creates the
// process's communicator.  Null with the reason in *error when MPI cannot be had.
NlpHostComm* hostCommCreate(std::string* error);
// Frees the communicator (tolerates null, nulls the pointer).
void hostCommFree(NlpHostComm** comm);
// Ends MPI when hostCommCreate started it and it is still running.  Call once, at exit.
void hostCommFinalize();

// True when every node passes ok (a collective over all nodes of comm).
bool hostCommAllAgree(NlpHostComm* comm, bool ok);
