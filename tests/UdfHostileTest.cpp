// Hostile UDF images: one damage each, made with UdfBuilder and hand-changed bytes, run through
// the tool as a user would (ls -R, read, extract, info in the UDF mode). Each damage is a read
// error, a skipped entry or a fallback for what depends on it, said in the output, never a
// crash, a hang or bytes that are not in the file; nothing lands outside the extract target.
#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Commands.h"
#include "JsonInfo.h"
#include "gtest/gtest.h"
#include "support/HostTree.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"
#include "support/UdfBuilder.h"
#include "support/UdfVolumeFixture.h"

namespace {

// A small tree for most cases: docs/a.txt, b.txt.
struct Tree {
  // Kept with the tree because the damages ask it, after the build, where it laid out the blocks
  // they change.
  UdfBuilder b;
  int docs;
  int a;
  int file;
  // The options matter to cases that need another layout, such as the one with a metadata
  // partition.
  explicit Tree(UdfBuilder::Options o = UdfBuilder::Options()) : b(o) {
    docs = b.Directory(b.Root(), "docs");
    a = b.File(docs, "a.txt", "A");
    file = b.File(b.Root(), "b.txt", "B");
  }
};

// The range must lie inside the image. Nothing is sealed afterwards, so a descriptor wiped this
// way has no valid tag left.
void Zero(std::vector<byte>* image, uint64_t offset, size_t count) {
  for (size_t i = 0; i < count; ++i) (*image)[size_t(offset) + i] = 0;
}

struct Case {
  const char* what;
  // A function rather than the bytes, so that an image is built when its case runs and not held
  // for the whole table.
  std::function<std::vector<byte>()> image;
  std::vector<std::string> args;  // after the image
  // The whole standard output expected, except that info also prints the image size, which the
  // test adds.
  std::string out;
  int status;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The anchor stands at sector 256 and again in the last sector. Both have to go, and the message
  // names the fault at 256, not the missing copy.
  cases.push_back({"a bad checksum on the anchor and no copy",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // Byte 4 is the tag's checksum. It is left unsealed, as sealing would repair
                     // it.
                     image[256 * 2048 + 4] ^= 1;
                     Zero(&image, image.size() - 2048, 2048);
                     return image;
                   },
                   {"info"},
                   "UDF: unreadable (tag checksum mismatch at sector 256)\n",
                   1});
  cases.push_back({"a bad anchor at 256 with a good copy at the end",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     image[256 * 2048 + 4] ^= 1;
                     return image;
                   },
                   {"read", "docs/a.txt"},
                   "A",
                   0});
  cases.push_back({"no anchor",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // Zeroed sectors are no damaged anchor but none at all, hence another message
                     // than for a bad checksum.
                     Zero(&image, 256 * 2048, 2048);
                     Zero(&image, image.size() - 2048, 2048);
                     return image;
                   },
                   {"ls", "."},
                   "UDF file system unreadable (no anchor at sector 256)\n",
                   1});
  cases.push_back({"the anchor's sequences past the end of the image",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // Both anchors are changed, or the copy at the end would lead to the real
                     // sequences. Offsets 20 and 28 are the starts of the main and the reserve
                     // sequence; 0x00FFFFF0 is the sector 16777200 of the message. Sealing again
                     // leaves the range as the one fault.
                     for (uint64_t block : {uint64_t(256), uint64_t(image.size() / 2048 - 1)}) {
                       PokeLE32(&image, block * 2048 + 20, 0x00FFFFF0);
                       PokeLE32(&image, block * 2048 + 28, 0x00FFFFF0);
                       UdfBuilder::Seal(&image, block * 2048);
                     }
                     return image;
                   },
                   {"info"},
                   "UDF: unreadable (read error at sector 16777200)\n",
                   1});
  cases.push_back({"a damaged main sequence: the reserve serves",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // A byte of the body, not resealed, so its CRC no longer fits and the reader
                     // has to turn to the reserve sequence.
                     image[t.b.LogicalVolumeBlock() * 2048 + 100] ^= 0x55;
                     return image;
                   },
                   {"read", "b.txt"},
                   "B",
                   0});
  cases.push_back({"a descriptor pointer to itself in both sequences",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // Both sequences get the loop, since a sound reserve would serve in place of
                     // the main one. A reader that followed the pointer without a limit would not
                     // come back.
                     for (uint64_t block : {t.b.MainSequence(), t.b.ReserveSequence()}) {
                       // The first descriptor becomes a pointer to its own extent.
                       const uint64_t at = block * 2048;
                       Zero(&image, at, 2048);
                       image[at] = 3;
                       image[at + 2] = 2;
                       // The CRC length in two bytes: 240 here and 1 in the next make 496, all of
                       // a 512-byte descriptor behind its tag.
                       image[at + 10] = 512 - 16 - 256;
                       image[at + 11] = 1;
                       PokeLE32(&image, at + 12, dword(block));
                       PokeLE32(&image, at + 20, 16 * 2048);
                       // The next extent is the one this descriptor stands in.
                       PokeLE32(&image, at + 24, dword(block));
                       UdfBuilder::Seal(&image, at);
                     }
                     return image;
                   },
                   {"info"},
                   "UDF: unreadable (no logical volume descriptor)\n",
                   1});
  cases.push_back({"a file entry with a bad checksum",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     // The entry of b.txt. Its name is missing from the listing and the error is
                     // said for the directory, but the walk still goes on into docs.
                     image[t.b.EntryBlock(t.file) * 2048 + 4] ^= 1;
                     return image;
                   },
                   {"ls", "-lR", "."},
                   ".:\n0 Mar 4 2021 ./\n0 Mar 4 2021 ../\n0 Mar 4 2021 docs/\nls:.: read error\n\n"
                   "docs:\n0 Mar 4 2021 ./\n0 Mar 4 2021 ../\n1 Mar 4 2021 a.txt\n",
                   1});
  cases.push_back(
      {"an allocation extent chain that loops",
       [] {
         UdfBuilder b;
         const int f = b.File(b.Root(), "f", std::string(5 * 2048, 'f'));
         // Five blocks in five descriptors, split after every two, so the file needs two
         // allocation extents and the second holds a single descriptor.
         b.Plan(f).ads = {{2048, 0, 0}, {2048, 0, 1}, {2048, 0, 2}, {2048, 0, 3}, {2048, 0, 4}};
         b.Plan(f).aedAfter = 2;
         b.File(b.Root(), "g", "G");
         std::vector<byte> image = b.Build();
         // The second AED's link goes back to the first.
         const uint64_t second = b.AedBlocks(f)[1] * 2048;
         // The extent's header takes 24 bytes and its one short descriptor 8, so the link goes
         // right behind them.
         const uint64_t link = second + 24 + 8;  // one descriptor, then the link
         // The builder gives blocks of the image, while a descriptor counts from the start of the
         // partition.
         PokeLE32(&image, link + 4, dword(b.AedBlocks(f)[0] - b.PartitionStart()));
         PokeLE32(&image, link, 0xC0000000u | 2048);
         // The length of the descriptors grows from 8 to 16 bytes; without this the link would lie
         // outside the list and not be read.
         image[second + 20] = 16;
         UdfBuilder::Seal(&image, second);
         return image;
       },
       {"read", "f"},
       "read:read error\n",
       1});
  cases.push_back({"an identifier pointing at an ancestor",
                   [] {
                     Tree t;
                     // The name loop in docs refers to the root's own entry. It is listed like
                     // other names, but going into it would list the root and docs again without
                     // end, so the walk skips it and fails.
                     t.b.HardLink(t.docs, "loop", t.b.Root());
                     return t.b.Build();
                   },
                   {"ls", "-R", "."},
                   ".:\n.\n..\ndocs\nb.txt\n\ndocs:\n.\n..\na.txt\nloop\n"
                   "ls:docs/loop: directory loop, skipped\n",
                   1});
  cases.push_back({"a file entry claiming 2^63 bytes",
                   [] {
                     Tree t;
                     // One more than the largest signed 64-bit number, so a size put into such a
                     // type would turn negative. The data itself is still one byte, and none of it
                     // is printed.
                     t.b.Plan(t.file).hasSize = true;
                     t.b.Plan(t.file).size = uint64_t(1) << 63;
                     return t.b.Build();
                   },
                   {"read", "b.txt"},
                   "read:read error\n",
                   1});
  cases.push_back({"an extent past the end of the partition",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     const uint64_t entry = t.b.EntryBlock(t.file) * 2048;
                     // The block of the first short descriptor, which follows the 176 fixed bytes.
                     // The entry is sealed again, so the tag is good and the block number alone is
                     // at fault.
                     PokeLE32(&image, entry + 176 + 4, 0x00FFFFFF);
                     UdfBuilder::Seal(&image, entry);
                     return image;
                   },
                   {"read", "b.txt"},
                   "read:read error\n",
                   1});
  cases.push_back({"an identifier whose name runs past the directory",
                   [] {
                     Tree t;
                     std::vector<byte> image = t.b.Build();
                     const uint64_t fid = t.b.FidOffset(t.file);
                     // The length of the name. 38 + 200 bytes run past the end of the directory,
                     // and ls then prints the error without the names in front of it.
                     image[fid + 19] = 200;
                     UdfBuilder::Seal(&image, fid);
                     return image;
                   },
                   {"ls", "."},
                   "ls:read error\n",
                   1});
  cases.push_back(
      {"a metadata file and mirror that point into the metadata partition",
       [] {
         UdfBuilder::Options o;
         o.metadata = true;
         o.extended = true;
         o.revision = 0x0250;
         Tree t(o);
         std::vector<byte> image = t.b.Build();
         // The mirror's entry is in the block after the main one. Both are changed, because a good
         // mirror would serve.
         for (uint64_t block : {t.b.MetadataEntryBlock(), t.b.MetadataEntryBlock() + 1}) {
           // The short_ad becomes a long_ad into partition reference 1.
           const uint64_t at = block * 2048;
           image[at + 34] = 1;
           // Read before the descriptor is wiped. Leaving out the top byte keeps the kind bits
           // zero, so the extent counts as recorded.
           const dword length =
               dword(image[at + 216] | image[at + 217] << 8 | image[at + 218] << 16);
           Zero(&image, at + 216, 16);
           PokeLE32(&image, at + 216, length);
           // Partition reference 1 is the metadata partition, whose blocks are found through this
           // very file: resolving the extent would need the file that is being opened.
           image[at + 224] = 1;
           image[at + 212] = 16;
           // The CRC must reach the end of the longer descriptor, 216 + 16 bytes, less the 16 of
           // the tag.
           image[at + 10] = 216 + 16 - 16;
           UdfBuilder::Seal(&image, at);
         }
         return image;
       },
       {"info"},
       "UDF: unreadable (metadata file unreadable)\n",
       1});
  return cases;
}

