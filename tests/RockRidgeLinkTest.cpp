// Symbolic links of the Rock Ridge names at the volume: targets made of SL components over one or
// several entries, relative and absolute, to files and to directories, followed by lookups and
// listings inside the image; chains, loops, dangling targets, the bound on links followed, and
// ".." at the root, which leads nowhere but the root.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;
using susp::Component;

// The SL components of target, '/'-separated: an empty first piece is the root, "." and ".."
// the current and parent directories.
std::vector<Component> Components(const std::string& target) {
  std::vector<Component> components;
  size_t start = 0;
  for (;;) {
    const size_t end = target.find('/', start);
    const std::string piece = target.substr(start, end == std::string::npos ? end : end - start);
    if (piece.empty() && start == 0) {
      components.push_back({susp::kComponentRoot, ""});
    } else if (piece == ".") {
      components.push_back({susp::kComponentCurrent, ""});
    } else if (piece == "..") {
      components.push_back({susp::kComponentParent, ""});
    } else {
      components.push_back({0, piece});
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return components;
}

const std::string kLinkMode = susp::PX(0120777);

class RockRidgeLinkTest : public NamedVolume {
 protected:
  RockRidgeLinkTest() {
    MarkRockRidge(&b_);
    docs_ = b_.AddDirectory(b_.Root(), "DOCS").WithSystemUse(susp::NM(0, "docs"));
    b_.AddFile(docs_, "REAL.TXT;1", "real bytes").WithSystemUse(susp::NM(0, "real.txt"));
    sub_ = b_.AddDirectory(docs_, "SUB").WithSystemUse(susp::NM(0, "sub"));
    b_.AddFile(sub_, "DEEP.TXT;1", "deep").WithSystemUse(susp::NM(0, "deep.txt"));
  }

  // A link named name in dir whose system use area ends in `sl` (one or more SL entries).
  void AddLink(Dir dir, const std::string& name, const std::string& sl) {
    b_.AddFile(dir, "L" + std::to_string(++links_) + ".;1", "")
        .WithSystemUse(susp::NM(0, name) + kLinkMode + sl);
  }
  // The same with a target written as a path, in one SL entry.
  void AddLinkTo(Dir dir, const std::string& name, const std::string& target) {
    AddLink(dir, name, susp::SL(0, Components(target)));
  }
  // Links prefix0 -> prefix1 -> ... -> prefix<count-1> -> target in the root.
  void AddChain(const std::string& prefix, int count, const std::string& target) {
    for (int i = 0; i < count; ++i) {
      const std::string next = i + 1 < count ? prefix + std::to_string(i + 1) : target;
      AddLinkTo(b_.Root(), prefix + std::to_string(i), next);
    }
  }

  // A link named name in the root whose target, written as a path, is too long for one system
  // use area: its SL entries go in continuation areas of the spare sectors from `sector` on, eight
  // entries to a sector, which Lay() writes into the built image.
  void AddLongLinkTo(const std::string& name, const std::string& target, dword sector) {
    const std::vector<Component> components = Components(target);
    std::vector<std::string> entries;
    for (size_t first = 0; first < components.size(); first += 60) {
      const size_t end = std::min(components.size(), first + 60);
      const std::vector<Component> part(components.begin() + long(first),
                                        components.begin() + long(end));
      entries.push_back(susp::SL(end < components.size() ? susp::kLinkContinue : 0, part));
    }
    std::vector<std::string> areas;
    for (size_t first = 0; first < entries.size(); first += 8) {
      std::string area;
      for (size_t i = first; i < first + 8 && i < entries.size(); ++i) area += entries[i];
      areas.push_back(area);
    }
    // Each area but the last ends in the continuation to the next.
    for (size_t k = areas.size() - 1; k > 0; --k) {
      areas[k - 1] += susp::CE(sector + dword(k), 0, dword(areas[k].size()));
    }
    b_.AddFile(b_.Root(), "L" + std::to_string(++links_) + ".;1", "")
        .WithSystemUse(susp::NM(0, name) + kLinkMode + susp::CE(sector, 0, dword(areas[0].size())));
    for (size_t k = 0; k < areas.size(); ++k) {
      spare_.push_back({(sector - kSpareSector + dword(k)) * kSectorSize, areas[k]});
    }
  }
  // The image, with the continuation areas of the long links in place.
  Image Lay() {
    Image image = b_.Build();
    for (const auto& area : spare_) {
      EXPECT_LE(area.second.size(), kSectorSize);
      PokeSpare(&image, area.first, area.second);
    }
    return image;
  }

  ImageBuilder b_;
  Dir docs_ = b_.Root();
  Dir sub_ = b_.Root();
  int links_ = 0;
  std::vector<std::pair<dword, std::string>> spare_;  // offset from the spare sector, bytes
};

// `count` pieces "./", then `rest`.
std::string Dots(int count, const std::string& rest) {
  std::string path;
  for (int i = 0; i < count; ++i) path += "./";
  return path + rest;
}

TEST_F(RockRidgeLinkTest, LinksAreFollowedInsideTheImage) {
  AddLinkTo(b_.Root(), "rel", "docs/real.txt");
  AddLinkTo(b_.Root(), "abs", "/docs/real.txt");
  AddLinkTo(b_.Root(), "dotted", "./docs/./real.txt");
  AddLinkTo(b_.Root(), "todir", "docs");
  AddLinkTo(b_.Root(), "toabsdir", "/docs/sub");
  AddLinkTo(sub_, "up", "../real.txt");
  AddLinkTo(sub_, "uproot", "../../docs/sub/deep.txt");
  AddLinkTo(sub_, "slashes", "/docs//sub/deep.txt");
  // Over two entries, and one component continued by the next.
  AddLink(b_.Root(), "split",
          susp::SL(susp::kLinkContinue, {{0, "docs"}}) + susp::SL(0, {{0, "real.txt"}}));
  AddLink(docs_, "joined", susp::SL(0, {{susp::kComponentContinue, "real."}, {0, "txt"}}));
  AddChain("c", 3, "docs/real.txt");
  // ".." at the root stays at the root, however often it is said.
  AddLinkTo(b_.Root(), "escape", "../../../docs/real.txt");
  AddLinkTo(sub_, "escapeabs", "/../../docs/sub/deep.txt");
  ASSERT_TRUE(Mount(b_.Build(), ISO9660_NAMES_ROCK_RIDGE));

  struct Case {
    const char* path;
    const char* bytes;
  } cases[] = {
      {"rel", "real bytes"},
      {"abs", "real bytes"},
      {"dotted", "real bytes"},
      {"todir/real.txt", "real bytes"},
      {"todir/sub/deep.txt", "deep"},
      {"toabsdir/deep.txt", "deep"},
      {"toabsdir/../real.txt", "real bytes"},
      {"docs/sub/up", "real bytes"},
      {"docs/sub/uproot", "deep"},
      {"docs/sub/slashes", "deep"},
      {"todir/sub/up", "real bytes"},
      {"split", "real bytes"},
      {"docs/joined", "real bytes"},
      {"c0", "real bytes"},
      {"escape", "real bytes"},
      {"docs/sub/escapeabs", "deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileRead read = Read(c.path);
    EXPECT_TRUE(read.found);
    EXPECT_TRUE(read.whole);
    EXPECT_EQ(c.bytes, read.bytes);
  }
  // A link to a directory lists it, and names no file.
  EXPECT_EQ((Strings{"real.txt", "sub", "joined"}), Names("todir"));
  EXPECT_EQ((Strings{"deep.txt", "up", "uproot", "slashes", "escapeabs"}), Names("toabsdir"));
  EXPECT_FALSE(Read("todir").found);
  // A link to a file lists nothing.
  EXPECT_TRUE(List("rel").empty());
  EXPECT_FALSE(Read("rel/x").found);
}

TEST_F(RockRidgeLinkTest, ListingShowsTheLinksAndTheirTargetsAsRecorded) {
  AddLinkTo(b_.Root(), "rel", "docs/real.txt");
  AddLinkTo(b_.Root(), "abs", "/docs/real.txt");
  AddLinkTo(b_.Root(), "up", "../x");
  AddLink(b_.Root(), "split",
          susp::SL(susp::kLinkContinue, {{0, "docs"}}) + susp::SL(0, {{0, "real.txt"}}));
  AddLink(docs_, "joined", susp::SL(0, {{susp::kComponentContinue, "real."}, {0, "txt"}}));
  // A component that asks to be continued by none that comes is no target at all.
  AddLink(b_.Root(), "cut", susp::SL(0, {{susp::kComponentContinue, "docs"}}));
  ASSERT_TRUE(Mount(b_.Build(), ISO9660_NAMES_ROCK_RIDGE));

  struct Case {
    const char* directory;
    const char* name;
    bool isLink;
    const char* target;
  } cases[] = {
      {".", "rel", true, "docs/real.txt"},
      {".", "abs", true, "/docs/real.txt"},
      {".", "up", true, "../x"},
      {".", "split", true, "docs/real.txt"},
      {"docs", "joined", true, "real.txt"},
      {".", "cut", false, ""},
      {"docs", "real.txt", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryEntry* entry = Entry(c.directory, c.name, false);
    ASSERT_NE(nullptr, entry);
    const EntryAttributes* attributes = iso_->GetAttributes(entry);
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(c.isLink, attributes->isLink);
    if (!c.isLink) continue;
    const char* target = attributes->linkTarget;
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(c.target, std::string(target, size_t(attributes->linkTarget.getLength())));
  }
}

TEST_F(RockRidgeLinkTest, LinksThatLeadNowhereNameNothing) {
  AddChain("loop", 2, "loop0");
  AddLinkTo(b_.Root(), "self", "self");
  AddLinkTo(b_.Root(), "dotself", "./dotself");
  AddLinkTo(b_.Root(), "dangling", "docs/none.txt");
  AddLinkTo(b_.Root(), "danglingdir", "nowhere/real.txt");
  AddLinkTo(b_.Root(), "throughfile", "docs/real.txt/x");
  AddLinkTo(b_.Root(), "tochain", "loop1");
  // Forty links followed in a row are allowed; the forty-first is taken for a loop.
  AddChain("forty", 40, "docs/real.txt");
  AddChain("fortyone", 41, "docs/real.txt");
  AddChain("dirs", 39, "docs/sub");
  AddChain("toomanydirs", 41, "docs/sub");
  ASSERT_TRUE(Mount(b_.Build(), ISO9660_NAMES_ROCK_RIDGE));

  EXPECT_EQ("real bytes", Read("forty0").bytes);
  EXPECT_EQ("real bytes", Read("forty1").bytes);
  EXPECT_EQ("real bytes", Read("fortyone1").bytes);
  EXPECT_EQ("deep", Read("dirs0/deep.txt").bytes);
  EXPECT_EQ(Strings{"deep.txt"}, Names("dirs0"));
  EXPECT_EQ(Strings{"deep.txt"}, Names("toomanydirs1"));
  for (const char* path :
       {"loop0", "loop1", "self", "dotself", "dangling", "danglingdir", "throughfile", "tochain",
        "fortyone0", "toomanydirs0/deep.txt", "loop0/x", "self/real.txt"}) {
    SCOPED_TRACE(path);
    const FileRead read = Read(path);
    EXPECT_FALSE(read.found);
    EXPECT_FALSE(read.failed);
    bool failed = true;
    EXPECT_TRUE(List(path, &failed).empty());
    EXPECT_FALSE(failed);
  }
  EXPECT_EQ(ISO9660_ERROR_NONE, iso_->GetLastError());
}

TEST_F(RockRidgeLinkTest, TargetsLongerThanTheLimitAreRefused) {
  // Targets of 240-byte components, one SL entry each and eight entries to a continuation area
  // of their own sector: sixteen make 3,855 bytes, seventeen 4,096, one more than a target holds.
  for (int count : {16, 17}) {
    SCOPED_TRACE(count);
    std::vector<std::string> entries;
    std::string target;
    for (int i = 0; i < count; ++i) {
      const std::string text(240, char('a' + i));
      entries.push_back(susp::SL(i + 1 < count ? susp::kLinkContinue : 0, {{0, text}}));
      target += (i == 0 ? "" : "/") + text;
    }
    std::vector<std::string> areas;
    for (size_t first = 0; first < entries.size(); first += 8) {
      std::string area;
      for (size_t i = first; i < first + 8 && i < entries.size(); ++i) area += entries[i];
      areas.push_back(area);
    }
    // Each area but the last ends in the continuation to the next, so they are made from the end.
    for (size_t k = areas.size() - 1; k > 0; --k) {
      areas[k - 1] += susp::CE(kSpareSector + dword(k), 0, dword(areas[k].size()));
    }
    ImageBuilder b;
    MarkRockRidge(&b);
    b.AddFile(b.Root(), "LONG.;1", "")
        .WithSystemUse(susp::NM(0, "long") + kLinkMode +
                       susp::CE(kSpareSector, 0, dword(areas[0].size())));
    Image image = b.Build();
    for (size_t k = 0; k < areas.size(); ++k) {
      ASSERT_LE(areas[k].size(), kSectorSize);
      PokeSpare(&image, dword(k) * kSectorSize, areas[k]);
    }
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_ROCK_RIDGE));
    DirectoryEntry* entry = Entry(".", "long", false);
    ASSERT_NE(nullptr, entry);
    const EntryAttributes* attributes = iso_->GetAttributes(entry);
    ASSERT_NE(nullptr, attributes);
    EXPECT_EQ(count == 16, attributes->isLink);
    if (count == 16) {
      ASSERT_EQ(int(target.size()), attributes->linkTarget.getLength());
      EXPECT_EQ(target, std::string(static_cast<const char*>(attributes->linkTarget)));
      // It leads nowhere.
      EXPECT_FALSE(Read("long").found);
    } else {
      // Not a link: the file it is recorded as.
      const FileRead read = Read("long");
      EXPECT_TRUE(read.found);
      EXPECT_EQ(0u, read.size);
    }
  }
}

TEST_F(RockRidgeLinkTest, PiecesAddedByLinksAreBoundedInAll) {
  // Three links in a row whose targets add 1,365, 1,365 and 1,366 pieces: 4,096 in all, as many
  // as one path may take through links; one piece more, and the path names nothing, though it
  // follows no more links than the first.
  AddLongLinkTo("a0", Dots(1364, "a1"), kSpareSector);
  AddLongLinkTo("a1", Dots(1364, "a2"), kSpareSector + 4);
  AddLongLinkTo("a2", Dots(1364, "docs/real.txt"), kSpareSector + 8);
  AddLongLinkTo("b0", Dots(1364, "b1"), kSpareSector + 12);
  AddLongLinkTo("b1", Dots(1364, "b2"), kSpareSector + 16);
  AddLongLinkTo("b2", Dots(1365, "docs/real.txt"), kSpareSector + 20);
  // A directory reached the same way, and a path that goes on below the one that is too long.
  AddLongLinkTo("d0", Dots(1364, "d1"), kSpareSector + 24);
  AddLongLinkTo("d1", Dots(1364, "d2"), kSpareSector + 28);
  AddLongLinkTo("d2", Dots(1365, "docs"), kSpareSector + 32);
  AddLongLinkTo("e0", Dots(1364, "e1"), kSpareSector + 36);
  AddLongLinkTo("e1", Dots(1364, "e2"), kSpareSector + 40);
  AddLongLinkTo("e2", Dots(1366, "docs"), kSpareSector + 44);
  ASSERT_TRUE(Mount(Lay(), ISO9660_NAMES_ROCK_RIDGE));
  // Each link alone is far below the bound.
  EXPECT_EQ("real bytes", Read("a2").bytes);
  EXPECT_EQ("real bytes", Read("b2").bytes);
  EXPECT_EQ("real bytes", Read("a0").bytes);
  EXPECT_EQ("real bytes", Read("d0/real.txt").bytes);
  EXPECT_EQ((Strings{"real.txt", "sub"}), Names("d0"));
  for (const char* path : {"b0", "e0/real.txt", "e0/sub/deep.txt"}) {
    SCOPED_TRACE(path);
    const FileRead read = Read(path);
    EXPECT_FALSE(read.found);
    EXPECT_FALSE(read.failed);
  }
  bool failed = true;
  EXPECT_TRUE(List("e0", &failed).empty());
  EXPECT_FALSE(failed);
  EXPECT_EQ(ISO9660_ERROR_NONE, iso_->GetLastError());
}

}  // namespace
