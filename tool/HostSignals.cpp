#include "HostSignals.h"

#include <errno.h>

namespace {

const int kNamed[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGABRT, SIGPIPE, SIGALRM, SIGTERM,  SIGUSR1,
                      SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};
const int kNamedCount = sizeof(kNamed) / sizeof(kNamed[0]);

// The named signals, then the real-time ones that the C library leaves to programs (their range
// is known only at run time); filled the first time it is asked for.
int all[kNamedCount + 64];
int count = 0;

void Fill() {
  if (count > 0) return;
  int n = 0;
  for (int signal : kNamed) all[n++] = signal;
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && n < int(sizeof(all) / sizeof(all[0]));
       ++signal) {
    all[n++] = signal;
  }
  count = n;
}

}  // namespace

int HostSignalCount() {
  Fill();
  return count;
}

int HostSignal(int i) {
  Fill();
  return all[i];
}

void AddHostSignals(sigset_t* set) {
  Fill();
  for (int i = 0; i < count; ++i) sigaddset(set, all[i]);
}

HostSignalsBlocked::HostSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  AddHostSignals(&set);
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

HostSignalsBlocked::~HostSignalsBlocked() {
  const int error = errno;
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
  errno = error;
}
