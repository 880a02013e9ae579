// Command-line tests on images made by real authoring tools: genisoimage without extensions,
// genisoimage with Rock Ridge and Joliet, and xorriso. The builder-made images of the other tests
// pin one field at a time; these show that the tool copes with what such tools actually write:
// system-use areas that lengthen every record, a supplementary descriptor after the primary one,
// directories that spill into further sectors, and records sorted by the tool's own rules.
//
// One source tree with a known date on every file and directory is written once per suite, and
// each tool turns it into an image. Every test then walks all the images, so a fault that only one
// tool's layout brings out still shows up under that tool's name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

struct Date {
  int year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
};

enum Kind { kDirectory, kPattern, kZeros };

// One file or directory of the source tree. `path` is relative to the tree's top, whose own entry
// has the empty path. Files hold `size` bytes, either a pseudo-random pattern or zero bytes.
struct NodeDescription {
  const char* path;
  Kind kind;
  size_t size;
  Date date;
};

// The names are upper-case 8.3 names already, so every tool records them unchanged apart from the
// version suffix, and *NOEXT* gets the trailing '.' of a name without extension. Within each
// directory the entries stand in the order of their names' characters, which is the order in
// which both authoring tools sort a directory's records; no name is the start of another, so
// the ways of padding or ranking '.' and ';' cannot change that order. Every entry has a date of
// its own, so a date taken from the wrong record shows.
const NodeDescription kTree[] = {
    {"", kDirectory, 0, {2013, 10, 11, 8, 30, 0}},
    {"BIG.BIN", kPattern, 1 << 20, {2001, 2, 3, 4, 5, 6}},
    {"DOCS", kDirectory, 0, {2012, 9, 10, 12, 0, 0}},
    {"DOCS/NOTES", kDirectory, 0, {2011, 8, 9, 12, 0, 0}},
    {"DOCS/NOTES/DEEP", kDirectory, 0, {2010, 7, 8, 12, 0, 0}},
    {"DOCS/NOTES/DEEP/LEAF.BIN", kPattern, 3000, {2009, 6, 7, 1, 2, 3}},
    {"DOCS/NOTES/TODO.TXT", kPattern, 4096, {2008, 5, 6, 7, 8, 9}},
    {"DOCS/README.TXT", kPattern, 700, {2007, 4, 5, 6, 7, 8}},
    {"DOCS/S2049.BIN", kPattern, 2049, {2006, 3, 4, 5, 6, 7}},
    {"HOLLOW", kDirectory, 0, {2005, 1, 5, 0, 0, 0}},
    {"MANY", kDirectory, 0, {2004, 11, 30, 22, 0, 0}},
    {"NOEXT", kPattern, 100, {1999, 12, 31, 23, 59, 59}},
    {"NULLS.BIN", kZeros, 3 * 2048 + 5, {2000, 1, 1, 0, 0, 0}},
    {"ONE.TXT", kPattern, 1, {1998, 2, 28, 13, 14, 15}},
    {"S2047.BIN", kPattern, 2047, {1997, 3, 31, 16, 17, 18}},
    {"S2048.BIN", kPattern, 2048, {1996, 10, 15, 19, 20, 21}},
    {"ZERO.TXT", kPattern, 0, {2020, 2, 29, 10, 11, 12}},
};

// MANY holds this many small files, enough that its records fill more than one sector under
// every tool (a plain record of these names takes 44 bytes, a Rock Ridge one more than 100).
const int kManyFiles = 60;

struct Node {
  std::string path;
  bool isDirectory;
  std::string content;
  Date date;
};

// One way of authoring an image from the source tree.
struct ImageKind {
  const char* file;  // the image's name in the scratch directory
  const char* program;
  std::vector<std::string> options;  // before "-quiet -o image source"
  // xorriso records a directory's ".." entry with the parent's extent but the grandparent's date
  // (the root's date for the root's children); genisoimage gives it the parent's own date. The
  // tool prints what the record says, so the expectation follows the authoring tool.
  bool dotDotDatedByGrandparent;
};

