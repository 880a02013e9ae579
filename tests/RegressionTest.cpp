// Replays every input that fuzzing found (tests/regressions) through the steps of the fuzz
// targets, so that a find stays fixed. An input is an image without its first 16 sectors, as the
// fuzzer hands it over; here the sectors before it are zeros in memory. The volume steps:
// Initialize, list every directory reachable from the root (bounded as in the target) alongside
// a second volume that searches every record's name in full, whose listings and tree must be the
// same, open every file listed and read it in pieces, print the tree. The command steps: ls (short
// and long form in turn), read and cp on the same paths. Each find also has the result a sound
// volume gives for it, in the table below, so a fix that only stops the crash is not enough.
// The command steps keep each command's exit status as well as what it printed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "ISO9660.h"
#include "gtest/gtest.h"
#include "support/Explore.h"
#include "support/Inspector.h"
#include "support/MemoryDevice.h"
#include "support/RunTool.h"

namespace {

using TarnAPI::CString;

const char kRegressions[] = ISO9660_SOURCE_DIR "/tests/regressions";
const char kCorpus[] = ISO9660_SOURCE_DIR "/fuzz/corpus";
const size_t kSystemArea = 16 * 2048;

using explore::ReadInPieces;
using explore::Walk;

// What a sound volume makes of a find.
struct Expected {
  bool initializes;
  // After the volume steps: PrintDirectory's output, or the error code when Initialize fails.
  std::string tree;
  int error;
  // After the command steps: everything ls, read and cp printed, in order.
  std::string commands;
  // The status the tool would end with after each of those commands, in order: '0' for a
  // command that did its job, '1' for one that did not.
  std::string statuses;
};

std::string Times(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

// One entry per file of tests/regressions, named as the file.
const std::map<std::string, Expected>& Finds() {
  // Every record of the builder's images bears this date.
  const std::string date = "Jan 2 2000 ";
  static const std::map<std::string, Expected> finds = {
      // The path table's second record names a later record as its parent, and the third record
      // is that second one's child. Initialize released the second record with its subtree and
      // then read the third record's parent field from the released node. All of them are linked
      // nowhere: the tree is the root alone, whose extent lies past the end of the image.
      {"path-table-child-of-unlinked-record",
       {true, "./\n", ISO9660_ERROR_READ, "ls:read error\n", "1"}},
      // The root holds a record D for the root's own extent, then 800 records A;1 that all carry
      // the lastRecord bit, a run that the directory ends. Every record of the run looked ahead
      // to the end of the directory, so a listing cost the square of the records, and the walk
      // lists D, D/D, ... 64 times. A stands alone with its own size; each level holds ".", "..",
      // the next D and A, the 64th D is not listed.
      {"unterminated-section-runs-in-self-nested-directory",
       {true, "././\n../\n" + Times(63, "D/./\n../\n") + "D/\n" + Times(64, "A/\n"),
        ISO9660_ERROR_NONE,
        Times(32, "0 " + date + "./\n0 " + date + "../\n0 " + date + "D/\n" +
                      Times(800, "0 " + date + "A\n") + ".\n..\nD\n" + Times(800, "A\n")),
        // 64 listings, then read and cp of the 64 files A, each empty.
        Times(64, "0") + Times(64, "00")}},
      // 2860 path-table directories named D below the root, and 840 records D in the root for
      // the root's own extent. Each record gave its details to every directory named D, and each
      // lookup of D went through all of them. They all take the last record's details; the first
      // D, which every path D names, is listed and gets ".", ".." and a D of its own.
      {"same-named-path-table-directories-and-records",
       {true, "./D/./\n../\nD/\n" + Times(2859, "D/\n") + "./\n../\n", ISO9660_ERROR_NONE,
        Times(32, "0 " + date + "./\n0 " + date + "../\n" + Times(840, "0 " + date + "D/\n") +
                      ".\n..\n" + Times(840, "D\n")),
        Times(64, "0")}},
  };
  return finds;
}

// Outputs run to megabytes; a mismatch is shown by its first differing line.
std::string Difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return std::string();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  size_t line = at;
  while (line > 0 && expected[line - 1] != '\n') --line;
  const size_t lineNumber =
      size_t(std::count(expected.begin(), expected.begin() + long(line), '\n'));
  auto lineAt = [line](const std::string& text) {
    if (line >= text.size()) return std::string("(end)");
    return text.substr(line, text.find('\n', line) - line);
  };
  return "line " + std::to_string(lineNumber + 1) + ": expected \"" + lineAt(expected) +
         "\", got \"" + lineAt(actual) + "\" (" + std::to_string(expected.size()) +
         " bytes expected, " + std::to_string(actual.size()) + " printed)";
}

std::vector<std::string> FilesIn(const char* folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return names;
  for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    const std::string path = std::string(folder) + "/" + entry->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RegressionFiles() { return FilesIn(kRegressions); }

// The find behind the system area, as the fuzz targets' device serves it.
std::vector<byte> LoadImage(const std::string& name, const char* folder = kRegressions) {
  std::string input;
  EXPECT_TRUE(ReadHostFile(std::string(folder) + "/" + name, &input)) << name;
  std::vector<byte> image(kSystemArea + input.size(), 0);
  std::copy(input.begin(), input.end(), image.begin() + long(kSystemArea));
  return image;
}

// The volume steps; returns what PrintDirectory printed, or the error code when Initialize fails.
std::string ReplayVolume(const std::vector<byte>& image, bool* initialized, int* error) {
  MemoryDevice device(image);
  ISO9660 iso(&device, CString("", -1));
  *initialized = iso.Initialize();
  *error = iso.GetLastError();
  if (!*initialized) return std::to_string(*error);
  ISO9660 reference(&device, CString("", -1));
  EXPECT_TRUE(reference.Initialize());
  explore::Transcript seen, expected;
  std::vector<std::string> files = explore::WalkBoth(&iso, &reference, &seen, &expected);
  if (seen != expected)
    ADD_FAILURE()
        << Difference(expected.Text(), seen.Text())
        << "listings that rely on the order of records, against those that search every record";
  for (const std::string& path : files) {
    File* file = iso.GetFile(CString(path.c_str()));
    if (file == nullptr) continue;
    EXPECT_EQ(0u, ReadInPieces(file)) << "a read at the end of " << path;
    EXPECT_NE(nullptr, static_cast<ISO9660File*>(file)->GetName()) << path;
    delete file;
  }
  *error = iso.GetLastError();
  testing::internal::CaptureStdout();
  iso.PrintDirectory(ISO9660Inspector(&iso).Root());
  return testing::internal::GetCapturedStdout();
}

// Everything in `file` from its start.
std::string Contents(FILE* file) {
  std::string text;
  fflush(file);
  rewind(file);
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  return text;
}

// The command steps; returns everything the commands printed, and in *statuses the status each
// command would end the tool with. A command that reports a failure never says it did its job.
std::string ReplayCommands(const std::vector<byte>& image, std::string* statuses) {
  MemoryDevice device(image);
  ISO9660 iso(&device, CString("", -1));
  if (!iso.Initialize()) return std::string();
  FILE* out = tmpfile();
  if (out == nullptr) {
    ADD_FAILURE() << "no temporary file for the commands' output";
    return std::string();
  }
  TempDir scratch;
  const std::string copy = scratch.File("copy");
  auto status = [statuses](bool done, bool failed) {
    EXPECT_FALSE(done && failed) << "a command reported a failure and success";
    statuses->push_back(done && !failed ? '0' : '1');
  };
  std::vector<std::string> files = Walk([&](const std::string& path, size_t d) {
    bool failed = false;
    status(ls(&iso, path.c_str(), d % 2 == 0, out, &failed), failed);
    return iso.GetFileSystemEntries(CString(path.c_str()));
  });
  for (const std::string& path : files) {
    bool failed = false;
    status(read(&iso, path.c_str(), out, &failed), failed);
    failed = false;
    status(cp(&iso, path.c_str(), copy.c_str(), out, &failed), failed);
  }
  const std::string printed = Contents(out);
  fclose(out);
  return printed;
}

TEST(RegressionTest, EveryFindHasItsExpectedResult) {
  const std::vector<std::string> files = RegressionFiles();
  std::vector<std::string> listed;
  for (const auto& find : Finds()) listed.push_back(find.first);
  EXPECT_EQ(listed, files) << "tests/regressions and the table of finds disagree";
}

TEST(RegressionTest, FindsReplayedThroughTheVolumeGiveTheSoundTree) {
  for (const std::string& name : RegressionFiles()) {
    SCOPED_TRACE(name);
    auto expected = Finds().find(name);
    if (expected == Finds().end()) continue;  // reported by the test above
    bool initialized = false;
    int error = 0;
    const std::string tree = ReplayVolume(LoadImage(name), &initialized, &error);
    EXPECT_EQ(expected->second.initializes, initialized);
    EXPECT_EQ("", Difference(expected->second.tree, tree));
    EXPECT_EQ(expected->second.error, error);
  }
}

TEST(RegressionTest, FindsReplayedThroughTheCommandsPrintTheSoundOutput) {
  for (const std::string& name : RegressionFiles()) {
    SCOPED_TRACE(name);
    auto expected = Finds().find(name);
    if (expected == Finds().end()) continue;
    std::string statuses;
    EXPECT_EQ("",
              Difference(expected->second.commands, ReplayCommands(LoadImage(name), &statuses)));
    EXPECT_EQ(expected->second.statuses, statuses);
  }
}

// The seed images (real authoring tools' and the builder's) go through the volume steps too:
// listings that rely on the order of records must give what searching every record gives.
TEST(RegressionTest, SeedImagesListAsWhenEveryRecordIsSearched) {
  const std::vector<std::string> seeds = FilesIn(kCorpus);
  EXPECT_LE(10u, seeds.size()) << kCorpus;
  for (const std::string& name : seeds) {
    SCOPED_TRACE(name);
    bool initialized = false;
    int error = 0;
    ReplayVolume(LoadImage(name, kCorpus), &initialized, &error);
  }
}

}  // namespace
