// The mount command: its options, the session with the kernel, and the daemon's life.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "FuseOperations.h"
#include "ImageMount.h"
#include "MountLoop.h"
#include "MountTable.h"
#include "MountTree.h"
#include "VolumeInfo.h"

namespace {

// Reads answered at once, at most: beside the listener, enough for several readers and the
// kernel's readahead.
const int kMountThreads = 16;

// The last thing libfuse would have printed: a failure is told in the command's own line.
char lastMessage[512];

void KeepMessage(enum fuse_log_level, const char* format, va_list ap) {
  vsnprintf(lastMessage, sizeof(lastMessage), format, ap);
  size_t length = strlen(lastMessage);
  while (length > 0 && (lastMessage[length - 1] == '\n' || lastMessage[length - 1] == ' ')) {
    lastMessage[--length] = '\0';
  }
}

// libfuse's message without its "fuse: " prefix.
const char* Reason() {
  const char* text = lastMessage;
  if (strncmp(text, "fuse: ", 6) == 0) text += 6;
  return *text != '\0' ? text : "cannot mount";
}

struct MountRequest {
  bool foreground = false;
  const char* mountPoint = nullptr;
  std::string fuseOptions;  // for libfuse, comma-separated
  MountIdentity identity;
  std::string bad;  // an option of the mount's own with a value it cannot take
};

bool ParseNumber(const char* text, int base, unsigned long limit, unsigned long* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = strtoul(text, &end, base);
  if (errno != 0 || *end != '\0' || n > limit || text[0] == '-') return false;
  *value = n;
  return true;
}

// Splits one -o argument into the mount's own options and libfuse's.
void TakeOptions(const char* list, MountRequest* request) {
  std::string all(list);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string option = all.substr(start, end - start);
    start = end + 1;
    if (option.empty()) continue;
    unsigned long value = 0;
    if (option.compare(0, 4, "uid=") == 0) {
      if (ParseNumber(option.c_str() + 4, 10, 0xfffffffeul, &value)) {
        request->identity.uid = uid_t(value);
      } else {
        request->bad = option;
      }
    } else if (option.compare(0, 4, "gid=") == 0) {
      if (ParseNumber(option.c_str() + 4, 10, 0xfffffffeul, &value)) {
        request->identity.gid = gid_t(value);
      } else {
        request->bad = option;
      }
    } else if (option.compare(0, 6, "umask=") == 0) {
      if (ParseNumber(option.c_str() + 6, 8, 07777, &value)) {
        request->identity.umask = mode_t(value);
      } else {
        request->bad = option;
      }
    } else if (option == "rw") {
      request->bad = option;  // the mount is read-only, whatever is asked
    } else {
      if (!request->fuseOptions.empty()) request->fuseOptions += ',';
      request->fuseOptions += option;
    }
  }
}

// The command's arguments: [-f] [-o OPTIONS]... mountPoint, the options in any order before it.
bool ParseRequest(int argc, char** argv, MountRequest* request) {
  request->identity.uid = getuid();
  request->identity.gid = getgid();
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "-f") == 0) {
      request->foreground = true;
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      TakeOptions(argv[++i], request);
    } else if (strncmp(argv[i], "-o", 2) == 0 && argv[i][2] != '\0') {
      TakeOptions(argv[i] + 2, request);
    } else if (request->mountPoint == nullptr && argv[i][0] != '\0' &&
               (argv[i][0] != '-' || i == argc - 1)) {
      request->mountPoint = argv[i];
    } else {
      return false;
    }
  }
  return request->mountPoint != nullptr;
}

// The volume's size as its primary descriptor records it, or 0.
uint64_t VolumeBlocks(IStorageDevice* device) {
  VolumeInfo* info = new (std::nothrow) VolumeInfo;
  if (info == nullptr) return 0;
  uint64_t blocks = 0;
  if (ReadVolumeInfo(device, info)) blocks = info->volumeSpaceSize.value;
  delete info;
  return blocks;
}

// libfuse's fsname= takes a backslash before a comma or a backslash.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ',' || *c == '\\') out += '\\';
    out += *c;
  }
  return out;
}