const ImageKind kImageKinds[] = {
    {"genisoimage.iso", "/usr/bin/genisoimage", {}, false},
    {"genisoimage-rock-ridge-joliet.iso", "/usr/bin/genisoimage", {"-R", "-J"}, false},
    {"xorriso.iso", "/usr/bin/xorriso", {"-as", "mkisofs"}, true},
};

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A deterministic byte pattern that holds every byte value, zeros and line feeds included, so that
// any translation, truncation at a zero byte or misplaced sector changes the bytes.
std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = char(state >> 24);
  }
  return bytes;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Seconds since 1970-01-01 00:00:00 UTC; all dates of the tree lie after that.
time_t UtcSeconds(const Date& date) {
  static const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t days = 0;
  for (int year = 1970; year < date.year; ++year) days += IsLeap(year) ? 366 : 365;
  days += kDaysBeforeMonth[date.month - 1] + (date.month > 2 && IsLeap(date.year)) + date.day - 1;
  return time_t(((days * 24 + date.hour) * 60 + date.minute) * 60 + date.second);
}

std::string ParentPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The path by which the tool lists a directory of the tree: the top is ".".
std::string ListPath(const Node& directory) {
  return directory.path.empty() ? std::string(".") : directory.path;
}

class RealImageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    nodes_ = new std::vector<Node>;
    setupError_ = new std::string;
    *setupError_ = BuildTree();
    for (const ImageKind& kind : kImageKinds) {
      if (!setupError_->empty()) break;
      *setupError_ = Author(kind);
    }
  }

  static void TearDownTestSuite() {
    delete setupError_;
    delete nodes_;
    delete scratch_;
    setupError_ = nullptr;
    nodes_ = nullptr;
    scratch_ = nullptr;
  }

  // Without the images there is nothing to test; a missing authoring tool fails every test.
  void SetUp() override { ASSERT_EQ("", *setupError_); }

  static std::string ImagePath(const ImageKind& kind) { return scratch_->File(kind.file); }

  static const std::vector<Node>& Nodes() { return *nodes_; }

  static const Node& NodeAt(const std::string& path) {
    for (const Node& node : *nodes_) {
      if (node.path == path) return node;
    }
    ADD_FAILURE() << "no node " << path;
    return nodes_->front();
  }

  // What `ls -l` prints for one entry: size (0 for a directory), date, name, '/' for a directory.
  static std::string LongLine(const Node& node, const std::string& name) {
    std::ostringstream line;
    line << (node.isDirectory ? 0 : node.content.size()) << ' ' << kMonthNames[node.date.month - 1]
         << ' ' << node.date.day << ' ' << node.date.year << ' ' << name
         << (node.isDirectory ? "/" : "") << '\n';
    return line.str();
  }

  // The directory's own entry, its parent's entry as the kind records it, then every child in
  // the order of the tree, which is the order of the records.
  static std::string ExpectedLongListing(const Node& directory, const ImageKind& kind) {
    const Node& parent = NodeAt(ParentPath(directory.path));
    const Node& dotDotDate =
        kind.dotDotDatedByGrandparent ? NodeAt(ParentPath(parent.path)) : parent;
    std::string listing = LongLine(directory, ".") + LongLine(dotDotDate, "..");
    for (const Node& child : Children(directory)) listing += LongLine(child, BaseName(child.path));
    return listing;
  }

  static std::string ExpectedPlainListing(const Node& directory) {
    std::string listing = ".\n..\n";
    for (const Node& child : Children(directory)) listing += BaseName(child.path) + "\n";
    return listing;
  }

 private:
  static std::vector<Node> Children(const Node& directory) {
    std::vector<Node> children;
    for (const Node& node : *nodes_) {
      if (!node.path.empty() && ParentPath(node.path) == directory.path) children.push_back(node);
    }
    return children;
  }

  static std::string SourcePath(const Node& node) {
    return node.path.empty() ? scratch_->File("source") : scratch_->File("source/" + node.path);
  }

  // Writes the tree under the scratch directory and only then sets the dates, since creating an
  // entry changes the date of the directory that holds it.
  static std::string BuildTree() {
    uint32_t seed = 1;
    for (const NodeDescription& described : kTree) {
      Node node{described.path, described.kind == kDirectory, std::string(), described.date};
      if (described.kind == kPattern) node.content = Pattern(described.size, seed++);
      if (described.kind == kZeros) node.content.assign(described.size, '\0');
      nodes_->push_back(node);
    }
    for (int i = 0; i < kManyFiles; ++i) {
      char name[16];
      snprintf(name, sizeof(name), "MANY/F%02d.TXT", i);
      Date date{1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i, 0};
      nodes_->push_back(Node{name, false, Pattern(size_t(10 + i), seed++), date});
    }
    for (const Node& node : *nodes_) {
      std::string path = SourcePath(node);
      bool made =
          node.isDirectory ? mkdir(path.c_str(), 0755) == 0 : WriteHostFile(path, node.content);
      if (!made) return "cannot create " + path;
    }
    for (const Node& node : *nodes_) {
      std::string path = SourcePath(node);
      struct timespec times[2];
      times[0].tv_sec = times[1].tv_sec = UtcSeconds(node.date);
      times[0].tv_nsec = times[1].tv_nsec = 0;
      if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return "cannot date " + path;
    }
    return std::string();
  }

  // Runs the authoring tool with TZ=UTC, so that the local time it records is the UTC date the
  // tree was given, and without SOURCE_DATE_EPOCH, which would make it override those dates.
  static std::string Author(const ImageKind& kind) {
    if (access(kind.program, X_OK) != 0) return std::string(kind.program) + " is not installed";
    std::vector<std::string> args = {"-u", "SOURCE_DATE_EPOCH", "TZ=UTC", kind.program};
    args.insert(args.end(), kind.options.begin(), kind.options.end());
    args.insert(args.end(), {"-quiet", "-o", ImagePath(kind), scratch_->File("source")});
    ToolRun run = RunProgram("/usr/bin/env", args);
    struct stat image;
    if (run.status != 0 || stat(ImagePath(kind).c_str(), &image) != 0) {
      return std::string(kind.program) + " failed with status " + std::to_string(run.status) +
             ":\n" + run.err;
    }
    return std::string();
  }

  static TempDir* scratch_;
  static std::vector<Node>* nodes_;
  static std::string* setupError_;
};