TEST(UdfHostileTest, EachDamageIsSaidAndContained) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A new directory for each case, so no image or output is left over from the one before.
    const std::string path = dir.File("image.udf");
    const std::vector<byte> image = c.image();
    ASSERT_TRUE(WriteHostFile(path, std::string(image.begin(), image.end())));
    std::vector<std::string> args = {"--names=udf", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    // Here the expected text is completed with the size of the image as built, which the table
    // cannot know.
    if (c.args[0] == "info") {
      // The UDF lines of a UDF-only image, and its size.
      EXPECT_EQ(c.out + "image size: " + std::to_string(image.size()) + " bytes\n", run.out);
    } else {
      EXPECT_EQ(c.out, run.out);
    }
    EXPECT_EQ(c.status, run.status);
    // The messages belong to standard output, next to the results, so nothing may appear on the
    // error stream.
    EXPECT_EQ("", run.err);
  }
}

// info and info --json on an image whose only file system is UDF and whose UDF cannot be read: the
// lines say so, and the call fails, its result and *failed agreeing as for any other failure.
TEST(UdfHostileTest, InfoOfAnUnreadableUdfOnlyImageFails) {
  Tree t;
  std::vector<byte> image = t.b.Build();
  Zero(&image, 256 * 2048, 2048);
  Zero(&image, image.size() - 2048, 2048);
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "info --json" : "info");
    // The functions are called directly, as the tool's exit status would not show the return value
    // and the flag separately.
    MemoryDevice device(image);
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    ASSERT_NE(nullptr, out);
    bool failed = false;
    const bool read = json ? infoJson(&device, image.size(), out, &failed)
                           : info(&device, image.size(), out, &failed);
    // The stream has to be closed before the text is read: text and length are settled by a flush
    // or close. The buffer is then the caller's to free.
    fclose(out);
    const std::string printed(text, length);
    free(text);
    EXPECT_FALSE(read);
    EXPECT_TRUE(failed);
    EXPECT_NE(std::string::npos, printed.find("no anchor at sector 256")) << printed;
  }
}

