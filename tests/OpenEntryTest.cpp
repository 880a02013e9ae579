// Tests of ISO9660::OpenEntry, which opens a listed entry without looking up its path: under
// every name source it gives the bytes GetFile gives for the entry's path, files in several
// sections included, and refuses directories.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ISO9660.h"
#include "VirtualCD.h"
#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"

namespace {

// Checks that opening an entry from a listing matches looking the same file up by name. Each test
// writes a real image into a temporary directory, mounts it through a VirtualCD over a FILE*, and
// hands the volume to one shared comparison of the root listing. That comparison reads both files
// whole through this helper, which rewinds first and skips the read for an empty file. The FILE*
// has to outlive the volume and device built on it.
std::string ReadAll(File* file) {
  std::string bytes(size_t(file->GetSize()), '\0');
  file->Seek(0, FILE_SEEK_BEGIN);
  if (!bytes.empty() && file->Read(&bytes[0], dword(bytes.size())) != bytes.size()) {
    return "(read failed)";
  }
  return bytes;
}

// Opens every entry of the root listing both ways and compares.
void ExpectSameAsLookup(ISO9660* iso, int expectedFiles) {
  bool failed = false;
  System::Array<DirectoryEntry*> entries = iso->GetFileSystemEntries(".", &failed);
  ASSERT_FALSE(failed);
  int files = 0;
  for (int i = 0; i < entries.get_Length(); ++i) {
    const DirectoryEntry* entry = entries[i];
    SCOPED_TRACE(entry->name.getText());
    std::unique_ptr<File> opened(iso->OpenEntry(entry, &failed));
    EXPECT_FALSE(failed);
    // A directory must give null without raising the failure flag: refusal is not reported as an
    // error.
    if (entry->isDirectory) {
      EXPECT_EQ(nullptr, opened);
      continue;
    }
    ++files;
    std::unique_ptr<File> found(iso->GetFile(entry->name, &failed));
    ASSERT_NE(nullptr, found);
    ASSERT_NE(nullptr, opened);
    EXPECT_EQ(found->GetSize(), opened->GetSize());
    EXPECT_EQ(ReadAll(found.get()), ReadAll(opened.get()));
    EXPECT_EQ(found->year, opened->year);
    EXPECT_EQ(found->sec, opened->sec);
  }
  // Without this count, a listing that lost its files would pass with nothing compared.
  EXPECT_EQ(expectedFiles, files);
}

TEST(OpenEntryTest, ListedEntryOpensAsItsPathDoesUnderEveryNameSource) {
  TempDir dir;
  ASSERT_TRUE(::mkdir(dir.File("tree").c_str(), 0755) == 0);
  ASSERT_TRUE(WriteHostFile(dir.File("tree/a.txt"), "alpha"));
  ASSERT_TRUE(WriteHostFile(dir.File("tree/empty"), ""));
  // 2049 + 3 = 2052 bytes, so the last four spill into a second 2048-byte sector.
  ASSERT_TRUE(WriteHostFile(dir.File("tree/odd.bin"), std::string(2049, 'x') + "end"));
  ASSERT_TRUE(::mkdir(dir.File("tree/sub").c_str(), 0755) == 0);
  const std::string image = dir.File("image.iso");
  // -R adds Rock Ridge names and -J a Joliet tree, so one image serves all three name sources.
  ToolRun made =
      RunProgram("/usr/bin/genisoimage", {"-quiet", "-R", "-J", "-o", image, dir.File("tree")});
  ASSERT_EQ(0, made.status) << made.err;
  for (ISO9660NameSource source :
       {ISO9660_NAMES_PRIMARY, ISO9660_NAMES_JOLIET, ISO9660_NAMES_ROCK_RIDGE}) {
    SCOPED_TRACE(int(source));
    FILE* fp = fopen(image.c_str(), "rb");
    ASSERT_NE(nullptr, fp);
    {
      // The inner block destroys iso, then cd, before fclose closes the stream they use.
      VirtualCD cd(fp);
      ISO9660 iso(&cd, TarnAPI::CString(""));
      ASSERT_TRUE(iso.Initialize(source));
      // The three are a.txt, empty and odd.bin; sub is a directory and is not counted.
      ExpectSameAsLookup(&iso, 3);
    }
    fclose(fp);
  }
}

TEST(OpenEntryTest, FileInSeveralSectionsOpensWhole) {
  ImageBuilder b;
  // Both records share one identifier but lie apart, at 100 and 200, so reading straight on from
  // the first would miss the second's bytes.
  b.AddFileAt(b.Root(), "TWO.BIN;1", 100, 2048, DefaultPattern).WithFlags(kFlagLastRecord);
  b.AddFileAt(b.Root(), "TWO.BIN;1", 200, 5, [](uint64_t offset) { return byte(offset + 7); });
  TempDir dir;
  const std::string image = dir.File("image.iso");
  ASSERT_TRUE(b.Build().WriteTo(image));
  FILE* fp = fopen(image.c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  {
    VirtualCD cd(fp);
    ISO9660 iso(&cd, TarnAPI::CString(""));
    ASSERT_TRUE(iso.Initialize());
    ExpectSameAsLookup(&iso, 1);  // the records of one file list as one entry
    bool failed = false;
    System::Array<DirectoryEntry*> entries = iso.GetFileSystemEntries(".", &failed);
    ASSERT_EQ(3, entries.get_Length());
    // One of the three entries is a file, as counted above; it comes last, at index 2.
    std::unique_ptr<File> file(iso.OpenEntry(entries[2], &failed));
    ASSERT_NE(nullptr, file);
    // 2048 + 5, the sum of both sections.
    EXPECT_EQ(2053u, file->GetSize());
  }
  fclose(fp);
}

}  // namespace
