/*
 * Forks the tool with standard error on the slave side of a pseudo-terminal and standard output on
 * a pipe or an existing file. The parent reads the master side and the pipe in one poll loop until
 * both end, and only then waits for the exit status. Set-up steps that fail before the fork return
 * early with the reason in the terminal text.
 */
#include "support/TerminalRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/RunTool.h"

TerminalRun RunWithTerminalError(const std::vector<std::string>& args,
                                 const std::string& stdoutPath) {
  TerminalRun run;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    run.terminal = std::string("(no pseudo-terminal: ") + strerror(errno) + ")";
    return run;
  }
  termios raw;
  // Set before the fork, so the mode is in force before the tool writes its first byte.
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  int out[2] = {-1, -1};
  if (stdoutPath.empty() && pipe(out) != 0) {
    close(master);
    close(slave);
    run.terminal = std::string("(no pipe: ") + strerror(errno) + ")";
    return run;
  }
  std::string tool = ToolPath();
  // execv takes pointers to non-const characters, so the arguments are copied into strings that
  // can supply them.
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {&tool[0]};
  for (std::string& arg : copies) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // There is no O_CREAT: the file must exist already, or the child exits with 126.
    const int to = stdoutPath.empty() ? out[1] : open(stdoutPath.c_str(), O_WRONLY);
    if (in < 0 || to < 0) _exit(126);
    dup2(in, 0);
    dup2(to, 1);
    dup2(slave, 2);
    close(master);
    if (out[0] >= 0) close(out[0]);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held the slave side open, the master would never report its end and the loop
  // would not finish.
  close(slave);
  if (out[1] >= 0) close(out[1]);
  // Both are read until they end, so that neither side blocks the tool: the pipe at EOF, the
  // terminal with EIO once no process holds its other side.
  pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
  int open = out[0] >= 0 ? 2 : 1;
  char buffer[4096];
  while (open > 0 && pid > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        (i == 0 ? run.terminal : run.out).append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is still open when the loop stopped before both streams ended.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int wait = 0;
  if (pid > 0 && waitpid(pid, &wait, 0) == pid) {
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
  }
  return run;
}
