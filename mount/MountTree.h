// MountTree: what the mounted file system knows of the volume, in the terms the kernel asks in:
// numbered nodes (inodes), their attributes, directory listings by offset, open files and the
// places their bytes lie. It knows nothing of FUSE; the operations (FuseOperations.cpp) translate.
//
// Node numbers. The root is 1. Every other entry is numbered by where its record lies: the first
// sector of the directory extent that holds it, in the upper 32 bits, and the record's position
// among that directory's entries plus one, in the lower. The number depends only on the image,
// never on the order in which the kernel asks, so it is the same for the life of the mount and in
// every mount of the image in the same name mode; two records never share one. (A directory
// recorded at two places lists the same records under both, which the kernel then sees as one
// directory: a loop such a directory makes ends at the kernel's check instead of going on.)
//
// Nodes are made lazily: nothing is read at mount beyond the root's listing. The kernel's lookups
// add a node (kept with its attributes, its parent, and for a directory its name, so that its
// path can be told again); its forgets remove it once no lookup and no node below it holds it.
// Link counts are Rock Ridge's where recorded (a directory's where the author counted, 2 or more),
// so a lookup of a directory does not list it; else a directory's is 2 and its subdirectories,
// from its own listing (2 when it cannot be listed: its listing fails, its attributes do not),
// and a file's 1.
// Listings of directories are kept in a cache as the volume returned them (pointers into the
// volume's tree; a directory of kScanFrom bytes of records or more is first scanned, keeping only
// each record's name and type, and read whole through the volume when a lookup or an open needs
// its nodes), with the entries a directory shows sorted out as extract sorts them: its own
// "." and "..", associated files, names no host could hold, and all but the first of entries of
// one name are left out. When the cache holds more than kListingCap entries, the next operation
// lets all of it go and has the volume release what the listings added, so the daemon's memory is
// bounded by the cap, one operation's listings and the nodes the kernel holds.
//
// Open files (MountFile) are the volume's Files, owned by the tree until Release. Reads are
// planned under the lock: where the requested bytes lie in runs of the image file (File::HostRun)
// the plan names the runs and the caller hands them to the kernel after unlocking; elsewhere
// (compressed files, anything without a host run) the bytes are read through the File under the
// lock. A run that reaches past the image's last whole sector is damage: the bytes before it are
// planned and what follows fails.
//
// Locking: the volume, its device and every structure here are for one thread at a time. The tree
// holds one mutex; every public call takes it for its whole duration, except ReadRuns' results,
// which are plain numbers the caller reads the image file with, unlocked (pread and splice do not
// move the descriptor's offset). So lookups, listings and reads through the volume are serialised,
// and reads of bytes that lie in the image file run in parallel on the loop's threads.
//
// Failures are errno values (ENOENT, ENOTDIR, EIO, ENOMEM ...), returned; nothing is printed.
#ifndef ISO9660_MOUNTTREE_H_
#define ISO9660_MOUNTTREE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Array.h"
#include "CString.h"
#include "Fatal.h"
#include "File.h"
#include "ISO9660.h"

// How the mount shows what the image does not record: owner and group, and a mask applied to
// every mode's permission bits.
struct MountIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t umask = 0;
};

// One stretch of a read that lies in the image file: `length` bytes at byte `offset` of `fd`.
struct NodeAttributes;

struct HostStretch {
  int fd;
  uint64_t offset;
  uint64_t length;
};

class MountTree {
 public:
  typedef std::basic_string<char, std::char_traits<char>, System::FatalAllocator<char>> Text;

  // Listings of at most this many entries in all are kept between operations.
  static const int kListingCap = 1 << 17;
  // Directories with at least this many bytes of records are scanned first (see Listing): a
  // plain listing of them, as `ls -f` or `find` makes, then costs the volume no node.
  static constexpr uint64_t kScanFrom = 256 * 1024;
  // A read names at most this many stretches; a read over more goes through the File.
  static const int kMaxStretches = 16;

  // Keeps iso (initialised, not owned, must outlive the tree); imageFd is the image file's
  // descriptor (not owned) and imageSize its length in bytes.
  MountTree(ISO9660* iso, int imageFd, uint64_t imageSize, const MountIdentity& identity);
  ~MountTree();
  MountTree(const MountTree&) = delete;
  MountTree& operator=(const MountTree&) = delete;

  // Lists the root, which the mount needs to answer at all. 0 or an errno.
  int Start();

  // The entry `name` of directory `parent`: its attributes in *st (st_ino its number), one
  // lookup counted on it. 0, ENOENT, ENOTDIR or EIO.
  int Lookup(uint64_t parent, const char* name, struct stat* st);
  // Takes `count` lookups off node ino (the kernel forgets it).
  void Forget(uint64_t ino, uint64_t count);
  // The attributes of a node the kernel holds. 0 or ENOENT.
  int GetAttributes(uint64_t ino, struct stat* st);
  // The target of a symbolic link. 0, EINVAL (no link) or ENOENT.
  int ReadLink(uint64_t ino, Text* target);

