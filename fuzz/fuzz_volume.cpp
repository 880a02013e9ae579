// Fuzz target: the input is an image behind an in-memory device, starting at sector 16 (the
// sectors before the descriptor set are zeros), so that short inputs reach every structure.
//
// Built three times. Plain: initializes the volume, lists every directory it can reach, opens
// every file it finds and reads it in pieces, and prints the tree. FUZZ_COMMANDS: runs the tool's
// ls, read and cp on the same paths, with their output sent to scratch files, and traps a command
// that reports a failure and success at once; then ls -R twice, which releases listings as it goes.
// FUZZ_LISTINGS: lists every directory with two volumes side by side, one of them searching every
// record's name in full rather than relying on the order of the records, and traps where their
// listings or their trees differ.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "FuzzDevice.h"
#include "ISO9660.h"
#include "support/Explore.h"
#include "support/Inspector.h"

namespace {

#ifdef FUZZ_COMMANDS
FILE* Sink() {
  static FILE* sink = fopen("/dev/null", "w");
  return sink;
}

std::string ScratchFile() {
  static std::string path = "/tmp/iso9660-fuzz-cp-" + std::to_string(getpid());
  return path;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // PrintDirectory writes on standard output.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDevice device(data, size);
  ISO9660 iso(&device, TarnAPI::CString("", -1));
  if (!iso.Initialize()) return 0;
  // Whatever the path table's parent numbers say, the directories form a tree.
  if (!explore::TreeIsSound(ISO9660Inspector(&iso).Root())) __builtin_trap();

    // The same steps as the replay of the finds in the tests.
#ifdef FUZZ_COMMANDS
  // A command that reports a failure must not also say it did its job: the tool's exit status
  // follows the latter.
  auto check = [](bool done, bool failed) {
    if (done && failed) __builtin_trap();
  };
  std::vector<std::string> files = explore::Walk([&](const std::string& path, size_t d) {
    bool failed = false;
    check(ls(&iso, path.c_str(), d % 2 == 0, Sink(), &failed), failed);
    return iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()));
  });
  for (const std::string& path : files) {
    bool failed = false;
    check(read(&iso, path.c_str(), Sink(), &failed), failed);
    failed = false;
    check(cp(&iso, path.c_str(), ScratchFile().c_str(), Sink(), &failed), failed);
  }
  unlink(ScratchFile().c_str());
  // ls -R releases each directory's listing as it leaves it; the tree stays sound, and a second
  // walk reads everything again from the records. (The two need not print the same: where the
  // records' names collide after clean-up, which record lends a node its details depends on
  // what the tree already held.)
  for (int pass = 0; pass < 2; ++pass) {
    bool failed = false;
    check(lsRecursive(&iso, ".", (size + pass) % 2 == 0, Sink(), &failed), failed);
    if (!explore::TreeIsSound(ISO9660Inspector(&iso).Root())) __builtin_trap();
  }
#elif defined(FUZZ_LISTINGS)
  // A second volume on the same image searches every record's name in full; its listings and
  // its tree must be the same, node for node.
  ISO9660 reference(&device, TarnAPI::CString("", -1));
  if (!reference.Initialize()) __builtin_trap();
  // The check above gave iso a node for every directory of the path table; so must the reference.
  ISO9660Inspector(&reference).Root();
  explore::Transcript seen, expected;
  explore::WalkBoth(&iso, &reference, &seen, &expected);
  // A plain `ls` that tells the names from the records alone prints what the listing would.
  int compared = 0;
  explore::Walk([&](const std::string& path, size_t) {
    if (compared++ < 8 && !explore::NamesAgreeWithListing(&device, path)) {
      fprintf(stderr, "the names-only walk of %s differs from its listing\n", path.c_str());
      __builtin_trap();
    }
    return iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()));
  });
  if (seen != expected) {
    fprintf(stderr,
            "listings differ from those that search every record:\n%s\n-- expected --\n%s\n",
            seen.Text().c_str(), expected.Text().c_str());
    __builtin_trap();
  }
#else
  std::vector<std::string> files = explore::Walk([&iso](const std::string& path, size_t) {
    return iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()));
  });
  for (const std::string& path : files) {
    File* file = iso.GetFile(TarnAPI::CString(path.c_str()));
    if (file == nullptr) continue;
    explore::ReadInPieces(file);
    (void)static_cast<ISO9660File*>(file)->GetName();
    delete file;
  }
  iso.PrintDirectory(ISO9660Inspector(&iso).Root());
  if (!explore::TreeIsSound(ISO9660Inspector(&iso).Root())) __builtin_trap();
#endif
  return 0;
}
