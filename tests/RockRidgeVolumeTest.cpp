// The Rock Ridge names at the volume: images from ImageBuilder whose records carry system use
// areas, read through the public operations in the Rock Ridge mode. Names from NM entries (split,
// continued in other areas, damaged), the indicator's skip count, continuation chains that loop
// or lead nowhere, device failures inside the areas, and the modes and times that come with the
// entries. The decoders on their own are RockRidgeTest's and SuspWalkTest's.
#include <ctime>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/AllocationCount.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"
#include "support/UtcTime.h"

namespace {

typedef ImageBuilder::Dir Dir;

const std::string kFileMode = susp::PX(0100644);
const std::string kDirMode = susp::PX(040755);

class RockRidgeVolumeTest : public NamedVolume {};

// Where the bytes of a continuation area go: at `offset` of the spare sector.
struct Placed {
  dword offset;
  std::string bytes;
};

// A continuation area of the spare sector.
std::string SpareCE(dword offset, dword length) { return susp::CE(kSpareSector, offset, length); }

// An entry with its length byte one less and its last byte gone.
std::string WithoutLastByte(std::string entry) {
  entry.pop_back();
  entry[2] = char(entry.size());
  return entry;
}

void Place(Image* image, const std::vector<Placed>& areas) {
  for (const Placed& p : areas) PokeSpare(image, p.offset, p.bytes);
}

TEST_F(RockRidgeVolumeTest, NamesComeFromNmEntriesOrThePrimaryNameStandsIn) {
  const std::string a100(100, 'a');
  const std::string b150(150, 'b');
  const std::string c5(5, 'c');
  const std::string cont255 = susp::NM(1, b150) + susp::NM(0, c5);
  const std::string cont256 = susp::NM(1, b150) + susp::NM(0, c5 + "d");
  const std::string cont300 = susp::NM(1, b150) + susp::NM(0, std::string(50, 'e'));
  struct Case {
    const char* what;
    std::string area;
    std::vector<Placed> continuation;
    std::string name;
  } cases[] = {
      {"one entry", susp::NM(0, "readme.txt") + kFileMode, {}, "readme.txt"},
      {"entries with CONTINUE",
       susp::NM(1, "read") + kFileMode + susp::NM(0, "me.txt"),
       {},
       "readme.txt"},
      {"continued in another area",
       susp::NM(1, "long ") + SpareCE(0, 9),
       {{0, susp::NM(0, "name")}},
       "long name"},
      {"255 bytes over two areas",
       susp::NM(1, a100) + SpareCE(0, dword(cont255.size())),
       {{0, cont255}},
       a100 + b150 + c5},
      {"256 bytes",
       susp::NM(1, a100) + SpareCE(0, dword(cont256.size())),
       {{0, cont256}},
       "FILE.TXT"},
      {"300 bytes",
       susp::NM(1, a100) + SpareCE(0, dword(cont300.size())),
       {{0, cont300}},
       "FILE.TXT"},
      {"empty", susp::NM(0, ""), {}, "FILE.TXT"},
      {"dot", susp::NM(0, "."), {}, "FILE.TXT"},
      {"dot dot", susp::NM(0, ".."), {}, "FILE.TXT"},
      {"a slash", susp::NM(0, "a/b"), {}, "FILE.TXT"},
      {"a zero byte", susp::NM(0, std::string("a\0b", 3)), {}, "FILE.TXT"},
      {"CONTINUE and nothing after it", susp::NM(1, "cut"), {}, "FILE.TXT"},
      {"CURRENT on a file", susp::NM(susp::kNameCurrent, ""), {}, "FILE.TXT"},
      {"PARENT on a file", susp::NM(susp::kNameParent, ""), {}, "FILE.TXT"},
      {"no NM", kFileMode, {}, "FILE.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    b.AddFile(b.Root(), "FILE.TXT;1", "content").WithSystemUse(c.area);
    Image image = b.Build();
    Place(&image, c.continuation);
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    EXPECT_EQ(ISO9660_NAMES_ROCK_RIDGE, iso_->GetNameSource());
    bool failed = true;
    EXPECT_EQ(Strings{c.name}, Names(".", &failed));
    EXPECT_FALSE(failed);
    const FileRead read = Read(c.name);
    EXPECT_TRUE(read.whole);
    EXPECT_EQ("content", read.bytes);
  }
}

TEST_F(RockRidgeVolumeTest, PathsWalkTheRockRidgeNamesOnly) {
  ImageBuilder b;
  MarkRockRidge(&b);
  Dir docs = b.AddDirectory(b.Root(), "DOCS").WithSystemUse(susp::NM(0, "Docs") + kDirMode);
  Dir deeper = b.AddDirectory(docs, "DEEPER").WithSystemUse(susp::NM(0, "Deeper Still"));
  b.AddFile(deeper, "NOTE.;1", "note").WithSystemUse(susp::NM(0, "note.md"));
  b.AddFile(docs, "READ_ME.TXT;1", "read me").WithSystemUse(susp::NM(0, "Read Me.txt"));
  ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_ROCK_RIDGE));

