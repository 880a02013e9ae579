#include "support/Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gtest/gtest.h"

extern char** environ;

namespace {

// The calls by which data reaches a file, with the position of the descriptor they write to.
int WrittenDescriptorArgument(uint64_t nr) {
  // Copying calls name their source first, so copy_file_range and splice hold the target in
  // argument 2, while sendfile takes it in argument 0.
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_sendfile:
      return 0;
    case SYS_copy_file_range:
    case SYS_splice:
      return 2;
    default:
      return -1;
  }
}

// An open that makes a new file: exclusively under a name, or without one (O_TMPFILE).
bool CreatesAFile(uint64_t nr, const uint64_t* args) {
  int flags = 0;
#ifdef SYS_open
  if (nr == SYS_open) flags = int(args[1]);
#endif
  if (nr == SYS_openat) flags = int(args[2]);
  const int both = O_CREAT | O_EXCL;
  return (flags & both) == both || (flags & O_TMPFILE) == O_TMPFILE;
}

}  // namespace

InterruptedRun RunInterrupted(const std::string& program, const std::vector<std::string>& args,
                              int signal, const std::vector<int>& ignored,
                              const std::function<void()>& atStop) {
  InterruptedRun result;
  TempDir streams;
  const std::string outPath = streams.File("out");
  const std::string errPath = streams.File("err");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int s = 1; s < NSIG; ++s) {
      if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    }
    for (int s : ignored) ::signal(s, SIG_IGN);
    // SIGQUIT, SIGABRT and SIGXCPU would leave a core behind.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    raise(SIGSTOP);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) {
    // Tracing was refused: the child ended before it stopped.
    result.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }
  result.traced = true;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));

  bool execSeen = false;
  long created = -1;  // the descriptor of the file made
  uint64_t enteredNr = 0;
  uint64_t enteredArgs[6] = {};
  int pass = 0;  // the signal to hand on when the tracee resumes
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(pass))) != 0) break;
    pass = 0;
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    const int stop = WSTOPSIG(status);
    if (stop != (SIGTRAP | 0x80)) {
      // The trap that follows the program's start is the tracer's own; others are the program's.
      if (stop == SIGTRAP && !execSeen) {
        execSeen = true;
      } else {
        pass = stop;
      }
      continue;
    }
    struct __ptrace_syscall_info info;
    memset(&info, 0, sizeof(info));
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof(info)), &info) <= 0) {
      continue;
    }
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      enteredNr = info.entry.nr;
      memcpy(enteredArgs, info.entry.args, sizeof(enteredArgs));
      const int at = WrittenDescriptorArgument(enteredNr);
      if (created >= 0 && at >= 0 && long(enteredArgs[at]) == created) {
        atStop();
        kill(pid, signal);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        result.stopped = true;
        waitpid(pid, &status, 0);
        break;
      }
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (CreatesAFile(enteredNr, enteredArgs) && !info.exit.is_error) {
        created = long(info.exit.rval);
      }
    }
  }
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ReadHostFile(outPath, &result.run.out);
  ReadHostFile(errPath, &result.run.err);
  return result;
}

// The last real-time signal is left out: valgrind keeps it for itself.
const std::vector<int>& TerminatingSignals() {
  static const std::vector<int> signals = {
      SIGINT,  SIGTERM, SIGPIPE, SIGHUP, SIGQUIT,   SIGABRT, SIGALRM,  SIGUSR1,
      SIGUSR2, SIGXCPU, SIGPROF, SIGIO,  SIGVTALRM, SIGPWR,  SIGRTMIN, SIGRTMAX - 1};
  return signals;
}
