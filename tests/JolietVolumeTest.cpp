// The Joliet names at the volume: a Joliet tree from ImageBuilder, read through the public
// operations in the Joliet mode. Identifiers of every kind turned into UTF-8 (surrogate pairs
// joined, unpaired surrogates and an odd byte count shown as U+FFFD, the version suffix cut and
// a final dot kept), the longest identifiers without overflow, and paths through Joliet directories.
// The conversion on its own is Utf16Test's.
#include <functional>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"

namespace {

typedef ImageBuilder::Dir Dir;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

class JolietVolumeTest : public NamedVolume {};

TEST_F(JolietVolumeTest, IdentifiersBecomeUtf8Names) {
  // The longest identifiers a record holds: 220 bytes (and its fill byte), or 221.
  const std::string cjk110 = [] {
    std::string s;
    for (int i = 0; i < 110; ++i) s += "\xE8\xAA\x9E";  // U+8A9E
    return s;
  }();
  const std::string long103(103, 'L');
  struct Case {
    const char* what;
    std::string identifier;  // as recorded
    std::string name;        // as listed
  } cases[] = {
      {"version cut", Ucs2("readme.txt;1"), "readme.txt"},
      {"no version", Ucs2("plain"), "plain"},
      {"final dot kept", Ucs2("trailing.;1"), "trailing."},
      {"final dot without a version", Ucs2("trailing."), "trailing."},
      {"inner and final dots kept", Ucs2("a.b.;1"), "a.b."},
      {"two final dots kept", Ucs2("two..;1"), "two.."},
      {"case and spaces kept", Ucs2("Mixed Case Name.TXT;1"), "Mixed Case Name.TXT"},
      {"accents", Ucs2("caf\xC3\xA9 cr\xC3\xA8me;1"), "caf\xC3\xA9 cr\xC3\xA8me"},
      {"CJK", Ucs2("\xE6\x97\xA5\xE6\x9C\xAC.txt;1"), "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"a surrogate pair", Ucs2("\xF0\x9F\x98\x80.txt;1"), "\xF0\x9F\x98\x80.txt"},
      {"an unpaired high surrogate", std::string("\xD8\x3D", 2) + Ucs2("x;1"), kReplacement + "x"},
      {"an unpaired low surrogate", std::string("\xDE\x00", 2) + Ucs2("y;1"), kReplacement + "y"},
      {"a high surrogate at the end", Ucs2("z") + std::string("\xD8\x3D", 2), "z" + kReplacement},
      {"two high surrogates", std::string("\xD8\x3D\xD8\x3D", 4) + Ucs2("w"),
       kReplacement + kReplacement + "w"},
      {"an odd byte count", Ucs2("odd") + "A", "odd" + kReplacement},
      {"103 characters", Ucs2(long103 + ";1"), long103},
      {"110 CJK characters", Ucs2(cjk110), cjk110},
      {"110 CJK characters and an odd byte", Ucs2(cjk110) + "A", cjk110 + kReplacement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    b.AddFile(b.Root(), "FILE.;1", "primary");
    b.AddFile(b.JolietRoot(), c.identifier, "joliet bytes");
    ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_JOLIET));
    EXPECT_EQ(ISO9660_NAMES_JOLIET, iso_->GetNameSource());
    bool failed = true;
    EXPECT_EQ(Strings{c.name}, Names(".", &failed));
    EXPECT_FALSE(failed);
    const FileRead read = Read(c.name);
    EXPECT_TRUE(read.whole);
    EXPECT_EQ("joliet bytes", read.bytes);
  }
}

TEST_F(JolietVolumeTest, PathsWalkTheJolietTreeOnly) {
  ImageBuilder b;
  Dir docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "README.TXT;1", "primary readme");
  Dir jdocs = b.AddDirectory(b.JolietRoot(), Ucs2("My Documents"));
  Dir jdeep = b.AddDirectory(jdocs, Ucs2("\xC3\x9C"
                                         "ber"));
  b.AddFile(jdocs, Ucs2("Read Me.txt;1"), "joliet readme");
  b.AddFile(jdeep, Ucs2("\xF0\x9F\x98\x80;1"), "smile");
  ASSERT_TRUE(Mount(b.Build(), ISO9660_NAMES_JOLIET));