  // Receives the entries of a listing from an offset on; returns false when it takes no more.
  // `offset` is the offset of the entry after this one. When `held` (readdirplus only) st is
  // whole and a lookup has been counted on st->st_ino; otherwise only st_ino and the type bits
  // of st_mode are sure ("." and ".." are whole but never held).
  class EntrySink {
   public:
    virtual ~EntrySink() {}
    virtual bool Entry(const char* name, const struct stat& st, off_t offset, bool held) = 0;
  };
  // The entries of directory ino from `offset` (0 the start; an offset the sink was given goes on
  // after that entry, in this listing or any later one): ".", "..", then the entries in record
  // order. A sink that refuses an entry with attributes has its lookup taken back. 0, ENOTDIR,
  // ENOENT or EIO.
  int ReadDirectory(uint64_t ino, off_t offset, bool attributes, EntrySink* sink);

  // Opens node ino's file: *handle names it until Release; *damaged tells that some of its bytes
  // lie past the image's end, so that the caller can have every read come to it (short reads
  // then say where the damage starts). 0, EISDIR, ENOENT, EIO or ENOMEM.
  int Open(uint64_t ino, uint64_t* handle, bool* damaged);
  void Release(uint64_t handle);

  // Plans a read of `size` bytes at `offset` of an open file. When the bytes lie in the image
  // file, *count stretches (at most kMaxStretches) name them in order and *buffer is null; else
  // *buffer is a new block (malloc; the caller frees it) of *count bytes read through the file.
  // Fewer bytes than asked: the end of the file, or damage after them. 0 or EIO (damage at
  // offset), EBADF, ENOMEM.
  int Read(uint64_t handle, uint64_t offset, size_t size, HostStretch* stretches, int* count,
           char** buffer, size_t* bytes);

  // The volume's size in 2048-byte blocks: the image's whole sectors unless told otherwise.
  uint64_t Blocks() const { return blocks_; }
  void SetBlocks(uint64_t blocks);

 private:
  struct Node;
  struct ScannedEntry;
  struct Listing;
  class ScanSink;
  struct OpenFile;
  typedef std::unordered_map<uint64_t, Node, std::hash<uint64_t>, std::equal_to<uint64_t>,
                             System::FatalAllocator<std::pair<const uint64_t, Node>>>
      NodeMap;
  typedef std::unordered_map<uint64_t, Listing*, std::hash<uint64_t>, std::equal_to<uint64_t>,
                             System::FatalAllocator<std::pair<const uint64_t, Listing*>>>
      ListingMap;
  typedef std::unordered_map<uint64_t, OpenFile*, std::hash<uint64_t>, std::equal_to<uint64_t>,
                             System::FatalAllocator<std::pair<const uint64_t, OpenFile*>>>
      FileMap;

  // The listing of directory ino at path, from the cache or the volume; null with *error set.
  // A directory of `bytes` of records or more is scanned rather than listed whole.
  Listing* ListingAt(uint64_t ino, const TarnAPI::CString& path, uint64_t bytes, int* error);
  // Reads a scanned listing's records again through the volume's listing, which keeps their
  // nodes: every call that needs a DirectoryEntry makes the listing whole first. 0 or an errno.
  int Whole(Listing* listing);
  // The type bits of entry `index` of listing (as ScannedEntry::type).
  uint32_t TypeOf(const Listing* listing, int index) const;
  // The index of the shown entry of listing named name[0, length), or -1.
  int FindShown(Listing* listing, const char* name, size_t length) const;
  // The listing and index of the entry node ino stands for. 0 or an errno.
  int Entry(uint64_t ino, Listing** listing, int* index);
  // Forget, with the lock held.
  void ForgetLocked(uint64_t ino, uint64_t count);
  // The permission bits of an entry: the recorded ones, else `standard`; the umask applied.
  uint32_t Permissions(const EntryAttributes* attributes, uint32_t standard) const;

  // The path of node ino as the volume takes it ("." the root); false when ino is unknown.
  bool PathOf(uint64_t ino, TarnAPI::CString* path) const;
  // The listing of directory ino, from the cache or the volume; null with *error set.
  Listing* ListingOf(uint64_t ino, int* error);
  // Lets every cached listing go once they hold more than the cap.
  void Trim();
  // The attributes of entry `index` of listing; false when a file opened for its size cannot be
  // had (*error set). A directory whose own listing, needed for its link count, cannot be had
  // counts 2.
  bool Attributes(Listing* listing, int index, NodeAttributes* a, int* error);
  // Counts a lookup on the node of entry `index` of listing, the listing of directory `parent`,
  // making it with attributes `a` when new.
  void Hold(uint64_t parent, Listing* listing, int index, const NodeAttributes& a);
  // Opens entry `index` of `listing`.
  File* OpenListed(Listing* listing, int index, int* error);
  // Moves file to `position`; File::Seek takes an int.
  static void SeekTo(File* file, uint64_t position);
  int ReadThroughFile(OpenFile* open, uint64_t offset, size_t size, char** buffer, size_t* bytes);

  std::mutex mutex_;
  ISO9660* iso_;
  int imageFd_;
  uint64_t imageEnd_;  // the end of the image's last whole sector
  uint64_t blocks_;
  MountIdentity identity_;
  NodeMap nodes_;
  ListingMap listings_;
  int64_t listedEntries_;
  FileMap files_;
  uint64_t nextHandle_;
};

#endif  // ISO9660_MOUNTTREE_H_
