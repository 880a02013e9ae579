// The kernel's requests, answered from the MountTree. The image never changes under the mount, so
// the kernel may keep every answer as long as it likes: entries and attributes carry timeouts of a
// day, open files keep the kernel's cache, directories are opened by the kernel alone where it
// can (else they keep its cache too), and reads of up to kMountReadSize are
// answered with stretches of the image file the kernel splices itself.
#include "FuseOperations.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "MountTree.h"

namespace {

const double kTimeout = 86400.0;
const unsigned kLargeRead = kMountReadSize;

// Set once the kernel has agreed to open directories itself: the first opendir tells it so, and
// none comes after (nor any releasedir). Written by init, before any other request.
std::atomic<bool> kernelOpensDirectories(false);

MountTree* TreeOf(fuse_req_t req) { return static_cast<MountTree*>(fuse_req_userdata(req)); }

void Init(void*, struct fuse_conn_info* conn) {
  // The kernel copies a file's bytes from the image itself where they lie there.
  if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  if (conn->capable & FUSE_CAP_CACHE_SYMLINKS) conn->want |= FUSE_CAP_CACHE_SYMLINKS;
  // A directory needs nothing of the mount to be open: two round trips fewer for each one listed.
  if (conn->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) {
    conn->want |= FUSE_CAP_NO_OPENDIR_SUPPORT;
    kernelOpensDirectories.store(true);
  }
  conn->want &= ~unsigned(FUSE_CAP_ATOMIC_O_TRUNC | FUSE_CAP_WRITEBACK_CACHE);
  conn->max_read = kLargeRead;
  conn->max_readahead = kLargeRead;
  // The request size the kernel takes, in pages, comes from max_write: reads of kLargeRead need it.
  conn->max_write = kLargeRead;
  conn->time_gran = 1000000000;
}

void ReplyEntry(fuse_req_t req, const struct stat& st) {
  struct fuse_entry_param e;
  memset(&e, 0, sizeof(e));
  e.ino = st.st_ino;
  e.generation = 1;
  e.attr = st;
  e.attr_timeout = kTimeout;
  e.entry_timeout = kTimeout;
  fuse_reply_entry(req, &e);
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  struct stat st;
  const int error = TreeOf(req)->Lookup(parent, name, &st);
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  ReplyEntry(req, st);
}

void Forget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  TreeOf(req)->Forget(ino, nlookup);
  fuse_reply_none(req);
}

void ForgetMulti(fuse_req_t req, size_t count, struct fuse_forget_data* forgets) {
  for (size_t i = 0; i < count; ++i) TreeOf(req)->Forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*) {
  struct stat st;
  const int error = TreeOf(req)->GetAttributes(ino, &st);
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  fuse_reply_attr(req, &st, kTimeout);
}

void ReadLink(fuse_req_t req, fuse_ino_t ino) {
  MountTree::Text target;
  const int error = TreeOf(req)->ReadLink(ino, &target);
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  fuse_reply_readlink(req, target.c_str());
}

