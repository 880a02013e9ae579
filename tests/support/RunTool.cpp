/*
 * Runs programs in a child process and collects their output and exit status, with the temporary
 * directories and file helpers that tests need around that. RunProgram forks, hands the read ends
 * of its pipes to Drain and collects the exit status only after Drain returns. RunTool builds on
 * it: it runs the plain tool and, when a traced copy is compiled in, runs that with the same
 * arguments and a leak report inside a TempDir. A failing pipe, mkdtemp or opendir adds a gtest
 * failure and lets the caller go on.
 */
#include "support/RunTool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "gtest/gtest.h"

extern char** environ;

namespace {

// Drains both pipes until the child closes them, so that neither can fill and stall it.
void Drain(int outFd, int errFd, std::string* out, std::string* err) {
  char chunk[65536];
  // poll skips an entry whose descriptor is negative, so -1 marks a stream that is absent or
  // already at its end.
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = (outFd >= 0) + (errFd >= 0);
  if (outFd < 0) fds[0].fd = -1;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // The test is for any event, not POLLIN alone: a hang-up without data must also lead to
      // read, whose 0 ends the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, chunk, sizeof(chunk));
      if (n <= 0) {
        // Drain closes the read ends itself, so the caller must not close them after it.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? out : err)->append(chunk, size_t(n));
    }
  }
}

}  // namespace

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& stdoutPath,
                   long long fileSizeLimit) {
  ToolRun run;
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  // With a stdoutPath the output pipe is never made and both its ends stay -1.
  if ((stdoutPath.empty() && pipe(outPipe) != 0) || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return run;
  }
  // An extra entry takes the place of the inherited one of its name (the first of a name is the
  // one a program sees).
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The '=' stays in the name, so an extra "PATH=x" replaces "PATH=/bin" but leaves "PATHS=y"
    // alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : env)
      replaced = replaced || extra.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& extra : env) environment.push_back(extra);
  // The argument and environment arrays are complete before fork, so the child allocates nothing
  // between fork and execve. They only borrow the strings' storage, which outlives the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (stdoutPath.empty()) {
      dup2(outPipe[1], 1);
    } else {
      int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
    }
    dup2(errPipe[1], 2);
    if (stdoutPath.empty()) {
      close(outPipe[0]);
      close(outPipe[1]);
    }
    close(errPipe[0]);
    close(errPipe[1]);
    if (fileSizeLimit >= 0) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      // Only the soft limit changes; the hard one keeps the value getrlimit gave.
      limit.rlim_cur = rlim_t(fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      // An ignored signal stays ignored across execve, so the default has to be restored here.
      signal(SIGXFSZ, SIG_DFL);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and the flushing of stdio
    // buffers copied from the test process.
    _exit(127);
  }
  // The parent has to give up its write ends, or the pipes would never reach end of file and Drain
  // would wait forever.
  if (stdoutPath.empty()) close(outPipe[1]);
  close(errPipe[1]);
  Drain(stdoutPath.empty() ? outPipe[0] : -1, errPipe[0], &run.out, &run.err);
  int status = 0;
  // Waiting comes after draining: a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  // A child ended by SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string ToolPath() { return ISO9660_TOOL; }

std::string LeakTracedToolPath() {
#ifdef ISO9660_LEAKTRACED_TOOL
  return ISO9660_LEAKTRACED_TOOL;
#else
  return std::string();
#endif
}

ToolRun RunTool(const std::vector<std::string>& args) {
  ToolRun run = RunProgram(ToolPath(), args);
  EXPECT_EQ("", run.err) << "the tool writes nothing on standard error";
  std::string traced = LeakTracedToolPath();
  if (traced.empty()) return run;

  // Lives until the function returns, so the report is read before its directory is removed.
  TempDir reportDir;
  std::string report = reportDir.File("leak.out");
  ToolRun tracedRun = RunProgram(traced, args, {"LEAKTRACE_FILE=" + report});
  EXPECT_EQ(run.out, tracedRun.out) << "the traced tool printed other bytes";
  EXPECT_EQ(run.status, tracedRun.status) << "the traced tool ended otherwise";
  std::string text;
  if (!ReadHostFile(report, &text)) {
    ADD_FAILURE() << "the traced tool wrote no leak report";
    return run;
  }
  // The tracer lists every allocation still held at exit as a line starting with "L " and ends
  // with the total of leaked bytes.
  bool listed = std::regex_search(text, std::regex("(^|\n)L "));
  // The plus sign repeats the space, so padding before the number is accepted, while "# leak 10
  // Bytes" does not match.
  bool none = std::regex_search(text, std::regex("# leak +0 Bytes"));
  EXPECT_TRUE(none && !listed) << "leak report for " << ::testing::PrintToString(args) << ":\n"
                               << text;
  return run;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "iso9660-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer ending in
  // a null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
  path_ = name.data();
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, as an exception leaving a destructor
  // would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // When one string is a prefix of the other the shorter length is reported: "abc" against "abcd"
  // differs at byte 3.
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  return ::testing::AssertionFailure() << "expected " << expected.size() << " bytes, got "
                                       << actual.size() << "; first difference at byte " << at;
}

std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    ADD_FAILURE() << "cannot list " << dir;
    return names;
  }
  for (dirent* entry = readdir(d); entry != nullptr; entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name[0] == '.' && name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

bool ReadHostFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  // An empty file sets the fail bit of `all`, not of `in`; the contents are then an empty string
  // and the result is still true.
  all << in.rdbuf();
  *contents = all.str();
  return true;
}

bool WriteHostFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  return bool(out);
}