  EXPECT_EQ(Strings{"Docs"}, Names("."));
  EXPECT_EQ((Strings{"Deeper Still", "Read Me.txt"}), Names("Docs"));
  EXPECT_EQ("read me", Read("Docs/Read Me.txt").bytes);
  EXPECT_EQ("note", Read("Docs/Deeper Still/note.md").bytes);
  EXPECT_EQ("note", Read("./Docs/../Docs/Deeper Still/./note.md").bytes);
  const EntryAttributes* attributes = iso_->GetAttributes(Entry(".", "Docs", true));
  ASSERT_NE(nullptr, attributes);
  EXPECT_TRUE(attributes->hasMode);
  EXPECT_EQ(040755u, attributes->mode);
  // The primary names and the case-folded ones name nothing in this mode.
  for (const char* path : {"DOCS", "docs", "DOCS/READ_ME.TXT", "Docs/READ_ME.TXT",
                           "Docs/read me.txt", "Docs/Deeper Still/NOTE"}) {
    SCOPED_TRACE(path);
    bool failed = true;
    EXPECT_TRUE(List(path, &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_FALSE(Read(path).found);
  }
}

TEST_F(RockRidgeVolumeTest, OwnAndParentRecordsKeepTheirNames) {
  // NM on a directory's own records, whatever it says, does not make them entries of another
  // name: a "." that answered to "alias" would be a directory holding itself.
  for (byte flags : {byte(0), susp::kNameCurrent, susp::kNameParent}) {
    SCOPED_TRACE(int(flags));
    ImageBuilder b;
    MarkRockRidge(&b);
    b.AddDirectory(b.Root(), "SUB")
        .WithSystemUse(susp::NM(0, "sub"))
        .WithSelfSystemUse(susp::NM(flags, flags == 0 ? "alias" : ""))
        .WithParentSystemUse(susp::NM(flags, flags == 0 ? "up" : ""));
    ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_ROCK_RIDGE));
    std::vector<std::string> all;
    for (const DirectoryEntry* e : List("sub")) all.push_back(NameOf(e));
    EXPECT_EQ((Strings{".", ".."}), all);
    EXPECT_TRUE(List("sub/alias").empty());
  }
}

TEST_F(RockRidgeVolumeTest, IndicatorSkipCountIsHonouredEverywhereButTheRootsOwnRecord) {
  // What stands in the skipped bytes would be taken for the name if the count were not honoured.
  const std::string decoy = susp::NM(0, "decoy");  // 10 bytes
  struct Case {
    const char* what;
    byte skip;
    std::string prefix;  // before each record's own entries
    std::string name;
  } cases[] = {
      {"no skip", 0, "", "real"},
      {"an entry skipped", 10, decoy, "real"},
      {"odd bytes skipped", 3, std::string("\xFF\x00\x07", 3), "real"},
      {"skip count not honoured would show", 0, decoy, "decoy"},
      {"skip past the whole area", 200, decoy, "FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b, c.skip);
    b.AddFile(b.Root(), "FILE.;1", "x").WithSystemUse(c.prefix + susp::NM(0, "real"));
    Dir sub = b.AddDirectory(b.Root(), "SUB").WithSystemUse(c.prefix + susp::NM(0, "real"));
    b.AddFile(sub, "FILE.;1", "y").WithSystemUse(c.prefix + susp::NM(0, "real"));
    ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_ROCK_RIDGE));
    const std::string dir = c.name == "FILE" ? "SUB" : c.name;
    EXPECT_EQ((Strings{c.name, dir}), Names("."));
    EXPECT_EQ(Strings{c.name}, Names(dir));
    EXPECT_EQ("y", Read(dir + "/" + c.name).bytes);
  }
}