void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) {
    fuse_reply_err(req, EROFS);
    return;
  }
  uint64_t handle = 0;
  bool damaged = false;
  const int error = TreeOf(req)->Open(ino, &handle, &damaged);
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  fi->fh = handle;
  fi->keep_cache = 1;
  // A file whose bytes end in damage is read past the kernel's cache, so that a short read tells
  // where the damage starts instead of being taken for the file's end.
  fi->direct_io = damaged ? 1 : 0;
  if (fuse_reply_open(req, fi) == -ENOENT) TreeOf(req)->Release(handle);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, struct fuse_file_info* fi) {
  HostStretch stretches[MountTree::kMaxStretches];
  int count = 0;
  char* buffer = nullptr;
  size_t bytes = 0;
  const int error =
      TreeOf(req)->Read(fi->fh, uint64_t(offset), size, stretches, &count, &buffer, &bytes);
  if (error != 0) {
    fuse_reply_err(req, error);
    return;
  }
  if (count == 0) {
    fuse_reply_buf(req, buffer, bytes);
    free(buffer);
    return;
  }
  // The stretches go to the kernel as descriptors with offsets: it splices them from the image.
  const size_t room = sizeof(struct fuse_bufvec) + sizeof(struct fuse_buf) * size_t(count - 1);
  struct fuse_bufvec* vector = static_cast<struct fuse_bufvec*>(calloc(1, room));
  if (vector == nullptr) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  vector->count = size_t(count);
  for (int i = 0; i < count; ++i) {
    struct fuse_buf& buf = vector->buf[i];
    buf.size = size_t(stretches[i].length);
    buf.flags = fuse_buf_flags(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
    buf.fd = stretches[i].fd;
    buf.pos = off_t(stretches[i].offset);
  }
  fuse_reply_data(req, vector, fuse_buf_copy_flags(0));
  free(vector);
}

void ReleaseFile(fuse_req_t req, fuse_ino_t, struct fuse_file_info* fi) {
  TreeOf(req)->Release(fi->fh);
  fuse_reply_err(req, 0);
}

void OpenDir(fuse_req_t req, fuse_ino_t, struct fuse_file_info* fi) {
  if ((fi->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(req, EROFS);
    return;
  }
  if (kernelOpensDirectories.load()) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  // A listing never changes: the kernel may keep it.
  fi->keep_cache = 1;
  fi->cache_readdir = 1;
  fuse_reply_open(req, fi);
}

// Fills a reply buffer of the kernel's size with entries until one no longer fits.
class DirectoryReply : public MountTree::EntrySink {
 public:
  DirectoryReply(fuse_req_t req, char* buffer, size_t size, bool plus)
      : req_(req), buffer_(buffer), size_(size), used_(0), plus_(plus) {}

  bool Entry(const char* name, const struct stat& st, off_t offset, bool held) override {
    size_t length = 0;
    if (plus_) {
      struct fuse_entry_param e;
      memset(&e, 0, sizeof(e));
      if (held) {
        e.ino = st.st_ino;
        e.generation = 1;
        e.attr = st;
        e.attr_timeout = kTimeout;
        e.entry_timeout = kTimeout;
      } else {
        e.attr.st_ino = st.st_ino;
        e.attr.st_mode = st.st_mode;
      }
      length = fuse_add_direntry_plus(req_, buffer_ + used_, size_ - used_, name, &e, offset);
    } else {
      length = fuse_add_direntry(req_, buffer_ + used_, size_ - used_, name, &st, offset);
    }
    if (length > size_ - used_) return false;
    used_ += length;
    return true;
  }
  size_t used() const { return used_; }

 private:
  fuse_req_t req_;
  char* buffer_;
  size_t size_;
  size_t used_;
  bool plus_;
};

void ReadDirectory(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
  char* buffer = static_cast<char*>(malloc(size));
  if (buffer == nullptr) {
    fuse_reply_err(req, ENOMEM);
    return;
  }
  DirectoryReply reply(req, buffer, size, plus);
  const int error = TreeOf(req)->ReadDirectory(ino, offset, plus, &reply);
  if (error != 0) {
    fuse_reply_err(req, error);
  } else {
    fuse_reply_buf(req, buffer, reply.used());
  }
  free(buffer);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, struct fuse_file_info*) {
  ReadDirectory(req, ino, size, offset, false);
}

void ReadDirPlus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset,
                 struct fuse_file_info*) {
  ReadDirectory(req, ino, size, offset, true);
}

void StatFs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st;
  memset(&st, 0, sizeof(st));
  st.f_bsize = 2048;
  st.f_frsize = 2048;
  st.f_blocks = fsblkcnt_t(TreeOf(req)->Blocks());
  st.f_namemax = 255;
  st.f_flag = ST_RDONLY;
  fuse_reply_statfs(req, &st);
}

// Every request that would change something.
void ReadOnly(fuse_req_t req) { fuse_reply_err(req, EROFS); }
void SetAttr(fuse_req_t req, fuse_ino_t, struct stat*, int, struct fuse_file_info*) {
  ReadOnly(req);
}
void MakeNode(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { ReadOnly(req); }
void MakeDirectory(fuse_req_t req, fuse_ino_t, const char*, mode_t) { ReadOnly(req); }
void Remove(fuse_req_t req, fuse_ino_t, const char*) { ReadOnly(req); }
void SymLink(fuse_req_t req, const char*, fuse_ino_t, const char*) { ReadOnly(req); }
void Rename(fuse_req_t req, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned int) {
  ReadOnly(req);
}
void Link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { ReadOnly(req); }
void Write(fuse_req_t req, fuse_ino_t, const char*, size_t, off_t, struct fuse_file_info*) {
  ReadOnly(req);
}
void SetXattr(fuse_req_t req, fuse_ino_t, const char*, const char*, size_t, int) { ReadOnly(req); }
void RemoveXattr(fuse_req_t req, fuse_ino_t, const char*) { ReadOnly(req); }
void Create(fuse_req_t req, fuse_ino_t, const char*, mode_t, struct fuse_file_info*) {
  ReadOnly(req);
}
void Allocate(fuse_req_t req, fuse_ino_t, int, off_t, off_t, struct fuse_file_info*) {
  ReadOnly(req);
}

struct fuse_lowlevel_ops MakeOperations() {
  struct fuse_lowlevel_ops ops;
  memset(&ops, 0, sizeof(ops));
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = Forget;
  ops.forget_multi = ForgetMulti;
  ops.getattr = GetAttr;
  ops.setattr = SetAttr;
  ops.readlink = ReadLink;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDirectory;
  ops.unlink = Remove;
  ops.rmdir = Remove;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.release = ReleaseFile;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.readdirplus = ReadDirPlus;
  ops.statfs = StatFs;
  ops.setxattr = SetXattr;
  ops.removexattr = RemoveXattr;
  ops.create = Create;
  ops.fallocate = Allocate;
  return ops;
}

}  // namespace

const struct fuse_lowlevel_ops* MountOperations() {
  static const struct fuse_lowlevel_ops ops = MakeOperations();
  return &ops;
}
