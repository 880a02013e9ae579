// The daemon's mount in /proc/self/mountinfo, and taking down one left behind.
#include "MountTable.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// The file system type the mount is made with (subtype=iso9660).
const char kType[] = "fuse.iso9660";

// A mountinfo field with its octal escapes (\040 for a space, \134 for a backslash ...) undone.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Calls take(device, mountPoint) for every FUSE mount of our type the table lists, in order.
template <typename Take>
void EachMount(Take take) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    // The optional fields end at "-"; the type follows.
    while (fields >> field && field != "-") {
    }
    std::string type;
    if (field == "-" && (fields >> type) && type == kType) take(device, Unescaped(point));
  }
}

bool Listed(const std::string& mountPoint, const std::string& device) {
  bool listed = false;
  EachMount([&](const std::string& d, const std::string& p) {
    if (d == device && p == mountPoint) listed = true;
  });
  return listed;
}

}  // namespace

std::string MountedDevice(const std::string& mountPoint) {
  std::string found;
  EachMount([&](const std::string& d, const std::string& p) {
    if (p == mountPoint) found = d;
  });
  return found;
}

bool DetachLeftMount(const std::string& mountPoint, const std::string& device) {
  if (device.empty() || !Listed(mountPoint, device)) return true;
  if (umount2(mountPoint.c_str(), MNT_DETACH) == 0) return !Listed(mountPoint, device);
  // Without the privilege, through the helper that made the mount.
  const char* argv[] = {"fusermount3", "-u", "-z", "--", mountPoint.c_str(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned =
      posix_spawnp(&pid, "fusermount3", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return !Listed(mountPoint, device);
}