TEST_F(RockRidgeVolumeTest, ContinuationChainsAreBoundedAndNeverReadTwice) {
  // Areas of the spare sector chained to each other; `name` is what the listing shows.
  auto chain = [](int areas) {
    std::vector<Placed> placed;
    for (int i = 0; i < areas; ++i) {
      const bool last = i == areas - 1;
      std::string bytes = susp::NM(last ? 0 : 1, "x");
      if (!last) bytes += SpareCE(dword(i + 1) * 40, 40);
      placed.push_back({dword(i) * 40, bytes});
    }
    return placed;
  };
  const std::string ab = susp::NM(1, "a") + SpareCE(100, 6 + 28);
  struct Case {
    const char* what;
    std::string area;
    std::vector<Placed> continuation;
    std::string name;
    int spareReads;  // reads of the spare sector that listing the directory takes
  } cases[] = {
      {"an area continued by itself",
       susp::NM(1, "a") + SpareCE(0, 34),
       {{0, susp::NM(1, "b") + SpareCE(0, 34)}},
       "FILE",
       1},
      {"two areas of one sector continuing each other",
       SpareCE(0, 34),
       {{0, ab}, {100, susp::NM(0, "b") + SpareCE(0, 34)}},
       "ab",
       2},
      {"a name settled before a loop",
       susp::NM(0, "own") + SpareCE(0, 28),
       {{0, SpareCE(0, 28)}},
       "own",
       1},
      {"sixteen areas", SpareCE(0, 40), chain(16), std::string(16, 'x'), 16},
      {"seventeen areas", SpareCE(0, 40), chain(17), "FILE", 16},
      {"an area across the sector's end",
       susp::NM(1, "a") + SpareCE(2040, 9),
       {{2040, susp::NM(0, "bcd")}},
       "FILE",
       0},
      {"an area at an offset past the sector",
       susp::NM(0, "kept") + SpareCE(4096, 9),
       {},
       "kept",
       0},
      {"an empty area", susp::NM(0, "kept") + SpareCE(0, 0), {}, "kept", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    // In a subdirectory, so that the device's log shows the reads of its records.
    Dir sub = b.AddDirectory(b.Root(), "SUB");
    b.AddFile(sub, "FILE.;1", "data").WithSystemUse(c.area);
    Image image = b.Build();
    Place(&image, c.continuation);
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    bool failed = true;
    EXPECT_EQ(Strings{c.name}, Names("SUB", &failed));
    EXPECT_FALSE(failed);
    int spareReads = 0;
    for (const MemoryDevice::ReadCall& call : device_->reads()) {
      spareReads += call.lba == kSpareSector;
    }
    EXPECT_EQ(c.spareReads, spareReads);
    EXPECT_EQ("data", Read("SUB/" + c.name).bytes);
  }
}

TEST_F(RockRidgeVolumeTest, DeviceFailuresInsideTheAreasFailTheListing) {
  // The name is wholly in a continuation area; were its read's failure ignored the listing would
  // show the primary name as if it were the file's.
  enum Failing { kNothing, kArea, kDirectory };
  struct Case {
    const char* what;
    dword ceSector;
    Failing failing;  // the sector whose reads the device fails
  } cases[] = {
      {"the area's sector cannot be read", kSpareSector, kArea},
      {"the area lies past the image", 0x00FFFFF0u, kNothing},
      {"the directory's records cannot be read", kSpareSector, kDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    Dir sub = b.AddDirectory(b.Root(), "SUB").WithSystemUse(susp::NM(0, "sub"));
    b.AddFile(sub, "FILE.;1", "data").WithSystemUse(susp::CE(c.ceSector, 0, 9));
    Image image = b.Build();
    PokeSpare(&image, 0, susp::NM(0, "name"));
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    if (c.failing != kNothing) {
      device_->failReadAt(c.failing == kArea ? kSpareSector : image.DirectorySector(sub));
    }
    bool failed = false;
    EXPECT_TRUE(List("sub", &failed).empty());
    EXPECT_TRUE(failed);
    EXPECT_EQ(ISO9660_ERROR_READ, iso_->GetLastError());
    for (const char* path : {"sub/name", "sub/FILE"}) {
      SCOPED_TRACE(path);
      const FileRead read = Read(path);
      EXPECT_FALSE(read.found);
      EXPECT_TRUE(read.failed);
    }
    // Once the device serves the sector the directory reads as it should.
    if (c.failing == kNothing) continue;
    device_->clearFailures();
    EXPECT_EQ(Strings{"name"}, Names("sub", &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ("data", Read("sub/name").bytes);
  }
}

TEST_F(RockRidgeVolumeTest, RootWhoseAreaCannotBeReadFailsInitialize) {
  ImageBuilder b;
  b.Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER() + susp::CE(kSpareSector, 0, 9));
  b.AddFile(b.Root(), "FILE.;1", "data").WithSystemUse(susp::NM(0, "file"));
  Image image = b.Build();
  PokeSpare(&image, 0, susp::PX(040755));
  struct Case {
    ISO9660NameSource source;
    bool ok;
    int error;
  } cases[] = {
      {ISO9660_NAMES_PRIMARY, true, ISO9660_ERROR_NONE},
      {ISO9660_NAMES_ROCK_RIDGE, false, ISO9660_ERROR_READ},
      {ISO9660_NAMES_AUTO, false, ISO9660_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemoryDevice device(image);
    device.failReadAt(kSpareSector);
    ISO9660 iso(&device, TarnAPI::CString("/cdrom"));
    EXPECT_EQ(c.ok, iso.Initialize(c.source));
    EXPECT_EQ(c.error, iso.GetLastError());
  }
  // Served, the area is read and the names are there.
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  EXPECT_EQ(Strings{"file"}, Names("."));
}

TEST_F(RockRidgeVolumeTest, ModesAndModificationTimesComeWithTheEntries) {
  // 2020-05-06 07:08:09 UTC, and the same moment recorded an hour east of Greenwich.
  const int64_t moment = 1588748889;
  struct Case {
    const char* what;
    std::string area;
    bool hasMode;
    dword mode;
    bool hasTime;
  } cases[] = {
      {"PX and a short TF",
       susp::PX(0100750) + susp::TF(susp::kTimeModify, {susp::ShortStamp(2020, 5, 6, 7, 8, 9)}),
       true, 0100750, true},
      {"a long TF with an offset",
       susp::TF(susp::kTimeModify | susp::kTimeLongForm, {susp::LongStamp(2020, 5, 6, 8, 8, 9, 4)}),
       false, 0, true},
      {"creation and modification",
       susp::TF(susp::kTimeCreation | susp::kTimeModify,
                {susp::ShortStamp(1999, 1, 1, 0, 0, 0), susp::ShortStamp(2020, 5, 6, 7, 8, 9)}),
       false, 0, true},
      {"no modification time", susp::TF(susp::kTimeAccess, {susp::ShortStamp(2020, 5, 6, 7, 8, 9)}),
       false, 0, false},
      {"PX cut short", WithoutLastByte(susp::PX(0100750)), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    MarkRockRidge(&b);
    b.AddFile(b.Root(), "FILE.;1", "data").WithSystemUse(susp::NM(0, "file") + c.area);
    ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_ROCK_RIDGE));
    const EntryAttributes* attributes = iso_->GetAttributes(Entry(".", "file", false));
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(c.hasMode, attributes->hasMode);
    if (c.hasMode) {
      EXPECT_EQ(c.mode, attributes->mode);
    }
    EXPECT_EQ(c.hasTime, attributes->hasModifyTime);
    if (c.hasTime) {
      EXPECT_EQ(moment, attributes->modifyTime);
    }
  }
}

TEST_F(RockRidgeVolumeTest, RecordsOfEveryLayoutListSideBySide) {
  // One directory whose records take the listing's quick way (a name in one NM entry) and its
  // full one (a name in pieces or in a continuation area, a link) in turn, with modification
  // days that change, repeat and go bad from record to record.
  using susp::ShortStamp;
  auto modified = [](int year, int month, int day, int hour) {
    return susp::TF(susp::kTimeModify, {ShortStamp(year, month, day, hour, 30, 15)});
  };
  struct Case {
    std::string primary;
    std::string area;
    std::string name;
    dword mode;        // 0: no PX
    int64_t time;      // -1: no modification time
    std::string link;  // empty: no link
  } cases[] = {
      {"A.;1", susp::NM(0, "a") + kFileMode + modified(2020, 5, 6, 7), "a", 0100644,
       Utc(2020, 5, 6, 7, 30, 15), ""},
      {"B.;1", susp::NM(0, "b") + kFileMode + modified(2020, 5, 6, 23), "b", 0100644,
       Utc(2020, 5, 6, 23, 30, 15), ""},
      {"C.;1",
       susp::NM(1, "c") + susp::PX(0100600) + susp::NM(0, "-split") + modified(2020, 5, 6, 24),
       "c-split", 0100600, -1, ""},
      {"D.;1", susp::NM(0, "d") + modified(2020, 2, 30, 1), "d", 0, -1, ""},
      {"E.;1", susp::NM(0, "e") + modified(2020, 2, 29, 1), "e", 0, Utc(2020, 2, 29, 1, 30, 15),
       ""},
      {"F.;1", susp::NM(1, "f") + SpareCE(0, 63), "f-continued", 0100755,
       Utc(2021, 1, 1, 0, 30, 15), ""},
      {"G.;1",
       susp::NM(0, "g") + susp::PX(0120777) +
           susp::SL(0, {{susp::kComponentParent, ""}, {0, "a"}}) + modified(2020, 5, 6, 7),
       "g", 0120777, Utc(2020, 5, 6, 7, 30, 15), "../a"},
      {"H.;1", susp::NM(0, "h") + kFileMode + modified(2020, 5, 6, 8), "h", 0100644,
       Utc(2020, 5, 6, 8, 30, 15), ""},
      {"I.;1", kFileMode + modified(2020, 5, 6, 9), "I", 0100644, Utc(2020, 5, 6, 9, 30, 15), ""},
  };
  ImageBuilder b;
  MarkRockRidge(&b);
  for (const Case& c : cases) b.AddFile(b.Root(), c.primary, "data").WithSystemUse(c.area);
  Image image = b.Build();
  // F's name goes on, and its attributes are, in a continuation area.
  const std::string more = susp::NM(0, "-continued") + susp::PX(0100755) +
                           susp::TF(susp::kTimeModify, {ShortStamp(2021, 1, 1, 0, 30, 15)});
  ASSERT_EQ(63u, more.size());
  Place(&image, {{0, more}});
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  bool failed = false;
  std::vector<std::string> names = Names(".", &failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), names.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryEntry* entry = Entry(".", c.name, false);
    ASSERT_NE(nullptr, entry);
    const EntryAttributes* attributes = iso_->GetAttributes(entry);
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(c.mode != 0, attributes->hasMode);
    EXPECT_EQ(c.mode, attributes->mode);
    EXPECT_EQ(c.time >= 0, attributes->hasModifyTime);
    if (c.time >= 0) {
      EXPECT_EQ(c.time, attributes->modifyTime);
    }
    EXPECT_EQ(!c.link.empty(), attributes->isLink);
    EXPECT_EQ(c.link, std::string(attributes->linkTarget.getText()));
  }
}

TEST_F(RockRidgeVolumeTest, LargeDirectoryListsWholeAgainAndByTheBlock) {
  // More records than the listing's window over the extent holds, and than the size from which
  // a listing makes room for every record at once; the modification day changes every 100
  // records, the time of day with every record.
  const int kFiles = 6000;
  auto nameOf = [](int i) {
    char name[32];
    snprintf(name, sizeof(name), "file-%05d.txt", i);
    return std::string(name);
  };
  auto timeOf = [](int i) {
    return Utc(2000 + i / 2000, 1 + (i / 1000) % 12, 1 + (i / 100) % 28, i % 24, i % 60, 7);
  };
  ImageBuilder b;
  MarkRockRidge(&b);
  const Dir wide = b.AddDirectory(b.Root(), "WIDE").WithSystemUse(susp::NM(0, "wide") + kDirMode);
  for (int i = 0; i < kFiles; ++i) {
    char primary[32];
    snprintf(primary, sizeof(primary), "F%06d.TXT;1", i);
    const std::string stamp = susp::ShortStamp(2000 + i / 2000, 1 + (i / 1000) % 12,
                                               1 + (i / 100) % 28, i % 24, i % 60, 7);
    b.AddFile(wide, primary, "")
        .WithSystemUse(susp::RR(0x89) + susp::NM(0, nameOf(i)) + kFileMode +
                       susp::TF(susp::kTimeModify | susp::kTimeAccess, {stamp, stamp}));
  }
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
  const long before = AllocatedBlocks();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    bool failed = false;
    const std::vector<DirectoryEntry*> entries = List("wide", &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(size_t(kFiles + 2), entries.size());
    for (int i = 0; i < kFiles; ++i) {
      const DirectoryEntry* entry = entries[size_t(i + 2)];
      ASSERT_EQ(nameOf(i), NameOf(entry));
      const EntryAttributes* attributes = iso_->GetAttributes(entry);
      ASSERT_TRUE(attributes->hasModifyTime);
      ASSERT_EQ(timeOf(i), attributes->modifyTime) << i;
      ASSERT_EQ(0100644u, attributes->mode);
    }
    iso_->ReleaseListing("wide");
  }
  // A block per entry would add thousands; the two listings and releases take a few dozen (the
  // nodes' and names' blocks, the extent's window, the results and the test's own vectors).
  if (Counting()) {
    EXPECT_LT(AllocatedBlocks() - before, long(kFiles / 30));
  }
}

}  // namespace
