// The choice of name source at Initialize: which names each choice gives on images that carry
// Rock Ridge, Joliet, both or neither (and on images that only look as if they did), the errors
// for a choice the image cannot serve, a device failure while looking, and the primary mode left
// exactly as it is without the choice.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/NamedVolume.h"
#include "support/SuspEntries.h"

namespace {

typedef ImageBuilder::Dir Dir;

// The one file of every image, as each source names it.
const char kPrimaryName[] = "PRIMARY.TXT";
const char kRockRidgeName[] = "rock.txt";
const char kJolietName[] = "joliet.txt";

class NameSourceTest : public NamedVolume {};

// Crosses each kind of image with the four choices. The one file has a different name in each
// source, so the name listed shows which source was really used.
TEST_F(NameSourceTest, EachChoiceGivesItsNamesOrFails) {
  struct Kind {
    const char* what;
    std::string rootArea;                 // the system use of the root's "." record
    std::vector<Descriptor> descriptors;  // with a Joliet tree; empty: none
    bool rockRidge;                       // what the image truly carries
    bool joliet;
    // The default lets a row stop after joliet; the two rows with a continuation area fill it in.
    std::string continuation = "";  // at the start of the spare sector
  };
  const std::string rr = susp::SP() + susp::RockRidgeER();
  const std::vector<Descriptor> withJoliet = {Descriptor::Primary(), Descriptor::Joliet(),
                                              Descriptor::Terminator()};
  // The rows that are false in both columns are near misses: entries or descriptors that resemble
  // an extension but must not be taken for one. For example, a Joliet descriptor placed after the
  // terminator does not count, and neither do Rock Ridge entries whose indicator is absent,
  // damaged or not first.
  const Kind kinds[] = {
      {"primary names only", "", {}, false, false},
      {"Rock Ridge", rr, {}, true, false},
      {"Joliet", "", withJoliet, false, true},
      {"Rock Ridge and Joliet", rr, withJoliet, true, true},
      {"Rock Ridge by its entries alone", susp::SP() + susp::PX(040755), {}, true, false},
      {"Rock Ridge by the old summary", susp::SP() + susp::RR(0x89), {}, true, false},
      {"the identifier in a continuation area",
       susp::SP() + susp::CE(kSpareSector, 0, 200),
       {},
       true,
       false,
       susp::RockRidgeER()},
      {"a continuation area of other entries",
       susp::SP() + susp::CE(kSpareSector, 0, 200),
       {},
       false,
       false,
       susp::ER("OTHER_EXT")},
      {"Joliet level 1",
       "",
       {Descriptor::Primary(), Descriptor::Joliet(1), Descriptor::Terminator()},
       false,
       true},
      {"the indicator and nothing of Rock Ridge",
       susp::SP() + susp::ER("OTHER_EXT"),
       {},
       false,
       false},
      {"Rock Ridge without the indicator",
       susp::RockRidgeER() + susp::PX(040755),
       {},
       false,
       false},
      {"the indicator after other entries", susp::PX(040755) + susp::SP(), {}, false, false},
      {"the indicator with wrong check bytes",
       susp::Entry("SP", std::string("\xBE\xEE\x00", 3)) + susp::RockRidgeER(),
       {},
       false,
       false},
      {"a supplementary descriptor without escapes",
       "",
       {Descriptor::Primary(), Descriptor::Supplementary(), Descriptor::Terminator()},
       false,
       false},
      {"Joliet after the terminator",
       "",
       {Descriptor::Primary(), Descriptor::Terminator(), Descriptor::Joliet()},
       false,
       false},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    ImageBuilder b;
    if (!kind.rootArea.empty()) b.Root().WithSelfSystemUse(kind.rootArea);
    // The file carries a Rock Ridge name in every image, even in those that count as having none.
    // The answer therefore has to come from the root's "." record, and a name found on a file must
    // not turn Rock Ridge on.
    b.AddFile(b.Root(), std::string(kPrimaryName) + ";1", "bytes")
        .WithSystemUse(susp::NM(0, kRockRidgeName));
    // The Joliet tree is there for each row that lists descriptors, also for those where joliet is
    // false. In those rows only the descriptors, their kind and their order, can make the choice
    // fail.
    if (!kind.descriptors.empty()) {
      b.AddFile(b.JolietRoot(), Ucs2(std::string(kJolietName) + ";1"), "bytes");
      b.SetDescriptors(kind.descriptors);
    }
    Image image = b.Build();
    // The continuation area is written into the spare sector of the finished image, where the CE
    // entry of the root record points.
    if (!kind.continuation.empty()) PokeSpare(&image, 0, kind.continuation);
    // The row for each choice follows from the two flags. With both set, automatic gives Rock
    // Ridge; with only joliet set, it gives Joliet; with neither, it gives the primary names and
    // still succeeds. In a row with ok false, chosen is not looked at.
    struct Choice {
      ISO9660NameSource source;
      bool ok;
      ISO9660NameSource chosen;
      int error;
    } choices[] = {
        {ISO9660_NAMES_PRIMARY, true, ISO9660_NAMES_PRIMARY, ISO9660_ERROR_NONE},
        {ISO9660_NAMES_JOLIET, kind.joliet, ISO9660_NAMES_JOLIET,
         kind.joliet ? ISO9660_ERROR_NONE : ISO9660_ERROR_NO_JOLIET},
        {ISO9660_NAMES_ROCK_RIDGE, kind.rockRidge, ISO9660_NAMES_ROCK_RIDGE,
         kind.rockRidge ? ISO9660_ERROR_NONE : ISO9660_ERROR_NO_ROCK_RIDGE},
        {ISO9660_NAMES_AUTO, true,
         kind.rockRidge ? ISO9660_NAMES_ROCK_RIDGE
                        : (kind.joliet ? ISO9660_NAMES_JOLIET : ISO9660_NAMES_PRIMARY),
         ISO9660_ERROR_NONE},
    };
    for (const Choice& c : choices) {
      SCOPED_TRACE("asked for " + std::to_string(c.source));
      EXPECT_EQ(c.ok, Mount(image, c.source));
      // Checked for the mounts that succeed as well, which must leave ISO9660_ERROR_NONE.
      EXPECT_EQ(c.error, iso_->GetLastError());
      if (!c.ok) continue;
      EXPECT_EQ(c.chosen, iso_->GetNameSource());
      const char* name = c.chosen == ISO9660_NAMES_PRIMARY
                             ? kPrimaryName
                             : (c.chosen == ISO9660_NAMES_JOLIET ? kJolietName : kRockRidgeName);
      // Compares the whole listing, so an additional entry fails as surely as a wrong name.
      EXPECT_EQ(Strings{name}, Names("."));
      EXPECT_EQ("bytes", Read(name).bytes);
    }
  }
}

// A root that cannot be read must be reported as a read error, not as an image without Rock Ridge.
// The automatic choice fails too: it may not fall back to the Joliet tree, though this image has
// one. The primary and Joliet choices succeed because they come up without needing that sector.
TEST_F(NameSourceTest, UnreadableRootFailsTheChoicesThatLookInIt) {
  ImageBuilder b;
  MarkRockRidge(&b);
  b.AddFile(b.Root(), "PRIMARY.TXT;1", "bytes").WithSystemUse(susp::NM(0, kRockRidgeName));
  b.AddFile(b.JolietRoot(), Ucs2("joliet.txt;1"), "bytes");
  const Image image = b.Build();
  struct Case {
    ISO9660NameSource source;
    bool ok;
    int error;
  } cases[] = {
      {ISO9660_NAMES_PRIMARY, true, ISO9660_ERROR_NONE},
      {ISO9660_NAMES_JOLIET, true, ISO9660_ERROR_NONE},
      {ISO9660_NAMES_ROCK_RIDGE, false, ISO9660_ERROR_READ},
      {ISO9660_NAMES_AUTO, false, ISO9660_ERROR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MemoryDevice device(image);
    // Set before Initialize, since the failure has to strike while the volume is coming up. Only
    // the primary tree's root sector is hit; the Joliet tree has a root of its own.
    device.failReadAt(image.DirectorySector(b.Root()));
    ISO9660 iso(&device, TarnAPI::CString("/cdrom"));
    EXPECT_EQ(c.ok, iso.Initialize(c.source));
    EXPECT_EQ(c.error, iso.GetLastError());
  }
}

// Every entry below path, depth first, as "path name dir size date" lines, and every file's bytes.
void Walk(const std::function<std::vector<DirectoryEntry*>(std::string)>& list,
          const std::function<std::string(std::string)>& read, const std::string& path,
          std::vector<std::string>* lines) {
  // The loop keeps its pointers while the recursive call lists subdirectories, so the entries from
  // list must stay alive through those later listings.
  for (DirectoryEntry* e : list(path)) {
    const std::string name = NameOf(e);
    // These two lead back to the directory itself and its parent; entering them would recurse
    // without end.
    if (name == "." || name == "..") continue;
    // Paths stay relative to the top without a leading "./": "DOCS" below ".", then
    // "DOCS/README.TXT".
    const std::string child = path == "." ? name : path + "/" + name;
    char date[64];
    snprintf(date, sizeof date, "%d-%d-%d %d:%d:%d", e->year, e->month, e->day, e->hour, e->min,
             e->sec);
    lines->push_back(child + " " + (e->isDirectory ? "dir " : "file ") + std::to_string(e->size) +
                     " " + date);
    if (e->isDirectory) {
      Walk(list, read, child, lines);
    } else {
      // The contents go in beside the size and date, so two volumes that agree on the entries but
      // read different bytes still compare unequal.
      lines->push_back(read(child));
    }
  }
}

class PrimaryModeTest : public NamedVolume {
 protected:
  // Everything the volume shows, mounted with `source` or, without it, by Initialize().
  std::vector<std::string> Everything(const Image& image, const ISO9660NameSource* source) {
    // The old volume holds a pointer to the old device, so it goes first. The new device also
    // starts a fresh record of reads, which the test compares.
    iso_.reset();
    device_.reset(new MemoryDevice(image));
    iso_.reset(new ISO9660(device_.get(), TarnAPI::CString("/cdrom")));
    EXPECT_TRUE(source == nullptr ? iso_->Initialize() : iso_->Initialize(*source));
    EXPECT_EQ(ISO9660_NAMES_PRIMARY, iso_->GetNameSource());
    std::vector<std::string> lines;
    Walk([this](const std::string& p) { return List(p); },
         [this](const std::string& p) { return Read(p).bytes; }, ".", &lines);
    // Primary mode offers no extended attributes, even on an image that records Rock Ridge areas.
    for (DirectoryEntry* e : List(".")) EXPECT_EQ(nullptr, iso_->GetAttributes(e));
    return lines;
  }
};

// The plain image mounted without a choice sets the standard. The plain image with the primary
// choice, and the rich image with and without it, must show the same names, sizes, dates and
// bytes.
TEST_F(PrimaryModeTest, PrimaryNamesAreWhatTheyAreWithoutTheChoice) {
  // One tree, recorded plainly and with Rock Ridge areas and a Joliet tree besides.
  auto build = [](bool extensions) {
    ImageBuilder b;
    // Gives an empty area for the plain image, so both images come from the same calls and differ
    // only in the extensions.
    auto su = [extensions](const std::string& area) { return extensions ? area : std::string(); };
    if (extensions) MarkRockRidge(&b);
    Dir docs = b.AddDirectory(b.Root(), "DOCS").WithSystemUse(su(susp::NM(0, "Docs")));
    b.AddFile(docs, "README.TXT;1", "readme").WithSystemUse(su(susp::NM(0, "readme")));
    b.AddFile(docs, "LINK.;1", "")
        .WithSystemUse(su(susp::NM(0, "link") + susp::SL(0, {{0, "readme"}})));
    // This file and the directory after it differ only by the trailing dot. Together with the two
    // versions of V and the associated file below, they are the cases where a changed lookup would
    // most readily pick another record.
    b.AddFile(b.Root(), "12345678.;1", "file").WithSystemUse(su(susp::NM(0, "x")));
    b.AddDirectory(b.Root(), "12345678");
    b.AddFile(b.Root(), "V.;2", "two");
    b.AddFile(b.Root(), "V.;1", "one");
    b.AddFile(b.Root(), "FORK.;1", "fork").WithFlags(kFlagAssociatedFile);
    if (extensions) b.AddFile(b.JolietRoot(), Ucs2("joliet;1"), "joliet");
    return b.Build();
  };
  const Image plain = build(false);
  const Image rich = build(true);
  const ISO9660NameSource primary = ISO9660_NAMES_PRIMARY;
  const std::vector<std::string> expected = Everything(plain, nullptr);
  // Without this, volumes that all showed nothing would pass as equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, Everything(plain, &primary));
  EXPECT_EQ(expected, Everything(rich, nullptr));
  // Copied now, because the next call to Everything replaces device_. Equal lists mean that asking
  // for the primary names costs no extra read and changes neither the order nor the place of the
  // reads.
  const std::vector<MemoryDevice::ReadCall> reads = device_->reads();
  EXPECT_EQ(expected, Everything(rich, &primary));
  EXPECT_EQ(reads, device_->reads());
}

}  // namespace
