// Tests of the volume object: the scan of the volume-descriptor set that Initialize() starts with,
// the error codes it leaves, the raw block read, and that construction and destruction leave the
// device alone. Every image comes from ImageBuilder and is served by MemoryDevice, whose log of
// reads shows which sectors the scan looked at and where it stopped.
#include <climits>
#include <string>
#include <vector>

#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/Inspector.h"
#include "support/MemoryDevice.h"

namespace {

using TarnAPI::CString;

// Offsets inside a primary descriptor, and inside the root record it holds.
const size_t kPathTableSize = 132;
const size_t kTypeLPathTable = 140;
const size_t kRootRecord = 156;
const size_t kRootRecordDate = kRootRecord + 18;

// The sectors of the reads in the log, in call order.
std::vector<dword> Sectors(const MemoryDevice& device) {
  std::vector<dword> sectors;
  for (const MemoryDevice::ReadCall& call : device.reads()) sectors.push_back(call.lba);
  return sectors;
}

// Sectors first, first + 1, ..., last.
std::vector<dword> Span(dword first, dword last) {
  std::vector<dword> sectors;
  for (dword s = first; s <= last; ++s) sectors.push_back(s);
  return sectors;
}

class VolumeTest : public testing::Test {
 protected:
  VolumeTest() { builder_.AddDirectory(builder_.Root(), "DOCS"); }

  // The small tree of every test (the root holding DOCS) under the given descriptor set.
  Image Build(std::vector<Descriptor> descriptors, dword minimumSectors = 0) {
    builder_.SetDescriptors(std::move(descriptors));
    builder_.SetMinimumSectors(minimumSectors);
    return builder_.Build();
  }

  // The names of the root's children, or "no tree".
  static std::string Children(ISO9660* iso) {
    DirectoryEntry* root = ISO9660Inspector(iso).Root();
    if (root == nullptr) return "no tree";
    std::string names;
    for (int i = 0; i < root->children.size(); ++i) {
      const char* name = root->children[i]->name;
      names += std::string(name != nullptr ? name : "(null)") + ";";
    }
    return names;
  }

  ImageBuilder builder_;
};

// A primary descriptor that a reader must not take: an empty path table would give code 3.
Descriptor Poisoned(Descriptor d) { return d.PokeBoth32(kPathTableSize, 0); }

TEST_F(VolumeTest, DescriptorScanSucceedsExactlyWithPrimaryBeforeTerminator) {
  struct Case {
    const char* name;
    std::vector<Descriptor> descriptors;
    dword minimumSectors;
    bool ok;
    int code;
    std::vector<dword> scanned;  // the sectors the scan reads, in order
  };
  const Case cases[] = {
      {"primary 16, terminator 17",
       {Descriptor::Primary(), Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17}},
      {"terminator 16 and nothing before it",
       {Descriptor::Terminator()},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       {16}},
      {"primary but no terminator up to 99",
       {Descriptor::Primary()},
       100,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       Span(16, 99)},
      {"terminator at 100 lies past the set",
       {Descriptor::Primary(), Descriptor::Terminator().At(100)},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       Span(16, 99)},
      {"terminator in 99 after a primary",
       {Descriptor::Primary(), Descriptor::Terminator().At(99)},
       0,
       true,
       ISO9660_ERROR_NONE,
       Span(16, 99)},
      {"primary after the terminator is never read",
       {Descriptor::Terminator(), Descriptor::Primary()},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       {16}},
      {"poisoned primary after the terminator is never read",
       {Descriptor::Primary(), Descriptor::Terminator(), Poisoned(Descriptor::Primary())},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17}},
      {"type 1 with identifier CD002 is no primary",
       {Descriptor::Primary().Id("CD002"), Descriptor::Terminator()},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       {16, 17}},
      {"type 1 with identifier CD002 does not replace the primary",
       {Descriptor::Primary(), Poisoned(Descriptor::Primary().Id("CD002")),
        Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17, 18}},
      {"bare type 1 head with identifier CD002",
       {Descriptor::Of(1, "CD002"), Descriptor::Terminator()},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       {16, 17}},
      {"supplementary between primary and terminator",
       {Descriptor::Primary(), Descriptor::Supplementary(), Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17, 18}},
      {"supplementary before the primary",
       {Descriptor::Supplementary(), Descriptor::Primary(), Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17, 18}},
      {"boot record and partition heads are passed over",
       {Descriptor::Of(0), Descriptor::Primary(), Descriptor::Of(3), Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17, 18, 19}},
      {"only supplementary before the terminator",
       {Descriptor::Supplementary(), Descriptor::Terminator()},
       0,
       false,
       ISO9660_ERROR_VOLUME_DESCRIPTOR,
       {16, 17}},
      {"zero sectors between primary and terminator",
       {Descriptor::Primary(), Descriptor::Terminator().At(40)},
       0,
       true,
       ISO9660_ERROR_NONE,
       Span(16, 40)},
      {"primary version byte is not examined",
       {Descriptor::Primary().Poke(6, {9}), Descriptor::Terminator()},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17}},
      {"terminator identifier is not examined",
       {Descriptor::Primary(), Descriptor::Of(255, "XXXXX")},
       0,
       true,
       ISO9660_ERROR_NONE,
       {16, 17}},
      {"empty descriptor set", {}, 100, false, ISO9660_ERROR_VOLUME_DESCRIPTOR, Span(16, 99)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Build(c.descriptors, c.minimumSectors);
    MemoryDevice device(image);
    ISO9660 iso(&device, CString("", -1));
    EXPECT_EQ(c.ok, iso.Initialize());
    EXPECT_EQ(c.code, iso.GetLastError());
    std::vector<dword> expected = c.scanned;
    // A scan that succeeds goes on to read the path table, and nothing else.
    if (c.ok) expected.push_back(image.PathTableLSector());
    EXPECT_EQ(expected, Sectors(device));
    for (size_t i = 0; i < c.scanned.size() && i < device.reads().size(); ++i) {
      EXPECT_EQ(2048, device.reads()[i].size) << "read " << i;
    }
    EXPECT_EQ(c.ok ? "DOCS;" : "no tree", Children(&iso));
  }
}