TempDir* RealImageTest::scratch_ = nullptr;
std::vector<Node>* RealImageTest::nodes_ = nullptr;
std::string* RealImageTest::setupError_ = nullptr;

TEST_F(RealImageTest, ReadPrintsEveryFileByteForByte) {
  for (const ImageKind& kind : kImageKinds) {
    for (const Node& node : Nodes()) {
      if (node.isDirectory) continue;
      SCOPED_TRACE(std::string(kind.file) + ": read " + node.path);
      ToolRun run = RunTool({ImagePath(kind), "read", node.path});
      EXPECT_TRUE(SameBytes(node.content, run.out));
      EXPECT_EQ(0, run.status);
    }
  }
}

TEST_F(RealImageTest, CpReproducesEveryFileByteForByte) {
  for (const ImageKind& kind : kImageKinds) {
    for (const Node& node : Nodes()) {
      if (node.isDirectory) continue;
      SCOPED_TRACE(std::string(kind.file) + ": cp " + node.path);
      TempDir host;
      ToolRun run = RunTool({ImagePath(kind), "cp", node.path, host.File("copy")});
      EXPECT_EQ("", run.out);
      EXPECT_EQ(0, run.status);
      std::string copied;
      ASSERT_TRUE(ReadHostFile(host.File("copy"), &copied));
      EXPECT_TRUE(SameBytes(node.content, copied));
    }
  }
}

