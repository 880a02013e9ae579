// HostSignals: the signals that would end the process while it writes a file of the host, and a
// way to hold them off while a name changes hands.
//
// They are the signals whose default is to end the process (with or without a core) and that a
// handler may catch, as a user, a terminal, a closed pipe, a timer or a resource limit sends
// them: SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. SIGXFSZ is not among
// them: the tool ignores it, so that a write past the file-size limit fails with EFBIG like any
// other write. Neither are the faults of the process itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS), whose handlers would run on state that cannot be trusted, and which debuggers
// and sanitizers keep for themselves.
//
// Nothing here allocates; HostSignal() may be called from a signal handler. Not thread-safe the
// first time it runs (the process makes its first host file before any second thread).
#ifndef ISO9660_HOSTSIGNALS_H_
#define ISO9660_HOSTSIGNALS_H_

#include <signal.h>

// How many such signals there are, and the i-th of them (0 <= i < HostSignalCount()).
int HostSignalCount();
int HostSignal(int i);

// Adds every one of them to `set`.
void AddHostSignals(sigset_t* set);

// Blocks them for the life of the object, and gives the mask back as it was, errno kept.
class HostSignalsBlocked {
 public:
  HostSignalsBlocked();
  ~HostSignalsBlocked();
  HostSignalsBlocked(const HostSignalsBlocked&) = delete;
  HostSignalsBlocked& operator=(const HostSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

#endif  // ISO9660_HOSTSIGNALS_H_
