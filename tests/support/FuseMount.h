// Real FUSE mounts of the tool for the mount tests: a mount made by the tool and taken down by the
// object, whatever the test did; what a mount shows, walked as find, sha256sum and readlink see it.
#ifndef ISO9660_TESTS_SUPPORT_FUSEMOUNT_H_
#define ISO9660_TESTS_SUPPORT_FUSEMOUNT_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/RunTool.h"

// Why mounts cannot be made here (no /dev/fuse, no fusermount3), or empty when they can.
std::string FuseMissing();

// Whether `mountPoint` (an absolute path) is a mount point now.
bool IsMounted(const std::string& mountPoint);

// The pid of a running tool process whose arguments include `mountPoint`, or -1.
pid_t MountDaemon(const std::string& mountPoint);

// Waits up to `seconds` for the condition; true when it came.
bool WaitFor(double seconds, bool (*condition)(const std::string&), const std::string& argument,
             bool wanted);

// A mount made with the tool in daemon mode: `ISO9660 options... image mount mountOptions...
// mountPoint`. The destructor unmounts it (lazily when it must) and waits for the daemon to end.
class FuseMount {
 public:
  FuseMount(const std::string& image, const std::string& mountPoint,
            const std::vector<std::string>& toolOptions = {},
            const std::vector<std::string>& mountOptions = {});
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  const ToolRun& run() const { return run_; }
  bool ok() const { return run_.status == 0 && IsMounted(mountPoint_); }
  const std::string& path() const { return mountPoint_; }
  // Unmounts with fusermount3 -u; true when the daemon ended and nothing is left mounted.
  bool Unmount();

 private:
  std::string mountPoint_;
  ToolRun run_;
};

// Takes down whatever is mounted at mountPoint and waits for its daemon to end.
void ForceUnmount(const std::string& mountPoint);

// One line per entry below dir, sorted: its type (find's %y), path, and for a regular file its
// size, modification time and SHA-256, for a link its target, for a directory its time.
std::vector<std::string> WalkTree(const std::string& dir);

// Every inode number below dir, by path.
std::vector<std::string> InodeLines(const std::string& dir);

#endif  // ISO9660_TESTS_SUPPORT_FUSEMOUNT_H_