TEST_F(RealImageTest, CpReplacesALargerHostFileCompletely) {
  // Each host file starts out longer than the source, so bytes left over from it would show.
  const char* const sources[] = {"ZERO.TXT", "ONE.TXT", "DOCS/S2049.BIN", "NULLS.BIN", "BIG.BIN"};
  for (const ImageKind& kind : kImageKinds) {
    for (const char* source : sources) {
      SCOPED_TRACE(std::string(kind.file) + ": cp " + source);
      const Node& node = NodeAt(source);
      TempDir host;
      ASSERT_TRUE(WriteHostFile(host.File("copy"), std::string(node.content.size() + 4096, 'x')));
      ToolRun run = RunTool({ImagePath(kind), "cp", source, host.File("copy")});
      EXPECT_EQ("", run.out);
      EXPECT_EQ(0, run.status);
      std::string copied;
      ASSERT_TRUE(ReadHostFile(host.File("copy"), &copied));
      EXPECT_TRUE(SameBytes(node.content, copied));
    }
  }
}

TEST_F(RealImageTest, MissingSourcePrintsNotFoundFailsAndCreatesNoDestination) {
  // Each path misses a file of the images in its own way.
  const char* const paths[] = {
      "MISSING.TXT",                 // no such name anywhere
      "README.TXT",                  // the name exists, but in DOCS
      "DOCS/MISSING.TXT",            // a real directory without that file
      "NOPE/ONE.TXT",                // a directory that does not exist
      "one.txt",                     // names match case-sensitively
      "ONE.TXT;1",                   // the name as recorded, version included
      "NOEXT.",                      // the recorded name keeps a trailing '.' that the match drops
      "DOCS",                        // a directory is not a file
      "DOCS/",                       // no file name after the '/'
      "/ONE.TXT",                    // paths have no leading '/'
      "DOCS/NOTES/DEEP/LEAF.BIN/X",  // a file used as a directory
  };
  for (const ImageKind& kind : kImageKinds) {
    for (const char* path : paths) {
      SCOPED_TRACE(std::string(kind.file) + ": " + path);
      TempDir host;
      ToolRun copy = RunTool({ImagePath(kind), "cp", path, host.File("copy")});
      EXPECT_EQ("cp:file not found\n", copy.out);
      EXPECT_EQ(1, copy.status);
      EXPECT_NE(0, access(host.File("copy").c_str(), F_OK)) << "cp created its destination";
      ToolRun read = RunTool({ImagePath(kind), "read", path});
      EXPECT_EQ("read:file not found\n", read.out);
      EXPECT_EQ(1, read.status);
    }
  }
}

TEST_F(RealImageTest, LongListingShowsDotEntriesThenEveryRecordWithItsSizeAndDate) {
  for (const ImageKind& kind : kImageKinds) {
    for (const Node& directory : Nodes()) {
      if (!directory.isDirectory) continue;
      SCOPED_TRACE(std::string(kind.file) + ": ls -l " + ListPath(directory));
      ToolRun run = RunTool({ImagePath(kind), "ls", "-l", ListPath(directory)});
      EXPECT_EQ(ExpectedLongListing(directory, kind), run.out);
      EXPECT_EQ(0, run.status);
    }
  }
}

TEST_F(RealImageTest, PlainListingNamesDotEntriesThenEveryRecordInOrder) {
  for (const ImageKind& kind : kImageKinds) {
    for (const Node& directory : Nodes()) {
      if (!directory.isDirectory) continue;
      SCOPED_TRACE(std::string(kind.file) + ": ls " + ListPath(directory));
      ToolRun run = RunTool({ImagePath(kind), "ls", ListPath(directory)});
      EXPECT_EQ(ExpectedPlainListing(directory), run.out);
      EXPECT_EQ(0, run.status);
    }
  }
}

}  // namespace