TEST(UdfHostileTest, NamesThatCouldLeaveTheTargetAreSkipped) {
  UdfBuilder b;
  const int docs = b.Directory(b.Root(), "docs");
  b.File(docs, "ok.txt", "ok");
  // Raw names go in as recorded, 8 being the compression id: the parent, a path through it, a name
  // with a NUL inside, which a C string would cut short, and the directory itself.
  b.Plan(b.File(b.Root(), "", "x")).rawName = {8, '.', '.'};
  b.Plan(b.File(b.Root(), "", "y")).rawName = {8, '.', '.', '/', 'e', 's', 'c'};
  b.Plan(b.File(b.Root(), "", "z")).rawName = {8, 'n', 'u', 0, 'l'};
  b.Plan(b.Directory(b.Root(), "")).rawName = {8, '.'};
  b.Plan(b.File(b.Root(), "fifo", "")).fileType = 9;
  b.Plan(b.File(b.Root(), "chr", "")).fileType = 7;
  // A link that leads out of the target is still made, as making it writes nothing outside; it
  // appears among the written names below.
  b.Symlink(b.Root(), "out", UdfBuilder::Components({{3, ""}, {3, ""}, {5, "etc"}}));
  const std::vector<byte> image = b.Build();
  TempDir world;
  const std::string path = world.File("image.udf");
  ASSERT_TRUE(WriteHostFile(path, std::string(image.begin(), image.end())));
  // The target lies inside a directory of the test's own, so a file that went up one level, such
  // as ../esc, would land where the last check looks.
  const std::string target = world.File("target");
  ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
  const ToolRun run = RunTool({"--names=udf", path, "extract", ".", target});
  // Devices and FIFOs are listed, never made on the host.
  EXPECT_EQ(
      "extract:..: unsafe name, skipped\n"
      "extract:../esc: unsafe name, skipped\n"
      "extract:nu\\x00\\x00: unsafe name, skipped\n"
      "extract:.: unsafe name, skipped\n"
      "extract:fifo: device, FIFO or socket, skipped\n"
      "extract:chr: device, FIFO or socket, skipped\n",
      run.out);
  // Skipped entries make the whole run fail, though the others have been extracted.
  EXPECT_EQ(1, run.status);
  std::set<std::string> written;
  for (const auto& [name, entry] : ReadHostNames(target)) written.insert(name);
  EXPECT_EQ(std::set<std::string>({"docs", "docs/ok.txt", "out"}), written);
  // The names directly in the outer directory, those without a slash, must still be the image and
  // the target and nothing else.
  EXPECT_EQ(Strings({"image.udf", "target"}), [&] {
    Strings names;
    for (const auto& [name, entry] : ReadHostNames(world.path())) {
      if (name.find('/') == std::string::npos) names.push_back(name);
    }
    return names;
  }());
}

}  // namespace
