// The UDF names at the volume: trees from UdfBuilder read through the public operations in the
// UDF mode: listings with "." and "..", names from both CS0 forms, modes, times and links from
// the file entries, files of many extents, unrecorded extents and embedded data, block sizes,
// extended entries and a metadata partition with its mirror.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/UdfVolumeFixture.h"
#include "support/UtcTime.h"

namespace {

// Each test plans a tree with UdfBuilder, turns it into image bytes with Build, mounts them and
// compares what listings, attributes and reads return with the plan. Changes made through Plan
// must come before Build, because the bytes it returned no longer follow the plan. Tests that need
// damage or a structure they cannot plan patch the built bytes before MountBytes instead. The
// mounted volume is the fixture's iso_, so checks after a later MountBytes speak of the newer
// image.
class UdfVolumeTest : public UdfVolumeFixture {};

// A pattern that tells every byte's place apart.
std::string Pattern(size_t size) {
  // The i / 251 term keeps the pattern from repeating every 256 bytes, which i * 7 alone would do.
  // Byte 0 of the first 2048-byte block is 0 and byte 0 of the second is 8 (2048 * 7 ends in a
  // zero byte, 2048 / 251 is 8), so a block read from the wrong place shows.
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(UdfVolumeTest, ListsAndReadsATreeInEveryLayout) {
  struct Layout {
    const char* what;
    UdfBuilder::Options options;
  };
  // One options object is changed step by step and copied into each layout, so a setting stays in
  // force until o is reset.
  std::vector<Layout> layouts;
  UdfBuilder::Options o;
  layouts.push_back({"2048-byte blocks, file entries", o});
  o.blockSize = 512;
  layouts.push_back({"512-byte blocks", o});
  o.blockSize = 4096;
  layouts.push_back({"4096-byte blocks", o});
  // Back to the defaults, or the 4096-byte blocks of the layout before would carry over into this
  // one.
  o = UdfBuilder::Options();
  o.extended = true;
  o.revision = 0x0201;
  o.embedDirectories = true;
  layouts.push_back({"extended entries, embedded directories (2.01)", o});
  o = UdfBuilder::Options();
  o.metadata = true;
  o.extended = true;
  o.revision = 0x0250;
  layouts.push_back({"metadata partition (2.50)", o});
  // No reset here: metadata and extended stay set from the 2.50 layout, and only the revision and
  // the block size change.
  o.revision = 0x0260;
  o.blockSize = 4096;
  layouts.push_back({"metadata partition (2.60), 4096-byte blocks", o});
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    UdfBuilder b(layout.options);
    const int docs = b.Directory(b.Root(), "docs");
    b.File(docs, "readme.txt", "read me\n");
    b.File(b.Root(), "big.bin", Pattern(20000));
    b.File(b.Root(), "empty", "");
    b.Directory(docs, "inner");
    ASSERT_TRUE(MountBytes(b.Build()));
    EXPECT_EQ(ISO9660_NAMES_UDF, iso_->GetNameSource());
    EXPECT_EQ(Strings({"docs", "big.bin", "empty"}), Names("."));
    EXPECT_EQ(Strings({"readme.txt", "inner"}), Names("docs"));
    std::vector<DirectoryEntry*> root = List(".");
    // Five are \".\", \"..\" and the three entries added to the root; Names leaves the first two
    // out, List does not. The indexes below rely on entries coming in the order they were added.
    ASSERT_EQ(5u, root.size());
    EXPECT_EQ(".", NameOf(root[0]));
    EXPECT_EQ("..", NameOf(root[1]));
    EXPECT_TRUE(root[2]->isDirectory);
    EXPECT_EQ(20000u, root[3]->size);
    const FileRead big = Read("big.bin", 3001);
    EXPECT_TRUE(big.whole);
    EXPECT_TRUE(Pattern(20000) == big.bytes);
    EXPECT_EQ("read me\n", Read("docs/readme.txt").bytes);
    // The path goes down into inner and back up, so it depends on \"..\" leading from inner to
    // docs.
    EXPECT_EQ("read me\n", Read("docs/inner/../readme.txt").bytes);
    const FileRead empty = Read("empty");
    EXPECT_TRUE(empty.found && empty.whole && empty.bytes.empty());
    // A directory that exists is refused as a file just as a missing name is.
    EXPECT_FALSE(Read("docs").found);
    EXPECT_FALSE(Read("missing").found);
  }
}

TEST_F(UdfVolumeTest, NamesFromBothCompressedForms) {
  // U+FFFD in UTF-8, expected wherever recorded bytes do not form a character.
  const std::string kReplacement = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    // Cases with zero bytes give their length, since a plain literal would end at the first zero.
    // In the odd-count case the six bytes are 10, 00 6F, 00 64 and a lone 64: \"o\", \"d\" and
    // half a character, which becomes the replacement. The surrogates D83D DE00 join into U+1F600,
    // four bytes in UTF-8.
    std::string recorded;  // compression id first
    std::string listed;
  } cases[] = {
      {"8-bit", std::string("\x08") + "plain.txt", "plain.txt"},
      {"8-bit Latin-1", std::string("\x08") + "caf\xE9", "caf\xC3\xA9"},
      {"16-bit", std::string("\x10\x00h\x00i", 5), "hi"},
      {"16-bit CJK", std::string("\x10\x65\xE5\x67\x2C", 5), "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"16-bit surrogate pair", std::string("\x10\xD8\x3D\xDE\x00", 5), "\xF0\x9F\x98\x80"},
      {"16-bit lone surrogate", std::string("\x10\xD8\x3D\x00x", 5), kReplacement + "x"},
      {"16-bit odd byte count",
       std::string("\x10\x00o\x00"
                   "dd",
                   6),
       "od" + kReplacement},
      {"254: the 8-bit form", std::string("\xFE") + "was8", "was8"},
      {"255: the 16-bit form", std::string("\xFF\x00w", 3), "w"},
      {"an unknown compression", std::string("\x07") + "xyz", kReplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBuilder b;
    const int f = b.File(b.Root(), "", "bytes");
    // The raw bytes stand in for the empty name given above, so the builder's own encoding of
    // names plays no part.
    b.Plan(f).rawName.assign(c.recorded.begin(), c.recorded.end());
    ASSERT_TRUE(MountBytes(b.Build()));
    EXPECT_EQ(Strings({c.listed}), Names("."));
    // The listed form must also open the file, even where it holds a replacement character that
    // was never recorded.
    EXPECT_EQ("bytes", Read(c.listed).bytes);
  }
}

TEST_F(UdfVolumeTest, IdentifiersDeletedHiddenAndHardLinks) {
  UdfBuilder b;
  const int kept = b.File(b.Root(), "kept", "k");
  // Characteristic 4 marks the identifier as deleted, and the name must vanish from listings and
  // lookups; 1 on the next line marks it hidden, which leaves it listed and readable.
  b.Plan(b.File(b.Root(), "gone", "g")).characteristics = 4;
  b.Plan(b.File(b.Root(), "secret", "s")).characteristics = 1;
  b.HardLink(b.Root(), "again", kept);
  ASSERT_TRUE(MountBytes(b.Build()));
  EXPECT_EQ(Strings({"kept", "secret", "again"}), Names("."));
  // The hidden one says so, as a hidden record does.
  const DirectoryEntry* secret = Entry(".", "secret", false);
  ASSERT_NE(nullptr, secret);
  EXPECT_EQ(kRecordHidden, secret->recordFlags & kRecordHidden);
  EXPECT_EQ(0, Entry(".", "kept", false)->recordFlags & kRecordHidden);
  EXPECT_EQ("k", Read("again").bytes);
  EXPECT_EQ("s", Read("secret").bytes);
  EXPECT_FALSE(Read("gone").found);
}

TEST_F(UdfVolumeTest, ModesTimesAndTypesFromTheEntries) {
  UdfBuilder b;
  const int script = b.File(b.Root(), "script", "#!/bin/sh\n");
  // Each class has five permission bits here, not three: owner from bit 10, group from bit 5,
  // others from bit 0. 7, 5 and 5 give 0755, and the setuid flag below makes it 04755.
  b.Plan(script).permissions = (7u << 10) | (5u << 5) | 5u;
  b.Plan(script).icbFlags = 0x40;                            // setuid
  b.Plan(script).modified = {2021, 3, 4, 14, 6, 7, 9 * 60};  // 14:06:07 at UTC+9
  // The offset is in minutes: five hours behind UTC, 23:59:59 on 31 December 1999 is 04:59:59 on 1
  // January 2000, so day, month and year all roll over.
  b.Plan(b.Directory(b.Root(), "dir")).modified = {1999, 12, 31, 23, 59, 59, -300};
  b.Plan(b.File(b.Root(), "fifo", "")).fileType = 9;
  b.Plan(b.File(b.Root(), "block", "")).fileType = 6;
  b.Plan(b.File(b.Root(), "socket", "")).fileType = 10;
  ASSERT_TRUE(MountBytes(b.Build()));
  const EntryAttributes* a = Attributes(".", "script");
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(a->hasMode);
  EXPECT_EQ(dword(S_IFREG | 04755), a->mode);
  ASSERT_TRUE(a->hasModifyTime);
  EXPECT_EQ(Utc(2021, 3, 4, 5, 6, 7), a->modifyTime);
  a = Attributes(".", "dir");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(dword(S_IFDIR | 0555), a->mode);
  EXPECT_EQ(Utc(2000, 1, 1, 4, 59, 59), a->modifyTime);
  EXPECT_EQ(dword(S_IFIFO), Attributes(".", "fifo")->mode & S_IFMT);
  EXPECT_EQ(dword(S_IFBLK), Attributes(".", "block")->mode & S_IFMT);
  EXPECT_EQ(dword(S_IFSOCK), Attributes(".", "socket")->mode & S_IFMT);
  // The listing's date is the modification time in UTC.
  const DirectoryEntry* dir = Entry(".", "dir", true);
  ASSERT_NE(nullptr, dir);
  // The year is the full number, not a count from 1900.
  EXPECT_EQ(2000, dir->year);
  EXPECT_EQ(1, dir->month);
  EXPECT_EQ(1, dir->day);
}

TEST_F(UdfVolumeTest, SymbolicLinksAreFollowedInsideTheImage) {
  UdfBuilder b;
  const int docs = b.Directory(b.Root(), "docs");
  b.File(docs, "a.txt", "A");
  // Component types as the expected targets show them: 2 is the root, 3 is \"..\", 4 is \".\" and
  // 5 carries a name.
  b.Symlink(b.Root(), "abs", UdfBuilder::Components({{2, ""}, {5, "docs"}, {5, "a.txt"}}));
  b.Symlink(docs, "up", UdfBuilder::Components({{3, ""}, {5, "docs"}, {4, ""}, {5, "a.txt"}}));
  b.Symlink(b.Root(), "dirlink", UdfBuilder::Components({{5, "docs"}}));
  b.Symlink(b.Root(), "climb", UdfBuilder::Components({{3, ""}, {3, ""}, {3, ""}, {5, "docs"}}));
  b.Symlink(b.Root(), "self", UdfBuilder::Components({{5, "self"}}));
  // The component claims 9 bytes of identifier after its 4-byte header, but only 3 of the 7 bytes
  // are left. The literal is split so that \"ab\" is not taken into the hex escape.
  b.Symlink(b.Root(), "broken",
            std::string("\x05\x09\x00\x00\x08"
                        "ab",
                        7));
  ASSERT_TRUE(MountBytes(b.Build()));
  const EntryAttributes* a = Attributes(".", "abs");
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(a->isLink);
  EXPECT_EQ("/docs/a.txt", std::string(a->linkTarget.getText()));
  EXPECT_EQ("../docs/./a.txt", std::string(Attributes("docs", "up")->linkTarget.getText()));
  EXPECT_EQ("A", Read("abs").bytes);
  // The target is resolved from docs, the directory that holds the link, not from the root.
  EXPECT_EQ("A", Read("docs/up").bytes);
  EXPECT_EQ("A", Read("dirlink/a.txt").bytes);
  // Climbing past the root stays at the root.
  EXPECT_EQ("A", Read("climb/a.txt").bytes);
  // A link to itself must end in a failed lookup rather than an endless walk.
  EXPECT_FALSE(Read("self").found);
  EXPECT_EQ(Strings({"a.txt", "up"}), Names("dirlink"));
  // A link whose components run past its data is no link, and no listing entry.
  bool failed = false;
  const Strings names = Names(".", &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(Strings({"docs", "abs", "dirlink", "climb", "self"}), names);
}

// The pieces that link targets add on the way to one path are bounded in all, as in the Rock
// Ridge names: 4,096 are followed, one more names nothing.
TEST_F(UdfVolumeTest, PiecesAddedByLinksAreBoundedInAll) {
  UdfBuilder b;
  const int docs = b.Directory(b.Root(), "docs");
  b.File(docs, "a.txt", "A");
  for (int extra : {0, 1}) {
    // 4,094 \".\" pieces plus \"docs\" and \"a.txt\" make 4,096; with extra at 1 they make 4,097.
    // The \".\" pieces lead nowhere new but still count.
    std::vector<std::pair<int, std::string>> parts(size_t(4094 + extra), {4, ""});
    parts.push_back({5, "docs"});
    parts.push_back({5, "a.txt"});
    b.Symlink(b.Root(), extra == 0 ? "within" : "past", UdfBuilder::Components(parts));
  }
  ASSERT_TRUE(MountBytes(b.Build()));
  EXPECT_EQ("A", Read("within").bytes);
  EXPECT_FALSE(Read("past").found);
}

TEST_F(UdfVolumeTest, ExtentsOfEveryKind) {
  UdfBuilder::Options o;
  // An extent holds at most 6,144 bytes, so 40,000 bytes take six full extents and one of 3,136.
  o.maxExtent = 3 * 2048;
  UdfBuilder b(o);
  const std::string data = Pattern(40000);
  b.File(b.Root(), "split", data);  // seven extents
  const int sparse = b.File(b.Root(), "sparse", Pattern(3 * 2048));
  // recorded 2048 | allocated, not recorded 2048 | hole 2048 | recorded 1000
  b.Plan(sparse).ads = {{2048, 0, 0}, {2048, 1, 1}, {2048, 2, 2}, {1000, 0, 1}};
  const int inside = b.File(b.Root(), "inside", "embedded bytes");
  b.Plan(inside).embedded = true;
  const int chained = b.File(b.Root(), "chained", data);
  b.Plan(chained).aedAfter = 2;  // seven extents over three descriptors
  ASSERT_TRUE(MountBytes(b.Build()));
  EXPECT_TRUE(data == Read("split", 4096).bytes);
  EXPECT_TRUE(data == Read("split", 777).bytes);
  const std::string p = Pattern(3 * 2048);
  const std::string expected = p.substr(0, 2048) + std::string(4096, '\0') + p.substr(2048, 1000);
  const FileRead s = Read("sparse", 1500);
  EXPECT_TRUE(s.whole);
  EXPECT_TRUE(expected == s.bytes);
  EXPECT_EQ("embedded bytes", Read("inside").bytes);
  EXPECT_TRUE(data == Read("chained", 5000).bytes);
}

TEST_F(UdfVolumeTest, AFileBeyondFourGibibytesInManyExtents) {
  // 5 GiB in extents of just under 1 GiB, all holes but the last, which is recorded.
  UdfBuilder b;
  const int big = b.File(b.Root(), "big", "tail bytes");
  // The largest multiple of 2048 that fits the 30-bit length of an allocation descriptor, whose
  // top two bits hold the extent type.
  const dword most = 0x3FFFF800;
  uint64_t total = 0;
  for (int i = 0; i < 5; ++i) {
    b.Plan(big).ads.push_back({most, 2, 0});
    total += most;
  }
  b.Plan(big).ads.push_back({10, 0, 0});
  total += 10;
  ASSERT_TRUE(MountBytes(b.Build()));
  File* file = iso_->GetFile(TarnAPI::CString("big"));
  ASSERT_NE(nullptr, file);
  // The total is 5,368,698,890; a size cut to 32 bits would come out as 1,073,731,594.
  EXPECT_EQ(total, file->GetSize());
  char buffer[16] = {};
  // Four bytes before the end of the first hole, so the 8-byte read crosses into the second
  // extent.
  file->Seek(int(most - 4), FILE_SEEK_BEGIN);
  EXPECT_EQ(8u, file->Read(buffer, 8));
  EXPECT_EQ(std::string(8, '\0'), std::string(buffer, 8));
  file->Seek(0, FILE_SEEK_END);
  EXPECT_EQ(0u, file->Read(buffer, 8));
  // GetFile hands the object to the caller, who must delete it.
  delete file;
  std::vector<DirectoryEntry*> root = List(".");
  ASSERT_EQ(3u, root.size());
  EXPECT_EQ(total, root[2]->size);
}

TEST_F(UdfVolumeTest, TheMetadataMirrorStandsInForADamagedMetadataFile) {
  UdfBuilder::Options o;
  o.metadata = true;
  o.extended = true;
  o.revision = 0x0250;
  UdfBuilder b(o);
  b.File(b.Root(), "movie.m2ts", Pattern(5000));
  std::vector<byte> image = b.Build();
  // The metadata file's entry wiped: the mirror's copy serves.
  const uint64_t at = b.MetadataEntryBlock() * b.BlockSize();
  for (size_t i = 0; i < 512; ++i) image[at + i] = 0;
  ASSERT_TRUE(MountBytes(image));
  EXPECT_EQ(Strings({"movie.m2ts"}), Names("."));
  EXPECT_TRUE(Pattern(5000) == Read("movie.m2ts").bytes);
}

TEST_F(UdfVolumeTest, NamesOfAListingWithoutNodes) {
  UdfBuilder b;
  const int docs = b.Directory(b.Root(), "docs");
  for (int i = 0; i < 300; ++i) b.File(docs, "file" + std::to_string(i), "x");
  ASSERT_TRUE(MountBytes(b.Build()));
  struct Sink : ISO9660::NameSink {
    // Copies exactly length bytes during the call, so the test needs neither a closing zero nor
    // text that stays valid afterwards.
    void Name(const char* text, int length) override { names.push_back(std::string(text, length)); }
    Strings names;
  } sink;
  bool failed = false;
  ASSERT_TRUE(iso_->ListNames(TarnAPI::CString("docs"), &sink, &failed));
  EXPECT_FALSE(failed);
  ASSERT_EQ(302u, sink.names.size());
  EXPECT_EQ(".", sink.names[0]);
  EXPECT_EQ("..", sink.names[1]);
  EXPECT_EQ("file299", sink.names[301]);
  Strings listed;
  // Listed only after ListNames has run: List gives the directory its nodes, and the names above
  // are to come without them.
  for (DirectoryEntry* e : List("docs")) listed.push_back(NameOf(e));
  EXPECT_EQ(sink.names, listed);
}

}  // namespace

namespace {

// An indirect entry (strategy 4096) in place of the entry at `lbn`, naming the ICB at `target`.
void PutIndirectEntry(std::vector<byte>* image, uint64_t block, dword lbn, dword target) {
  // block counts from the start of the image, while lbn and target count from the start of the
  // partition. The offsets assume 2048-byte blocks.
  const uint64_t at = block * 2048;
  for (size_t i = 0; i < 2048; ++i) (*image)[at + i] = 0;
  (*image)[at] = 259 & 0xFF;
  (*image)[at + 1] = 259 >> 8;
  (*image)[at + 2] = 2;
  (*image)[at + 10] = 52 - 16;
  // The tag records the descriptor's own place within the partition.
  PokeLE32(image, at + 12, lbn);
  (*image)[at + 20] = 4;  // strategy 4
  PokeLE32(image, at + 36, 2048);
  PokeLE32(image, at + 40, target);
  // Sealing comes last, because the tag's checks must match the bytes as finally written.
  UdfBuilder::Seal(image, at);
}

TEST_F(UdfVolumeTest, Strategy4096EntriesLeadToTheNewestOne) {
  UdfBuilder b;
  // a and b are added one after the other so that b's entry lies in the block right after a's,
  // where the chain from a continues.
  const int a = b.File(b.Root(), "a", "old bytes");
  const int chain = b.File(b.Root(), "b", "replaced");
  const int newest = b.File(b.Root(), "c", "newest bytes");
  std::vector<byte> image = b.Build();
  const dword start = dword(b.PartitionStart());
  const uint64_t aBlock = b.EntryBlock(a);
  // a's entry says strategy 4096; the block after it (b's) becomes an indirect entry to c's.
  image[aBlock * 2048 + 20] = 0x00;
  // The strategy is little-endian: 0x00 and then 0x10 make 0x1000, which is 4096.
  image[aBlock * 2048 + 21] = 0x10;
  UdfBuilder::Seal(&image, aBlock * 2048);
  PutIndirectEntry(&image, b.EntryBlock(chain), dword(b.EntryBlock(chain)) - start,
                   dword(b.EntryBlock(newest)) - start);
  ASSERT_TRUE(MountBytes(image));
  EXPECT_EQ("newest bytes", Read("a").bytes);
  // b's identifier now points at the indirect entry itself, so reading b follows it to c as well.
  EXPECT_EQ("newest bytes", Read("b").bytes);
  // An indirect entry that leads back: the last sound entry stands.
  PutIndirectEntry(&image, b.EntryBlock(chain), dword(b.EntryBlock(chain)) - start,
                   dword(aBlock) - start);
  // The same image is mounted again with a still marked strategy 4096, so a leads to b's block and
  // back to a; the walk must stop there.
  ASSERT_TRUE(MountBytes(image));
  EXPECT_EQ("old bytes", Read("a").bytes);
  EXPECT_EQ("old bytes", Read("b").bytes);
}

}  // namespace