TEST_F(VolumeTest, LastOfTwoPrimaryDescriptorsGivesPathTableAndRootRecord) {
  // One primary descriptor of each pair is the builder's own; the other points at a path table
  // that holds the root alone (in sector 5 of the system area) and dates its root record 1990.
  // Whichever of them comes second must be the one that shapes the tree.
  const byte alternativeYear = 90;
  Descriptor alternative = Descriptor::Primary()
                               .PokeLE32(kTypeLPathTable, 5)
                               .PokeBoth32(kPathTableSize, 10)
                               .Poke(kRootRecordDate, {alternativeYear, 6, 5, 4, 3, 2, 0});
  struct Case {
    const char* name;
    std::vector<Descriptor> descriptors;
    dword pathTableSector;  // 0: the builder's table
    int year;
    std::string children;
  };
  const Case cases[] = {
      {"alternative first",
       {alternative, Descriptor::Primary(), Descriptor::Terminator()},
       0,
       2000,
       "DOCS;"},
      {"alternative second",
       {Descriptor::Primary(), alternative, Descriptor::Terminator()},
       5,
       1900 + alternativeYear,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Build(c.descriptors);
    image.Poke(5 * 2048,
               ImageBuilder::PathTableRecord(kSelfName, image.DirectorySector(builder_.Root()), 1));
    MemoryDevice device(image);
    ISO9660 iso(&device, CString("", -1));
    ASSERT_TRUE(iso.Initialize());
    const dword tableSector = c.pathTableSector != 0 ? c.pathTableSector : image.PathTableLSector();
    EXPECT_EQ((std::vector<dword>{16, 17, 18, tableSector}), Sectors(device));
    DirectoryEntry* root = ISO9660Inspector(&iso).Root();
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(c.year, root->year);
    EXPECT_EQ(c.children, Children(&iso));
  }
}

TEST_F(VolumeTest, FailedDescriptorReadGivesReadErrorEvenAfterPrimary) {
  struct Case {
    dword failingSector;
    bool primaryFound;
  };
  const Case cases[] = {{16, false}, {17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("failing sector " + std::to_string(c.failingSector));
    MemoryDevice device(Build({Descriptor::Primary(), Descriptor::Terminator()}));
    device.failReadAt(c.failingSector);
    ISO9660 iso(&device, CString("", -1));
    EXPECT_FALSE(iso.Initialize());
    EXPECT_EQ(ISO9660_ERROR_READ, iso.GetLastError());
    EXPECT_EQ(2049, iso.GetLastError());
    EXPECT_EQ(c.primaryFound, ISO9660Inspector(&iso).PrimaryFound());
    EXPECT_EQ(Span(16, c.failingSector), Sectors(device));
    EXPECT_EQ(nullptr, ISO9660Inspector(&iso).Root());
  }
}

TEST_F(VolumeTest, LastErrorIsZeroBeforeAndAfterSuccessfulInitialize) {
  MemoryDevice device(Build({Descriptor::Primary(), Descriptor::Terminator()}));
  ISO9660 iso(&device, CString("", -1));
  EXPECT_EQ(ISO9660_ERROR_NONE, iso.GetLastError());
  EXPECT_TRUE(device.reads().empty()) << "construction reads nothing";
  ASSERT_TRUE(iso.Initialize());
  EXPECT_EQ(ISO9660_ERROR_NONE, iso.GetLastError());
  EXPECT_TRUE(ISO9660Inspector(&iso).PrimaryFound());
}

TEST_F(VolumeTest, ReadOnFailingDeviceReturnsFalseAndKeepsLastError) {
  // The volume before Initialize, after a failed one (code 2) and after a successful one; in
  // every state a failing raw read reports false and leaves the recorded code alone.
  struct Case {
    const char* name;
    std::vector<Descriptor> descriptors;
    bool initialize;
    int code;
  };
  const Case cases[] = {
      {"never initialised", {Descriptor::Primary(), Descriptor::Terminator()}, false, 0},
      {"initialise failed", {Descriptor::Terminator()}, true, ISO9660_ERROR_VOLUME_DESCRIPTOR},
      {"initialised", {Descriptor::Primary(), Descriptor::Terminator()}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Build(c.descriptors);
    MemoryDevice device(image);
    ISO9660 iso(&device, CString("", -1));
    if (c.initialize) iso.Initialize();
    ASSERT_EQ(c.code, iso.GetLastError());
    device.clearLog();
    const dword sector = image.DirectorySector(builder_.Root());
    device.failReadAt(sector);
    std::vector<byte> buffer(4096, 0xAA);
    EXPECT_FALSE(iso.Read(sector, buffer.data(), 4096));
    EXPECT_EQ(c.code, iso.GetLastError());
    EXPECT_EQ((std::vector<MemoryDevice::ReadCall>{{sector, 4096}}), device.reads());
    // A read past the end of the image is a failure of the device too.
    EXPECT_FALSE(iso.Read(image.Sectors(), buffer.data(), 2048));
    EXPECT_EQ(c.code, iso.GetLastError());
  }
}

TEST_F(VolumeTest, ReadPassesRequestToDeviceUnchanged) {
  const Image image = Build({Descriptor::Primary(), Descriptor::Terminator()});
  MemoryDevice device(image);
  ISO9660 iso(&device, CString("", -1));
  const dword sector = image.DirectorySector(builder_.Root());
  std::vector<byte> buffer(3 * 2048, 0xAA);
  ASSERT_TRUE(iso.Read(sector, buffer.data(), 2 * 2048));
  EXPECT_EQ(image.Peek(uint64_t(sector) * 2048, 2 * 2048),
            std::vector<byte>(buffer.begin(), buffer.begin() + 2 * 2048));
  EXPECT_EQ(std::vector<byte>(2048, 0xAA),
            std::vector<byte>(buffer.begin() + 2 * 2048, buffer.end()))
      << "nothing is written past the request";
  EXPECT_EQ((std::vector<MemoryDevice::ReadCall>{{sector, 2 * 2048}}), device.reads());
  EXPECT_EQ(ISO9660_ERROR_NONE, iso.GetLastError());

  // A size the device's int cannot carry is refused before the device sees it.
  device.clearLog();
  EXPECT_FALSE(iso.Read(sector, buffer.data(), dword(INT_MAX) + 1));
  EXPECT_TRUE(device.reads().empty());
  EXPECT_EQ(ISO9660_ERROR_NONE, iso.GetLastError());
}

TEST_F(VolumeTest, DestroyingVolumeReadsNothingFromDevice) {
  struct Case {
    const char* name;
    std::vector<Descriptor> descriptors;
    bool initialize;
    bool tableEmpty;
    bool tableFails;
  };
  const Case cases[] = {
      {"Initialize never called",
       {Descriptor::Primary(), Descriptor::Terminator()},
       false,
       false,
       false},
      {"descriptor scan failed", {Descriptor::Terminator()}, true, false, false},
      {"path table empty", {Descriptor::Primary(), Descriptor::Terminator()}, true, true, false},
      {"path table unreadable",
       {Descriptor::Primary(), Descriptor::Terminator()},
       true,
       false,
       true},
      {"initialised", {Descriptor::Primary(), Descriptor::Terminator()}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = Build(c.descriptors);
    if (c.tableEmpty) image.SetPathTableSizeL(0);
    MemoryDevice device(image);
    if (c.tableFails) device.failReadAt(image.PathTableLSector());
    {
      ISO9660 iso(&device, CString("", -1));
      if (c.initialize) iso.Initialize();
      device.clearLog();
    }
    EXPECT_TRUE(device.reads().empty());
  }
}

}  // namespace
