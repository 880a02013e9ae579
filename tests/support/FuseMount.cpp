#include "support/FuseMount.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

std::string FuseMissing() {
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse: ") + strerror(errno);
  close(fd);
  if (access("/usr/bin/fusermount3", X_OK) != 0 && access("/bin/fusermount3", X_OK) != 0) {
    return "no fusermount3";
  }
  return std::string();
}

bool IsMounted(const std::string& mountPoint) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == mountPoint) return true;
  }
  return false;
}

namespace {

// The arguments of process pid; empty when it has none (a zombie) or has ended meanwhile. Read
// with plain calls: a process of another test may end between the listing of /proc and the read,
// and that is no failure of this one.
std::vector<std::string> Arguments(const char* pid) {
  std::vector<std::string> args;
  const int fd = open(("/proc/" + std::string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string cmdline;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) cmdline.append(buffer, size_t(got));
  close(fd);
  if (got < 0) return std::vector<std::string>();
  std::string arg;
  for (char c : cmdline) {
    if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return args;
}

}  // namespace

pid_t MountDaemon(const std::string& mountPoint) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  const std::string tool = ToolPath();
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::vector<std::string> args = Arguments(entry->d_name);
    if (args.empty() || args[0] != tool) continue;
    // A zombie has an empty command line, so what is found is running. Only this test's own
    // mount point counts: the tool runs in other tests at the same time.
    for (const std::string& a : args) {
      if (a == mountPoint) found = pid;
    }
  }
  closedir(proc);
  return found;
}

namespace {
bool HasDaemon(const std::string& mountPoint) { return MountDaemon(mountPoint) > 0; }
}  // namespace

bool WaitFor(double seconds, bool (*condition)(const std::string&), const std::string& argument,
             bool wanted) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (condition(argument) != wanted) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ForceUnmount(const std::string& mountPoint) {
  if (IsMounted(mountPoint)) {
    RunProgram("/usr/bin/fusermount3", {"-u", "-q", mountPoint});
    if (IsMounted(mountPoint)) RunProgram("/usr/bin/fusermount3", {"-u", "-z", "-q", mountPoint});
  }
  if (!WaitFor(10, HasDaemon, mountPoint, false)) {
    const pid_t pid = MountDaemon(mountPoint);
    if (pid > 0) kill(pid, SIGKILL);
    ADD_FAILURE() << "the daemon of " << mountPoint << " did not end";
  }
}

FuseMount::FuseMount(const std::string& image, const std::string& mountPoint,
                     const std::vector<std::string>& toolOptions,
                     const std::vector<std::string>& mountOptions)
    : mountPoint_(mountPoint) {
  std::vector<std::string> args = toolOptions;
  args.push_back(image);
  args.push_back("mount");
  args.insert(args.end(), mountOptions.begin(), mountOptions.end());
  args.push_back(mountPoint);
  run_ = RunProgram(ToolPath(), args);
}

FuseMount::~FuseMount() { ForceUnmount(mountPoint_); }

bool FuseMount::Unmount() {
  ToolRun run = RunProgram("/usr/bin/fusermount3", {"-u", mountPoint_});
  return run.status == 0 && !IsMounted(mountPoint_) && WaitFor(10, HasDaemon, mountPoint_, false);
}

namespace {

std::vector<std::string> ShellLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char* line = nullptr;
  size_t room = 0;
  ssize_t length;
  while ((length = getline(&line, &room, pipe)) > 0) {
    lines.push_back(std::string(line, size_t(length) - (line[length - 1] == '\n' ? 1 : 0)));
  }
  free(line);
  const int status = pclose(pipe);
  if (status != 0) ADD_FAILURE() << command << ": status " << status;
  return lines;
}

}  // namespace

std::vector<std::string> WalkTree(const std::string& dir) {
  // Paths are relative; a file's digest follows its size and time; directories' sizes are the
  // file system's own and left out.
  return ShellLines(
      "cd '" + dir +
      "' && find . -mindepth 1 \\( -type f -printf '%y %p %s %T@ ' -exec "
      "sh -c 'sha256sum < \"$1\" | cut -c1-64' _ {} \\; \\) -o \\( -type l -printf "
      "'%y %p -> %l\\n' \\) -o \\( -type d -printf '%y %p %T@\\n' \\) | LC_ALL=C sort");
}

std::vector<std::string> InodeLines(const std::string& dir) {
  return ShellLines("cd '" + dir + "' && find . -printf '%i %p\\n' | LC_ALL=C sort -k2");
}