  EXPECT_EQ(Strings{"My Documents"}, Names("."));
  EXPECT_EQ((Strings{"\xC3\x9C"
                     "ber",
                     "Read Me.txt"}),
            Names("My Documents"));
  EXPECT_EQ("joliet readme", Read("My Documents/Read Me.txt").bytes);
  EXPECT_EQ("smile", Read("My Documents/\xC3\x9C"
                          "ber/\xF0\x9F\x98\x80")
                         .bytes);
  EXPECT_EQ("smile", Read("./My Documents/../My Documents/\xC3\x9C"
                          "ber/./\xF0\x9F\x98\x80")
                         .bytes);
  // Joliet entries carry no Rock Ridge attributes.
  const EntryAttributes* attributes = iso_->GetAttributes(Entry(".", "My Documents", true));
  ASSERT_NE(nullptr, attributes);
  EXPECT_FALSE(attributes->hasMode);
  EXPECT_FALSE(attributes->isLink);
  // Names match exactly: no case folding, no version suffix, and nothing of the primary tree.
  for (const char* path : {"DOCS", "DOCS/README.TXT", "my documents", "My Documents/read me.txt",
                           "My Documents/Read Me.txt;1",
                           "My Documents/U\xCC\x88"
                           "ber"}) {
    SCOPED_TRACE(path);
    bool failed = true;
    EXPECT_TRUE(List(path, &failed).empty());
    EXPECT_FALSE(failed);
    EXPECT_FALSE(Read(path).found);
  }
}

TEST_F(JolietVolumeTest, UnreadableJolietDirectoryFailsItsListing) {
  ImageBuilder b;
  Dir jdocs = b.AddDirectory(b.JolietRoot(), Ucs2("docs"));
  b.AddFile(jdocs, Ucs2("a.txt;1"), "a");
  const Image image = b.Build();
  ASSERT_TRUE(Mount(image, ISO9660_NAMES_JOLIET));
  device_->failReadAt(image.DirectorySector(jdocs));
  bool failed = false;
  EXPECT_TRUE(List("docs", &failed).empty());
  EXPECT_TRUE(failed);
  EXPECT_EQ(ISO9660_ERROR_READ, iso_->GetLastError());
  const FileRead read = Read("docs/a.txt");
  EXPECT_FALSE(read.found);
  EXPECT_TRUE(read.failed);
  device_->clearFailures();
  EXPECT_EQ(Strings{"a.txt"}, Names("docs", &failed));
  EXPECT_FALSE(failed);
  EXPECT_EQ("a", Read("docs/a.txt").bytes);
}

TEST_F(JolietVolumeTest, DamagedJolietRootRecordsServeWhatTheyCan) {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.;1", "primary");
  b.AddFile(b.JolietRoot(), Ucs2("joliet.txt;1"), "joliet");
  const Image built = b.Build();
  const uint64_t root = built.JolietDescriptorOffset() + 156;
  const dword primaryRoot = built.DirectorySector(b.Root());
  struct Case {
    const char* what;
    std::function<void(Image*)> damage;
    bool ok;
    int error;
    Strings names;
  } cases[] = {
      {"as built", [](Image*) {}, true, ISO9660_ERROR_NONE, {"joliet.txt"}},
      {"a size of 0", [&](Image* i) { i->SetRecordSize(root, 0); }, true, ISO9660_ERROR_NONE, {}},
      {"an extent past the image",
       [&](Image* i) { i->SetRecordExtent(root, 0x00FFFFF0u); },
       false,
       ISO9660_ERROR_READ,
       {}},
      // The primary records read as Joliet ones: "A.;1" is two characters of UTF-16.
      {"the primary root's extent",
       [&](Image* i) { i->SetRecordExtent(root, primaryRoot); },
       true,
       ISO9660_ERROR_NONE,
       {"\xE4\x84\xAE\xE3\xAC\xB1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image = built;
    c.damage(&image);
    EXPECT_EQ(c.ok, Mount(image, ISO9660_NAMES_JOLIET));
    EXPECT_EQ(c.error, iso_->GetLastError());
    if (c.ok) {
      bool failed = true;
      EXPECT_EQ(c.names, Names(".", &failed));
      EXPECT_FALSE(failed);
    }
    // The primary names are served whatever the Joliet root says.
    ASSERT_TRUE(Mount(image, ISO9660_NAMES_PRIMARY));
    EXPECT_EQ("primary", Read("A").bytes);
  }
}

}  // namespace
