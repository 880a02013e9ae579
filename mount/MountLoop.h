// MountLoop: the daemon's loop over the kernel's requests, in place of libfuse's own.
//
// A request's cost is mostly the wait on both sides: the kernel wakes a sleeping daemon thread,
// and the thread wakes the process that asked. `find` over a tree of thirty thousand directories
// makes two requests per directory, one after another, and on a virtual machine, where a CPU that
// sleeps has to be woken from outside, each wake-up costs more than the answer. So one thread at
// a time, the listener, reads the device without sleeping for a short while after each request
// (kSpinMicroseconds) and only then sleeps in poll(); a request that comes within that time is
// taken at once. The listener answers the requests that are quick itself (lookups, attributes,
// listings, opens) and goes on listening; before a read, whose bytes may take long to go, it hands
// the listening to another thread (a waiting one, or a new one up to maxThreads), so that reads
// run in parallel. The other threads wait on a condition, never on the device, so a request wakes
// at most the listener.
//
// The loop ends when the file system is unmounted or the kernel's connection is lost (the read
// says so), or when a signal libfuse's handlers take (SIGINT, SIGTERM, SIGHUP) ends the session;
// only the calling thread takes those signals, the workers block them. It returns once every
// thread has ended: 0, or -1 when a thread could not be started or the device failed.
#ifndef ISO9660_MOUNTLOOP_H_
#define ISO9660_MOUNTLOOP_H_

#include "FuseOperations.h"

// How long the listener reads without sleeping after a request, in microseconds: about what a
// sleep and a wake-up cost on a virtual machine, and little beside the requests of one walk.
const int kSpinMicroseconds = 50;

// Answers session's requests on up to maxThreads threads (at least one) until it ends. The session
// is mounted and stays the caller's.
int ServeMount(struct fuse_session* session, int maxThreads);

#endif  // ISO9660_MOUNTLOOP_H_