bool Fail(FILE* out, bool* failed, const char* what, const char* reason) {
  fprintf(out, "mount:%s: %s\n", what, reason);
  *failed = true;
  return false;
}

}  // namespace

bool mountImage(ISO9660* iso, IStorageDevice* device, int imageFd, const char* imagePath, int argc,
                char** argv, FILE* out, bool* failed) {
  MountRequest request;
  if (!ParseRequest(argc, argv, &request)) {
    fprintf(out, "usage: ISO9660 [--names=...] isoImage mount [-f] [-o OPTIONS] mountPoint\n");
    return false;
  }
  if (!request.bad.empty()) return Fail(out, failed, request.bad.c_str(), "unknown option");
  struct stat st;
  if (stat(request.mountPoint, &st) != 0) {
    return Fail(out, failed, request.mountPoint, strerror(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(out, failed, request.mountPoint, "not a directory");
  // The daemon leaves the working directory: the mount point is told to the kernel, and
  // unmounted at the end, by its absolute path.
  char* resolved = realpath(request.mountPoint, nullptr);
  if (resolved == nullptr) return Fail(out, failed, request.mountPoint, strerror(errno));
  const std::string mountPoint(resolved);
  free(resolved);
  const int probe = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (probe < 0) return Fail(out, failed, "/dev/fuse", strerror(errno));
  close(probe);

  struct stat image;
  off_t imageSize = 0;
  if (fstat(imageFd, &image) == 0 && S_ISREG(image.st_mode)) {
    imageSize = image.st_size;
  } else {
    imageSize = lseek(imageFd, 0, SEEK_END);
    if (imageSize < 0) imageSize = 0;
  }
  MountTree tree(iso, imageFd, uint64_t(imageSize), request.identity);
  const uint64_t blocks = VolumeBlocks(device);
  if (blocks != 0) tree.SetBlocks(blocks);
  if (tree.Start() != 0) return Fail(out, failed, ".", "read error");

  fuse_set_log_func(KeepMessage);
  std::string options =
      "ro,subtype=iso9660,max_read=" + std::to_string(kMountReadSize) + ",fsname=";
  options += Escaped(imagePath);
  if (!request.fuseOptions.empty()) options += "," + request.fuseOptions;
  char program[] = "ISO9660";
  char dashO[] = "-o";
  std::string optionText = options;
  char* fuseArgv[] = {program, dashO, &optionText[0], nullptr};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
  struct fuse_session* session =
      fuse_session_new(&args, MountOperations(), sizeof(struct fuse_lowlevel_ops), &tree);
  // The session keeps what it parsed; the arguments it may have rewritten are the caller's.
  fuse_opt_free_args(&args);
  if (session == nullptr) return Fail(out, failed, request.mountPoint, Reason());
  if (fuse_set_signal_handlers(session) != 0) {
    fuse_session_destroy(session);
    return Fail(out, failed, request.mountPoint, "cannot take signals");
  }
  if (fuse_session_mount(session, mountPoint.c_str()) != 0) {
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return Fail(out, failed, request.mountPoint, Reason());
  }
  const std::string mountedDevice = MountedDevice(mountPoint);
  fflush(out);
  // Without -f the daemon goes on in a child; this process ends with status 0 once it is ready.
  if (fuse_daemonize(request.foreground ? 1 : 0) != 0) {
    fuse_session_unmount(session);
    fuse_remove_signal_handlers(session);
    fuse_session_destroy(session);
    return Fail(out, failed, request.mountPoint, "cannot become a daemon");
  }
  const int result = ServeMount(session, kMountThreads);
  fuse_session_unmount(session);
  // A connection the kernel lost leaves the mount behind, answering nothing: it goes too.
  DetachLeftMount(mountPoint, mountedDevice);
  fuse_remove_signal_handlers(session);
  fuse_session_destroy(session);
  // The loop ends without an error when the file system was unmounted or a signal asked it to.
  if (result < 0) *failed = true;
  return result >= 0;
}
