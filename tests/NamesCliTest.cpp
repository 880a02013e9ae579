// Command-line tests of --names on images made by the authoring tools: one source tree with long,
// mixed-case, accented, CJK and astral names, symbolic links, a directory nested twelve deep and a
// directory and a file whose primary names collide, written by genisoimage and by xorriso with
// Rock Ridge and Joliet. Every mode must give back the source tree's names and bytes; the primary
// mode must stay what the tool printed before there were modes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"

namespace {

// The kind decides how WriteSource makes an entry and which form of line ExpectedRockRidgeLines
// expects for it.
enum Kind { kFile, kDirectory, kLink };

// One entry of the source tree, by its Rock Ridge path (relative to the top).
struct SourceEntry {
  std::string path;
  Kind kind;
  std::string content;  // a file's bytes, or a link's target
  bool inJoliet;        // the name is one that Joliet records unchanged
};

// Letters that depend on the seed, so that files of different seeds do not read alike. Text(5, 1)
// is "bipwd": the letter's index starts at 1 and goes up by 7 modulo 26 (1, 8, 15, 22, 3). The
// seed is used as a small number, not as a character.
std::string Text(size_t size, char seed) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += char('a' + (seed + i * 7) % 26);
  return text;
}

// Every byte value, zero and line feed included.
std::string Binary(size_t size) {
  std::string bytes(size, '\0');
  // 131 is odd, so any 256 neighbouring bytes within a 2048-byte sector take every value. The i /
  // 2048 term shifts the pattern by one in each sector: byte 0 is 0, byte 2048 is 1. A sector read
  // in place of another therefore shows.
  for (size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + i / 2048) % 256);
  return bytes;
}

// Gives "d1/d2/.../d12", the same path that the loop in SourceTree ends with; the two must change
// together.
std::string DeepDirectory() {
  std::string path;
  for (int level = 1; level <= 12; ++level)
    path += (level > 1 ? "/d" : "d") + std::to_string(level);
  return path;
}

// 3 + 200 + 4 = 207 characters: more than the 103 that -joliet-long allows, so the tree marks it
// as not kept by Joliet.
const std::string kLongRockRidgeName = "rr-" + std::string(200, 'n') + ".txt";
const std::string kLongJolietName = std::string(99, 'J') + ".txt";  // 103 characters

// The one description of the tree: WriteSource makes it on disk and the tests derive what they
// expect from it. A directory must come before its children, since WriteSource makes the entries
// in this order and creates no missing parents. Some tests repeat a content instead of looking it
// up (README.txt, docs/guide.txt, the long Rock Ridge name), so a change here must be made there
// too.
std::vector<SourceEntry> SourceTree() {
  std::vector<SourceEntry> tree = {
      {"README.txt", kFile, Binary(700), true},
      {"Mixed Case Name.TXT", kFile, "x", true},
      {"empty.dat", kFile, "", true},
      {"s2049.bin", kFile, Binary(2049), true},
      {"caf\xC3\xA9 au lait.txt", kFile, Text(10, 1), true},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D.txt", kFile, Text(20, 2), true},
      {"clef\xF0\x9D\x84\x9E.txt", kFile, Text(30, 3), false},
      {kLongRockRidgeName, kFile, Text(40, 4), false},
      {kLongJolietName, kFile, Text(50, 5), true},
      {"docs", kDirectory, "", true},
      {"docs/guide.txt", kFile, Text(5000, 6), true},
      {"12345678", kDirectory, "", true},
      {"12345678/inside.txt", kFile, Text(7, 7), true},
      {"12345678.", kFile, "four", true},  // Joliet keeps the final dot
      {"links", kDirectory, "", false},
      {"links/tofile", kLink, "../README.txt", false},
      {"links/absolute", kLink, "/docs/guide.txt", false},
      {"links/todir", kLink, "../docs", false},
      {"links/dangling", kLink, "nowhere", false},
      {"links/loop", kLink, "loop", false},
  };
  std::string deep;
  // Each round adds one level and records it at once, "d1", then "d1/d2", so every parent precedes
  // its child. Twelve levels are more than the eight that plain ISO 9660 allows.
  for (int level = 1; level <= 12; ++level) {
    deep += (level > 1 ? "/d" : "d") + std::to_string(level);
    tree.push_back({deep, kDirectory, "", true});
  }
  tree.push_back({deep + "/deep.txt", kFile, Text(60, 8), true});
  return tree;
}

// The file is a name inside the scratch directory; the command's first word is the program and the
// rest are its arguments.
struct Authoring {
  const char* file;
  std::vector<std::string> command;  // "SOURCE" and "IMAGE" stand for the paths
};

// Both images hold Rock Ridge and Joliet names of the same tree. The tests that loop over this
// table take in a new row by themselves, but the test of the primary names lists its image files
// itself.
const Authoring kAuthorings[] = {
    {"genisoimage.iso",
     {"/usr/bin/genisoimage", "-quiet", "-R", "-J", "-joliet-long", "-o", "IMAGE", "SOURCE"}},
    {"xorriso.iso",
     {"/usr/bin/xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-joliet-long", "-o", "IMAGE",
      "SOURCE"}},
};

// One line of `ls -l` without its date: "size name" with '/' and " -> target" as printed.
std::string WithoutDate(const std::string& line) {
  // Four words, the size and the three of the date, come before the name. The name is cut out by
  // position and not read as a word, because it may hold spaces, as "Mixed Case Name.TXT" does.
  std::istringstream fields(line);
  std::string size, month, day, year;
  fields >> size >> month >> day >> year;
  // The + 1 steps over the single space after the date. On a line with fewer than four words tellg
  // gives -1, which the + 1 turns into 0, so the whole line stands as the name and the comparison
  // fails visibly.
  std::string name = line.substr(std::min(line.size(), size_t(fields.tellg()) + 1));
  return size + " " + name;
}

// A final line feed adds no empty line, and text without one still gives its last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An entry at the top gets ".", the path by which the tests list the top directory:
// "docs/guide.txt" gives "docs", "docs" gives ".".
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The source tree and the images are made once for the suite, and the tests share them. A test
// that needs another image writes it under a name of its own in the scratch directory.
class NamesCliTest : public ::testing::Test {
 protected:
  // The scratch directory must exist first, since every later step takes its paths from it. The
  // first failure is kept in error_ and the steps after it are skipped, so the message names the
  // cause and not a consequence.
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    error_ = new std::string(WriteSource());
    for (const Authoring& authoring : kAuthorings) {
      if (error_->empty()) *error_ = Author(authoring.command, authoring.file);
    }
    // Made without -R and -J, so this image has primary names only; the fallback of the automatic
    // mode is tested on it.
    if (error_->empty()) {
      *error_ = Author({"/usr/bin/genisoimage", "-quiet", "-o", "IMAGE", "SOURCE"}, "plain.iso");
    }
  }
  static void TearDownTestSuite() {
    delete error_;
    delete scratch_;
  }
  // A fatal failure here keeps the test's body from running, so each test reports the setup's
  // error instead of odd results from missing images.
  void SetUp() override { ASSERT_EQ("", *error_); }

  static std::string Image(const char* file) { return scratch_->File(file); }

  static std::string WriteSource() {
    const std::string top = scratch_->File("source");
    if (mkdir(top.c_str(), 0755) != 0) return "cannot create " + top;
    for (const SourceEntry& entry : SourceTree()) {
      const std::string path = top + "/" + entry.path;
      // A link is made with its target as written, whether or not the target exists; "dangling"
      // and "loop" depend on that.
      bool made = entry.kind == kDirectory ? mkdir(path.c_str(), 0755) == 0
                  : entry.kind == kLink    ? symlink(entry.content.c_str(), path.c_str()) == 0
                                           : WriteHostFile(path, entry.content);
      if (!made) return "cannot create " + path;
    }
    return "";
  }

  // Gives an empty string on success, else the program and what it wrote to its error output. The
  // command is taken by value, so filling in the paths leaves the table's words alone. Only a word
  // that is exactly IMAGE or SOURCE is replaced.
  static std::string Author(std::vector<std::string> command, const char* file) {
    for (std::string& word : command) {
      if (word == "IMAGE") word = Image(file);
      if (word == "SOURCE") word = scratch_->File("source");
    }
    const std::string program = command.front();
    command.erase(command.begin());
    ToolRun run = RunProgram(program, command);
    return run.status == 0 ? "" : program + " failed: " + run.err;
  }

  // What `ls -l` of the Rock Ridge tree prints for a directory's children, without dates.
  static std::vector<std::string> ExpectedRockRidgeLines(const std::string& directory) {
    // Only direct children count. For "links" one line is "0 tofile -> ../README.txt", for "docs"
    // the only one is "5000 guide.txt"; directories and links are expected with size 0. The lines
    // are sorted because ListedLines sorts its own, so record order plays no part.
    std::vector<std::string> lines;
    for (const SourceEntry& entry : SourceTree()) {
      if (Parent(entry.path) != directory) continue;
      const std::string name = Base(entry.path);
      if (entry.kind == kDirectory) lines.push_back("0 " + name + "/");
      if (entry.kind == kLink) lines.push_back("0 " + name + " -> " + entry.content);
      if (entry.kind == kFile) lines.push_back(std::to_string(entry.content.size()) + " " + name);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  // The children's lines that `ls -l` prints, without dates, sorted; "." and ".." first checked.
  static std::vector<std::string> ListedLines(const std::string& image, const std::string& mode,
                                              const std::string& directory) {
    ToolRun run = RunTool({mode, image, "ls", "-l", directory});
    EXPECT_EQ(0, run.status) << directory;
    std::vector<std::string> lines = Lines(run.out);
    EXPECT_GE(lines.size(), 2u) << directory;
    // The expectation above does not stop the function, so this return guards the two accesses
    // below.
    if (lines.size() < 2) return {};
    EXPECT_EQ("0 ./", WithoutDate(lines[0]));
    EXPECT_EQ("0 ../", WithoutDate(lines[1]));
    std::vector<std::string> children;
    for (size_t i = 2; i < lines.size(); ++i) children.push_back(WithoutDate(lines[i]));
    std::sort(children.begin(), children.end());
    return children;
  }

  // Static because gtest makes a new fixture object for each test, while these must last for the
  // whole suite.
  static TempDir* scratch_;
  static std::string* error_;
};

TempDir* NamesCliTest::scratch_ = nullptr;
std::string* NamesCliTest::error_ = nullptr;

TEST_F(NamesCliTest, RockRidgeGivesBackEveryNameTypeLinkAndByteOfTheSourceTree) {
  for (const Authoring& authoring : kAuthorings) {
    // Both images also hold Joliet names, so the automatic mode passes only if it prefers Rock
    // Ridge.
    for (const std::string mode : {"--names=rockridge", "--names=auto"}) {
      SCOPED_TRACE(std::string(authoring.file) + " " + mode);
      const std::string image = Image(authoring.file);
      // The top has no entry of its own in the tree, so the loop below would not list it. Whole
      // listings are compared: an extra or repeated name fails as well as a missing one.
      EXPECT_EQ(ExpectedRockRidgeLines("."), ListedLines(image, mode, "."));
      for (const SourceEntry& entry : SourceTree()) {
        if (entry.kind == kDirectory) {
          EXPECT_EQ(ExpectedRockRidgeLines(entry.path), ListedLines(image, mode, entry.path));
        } else if (entry.kind == kFile) {
          ToolRun run = RunTool({mode, image, "read", entry.path});
          EXPECT_EQ(0, run.status) << entry.path;
          EXPECT_TRUE(SameBytes(entry.content, run.out)) << entry.path;
        }
      }
    }
  }
}

TEST_F(NamesCliTest, LinksAreFollowedInsideTheImageAndBrokenOnesAreNotFound) {
  const std::string readme = Binary(700);
  const std::string guide = Text(5000, 6);
  struct Case {
    const char* path;
    const std::string* content;  // null: not found
  };
  // An absolute target starts at the image's root, not the host's. In the last case ".." is taken
  // from where the link leads: todir is docs, whose parent is the top, where README.txt lies.
  // Dropping "todir/.." as text would look for links/README.txt, which does not exist. The link to
  // itself must end as not found instead of being followed forever.
  const Case cases[] = {
      {"links/tofile", &readme},         {"links/absolute", &guide},
      {"links/todir/guide.txt", &guide}, {"links/dangling", nullptr},
      {"links/loop", nullptr},           {"links/todir/../README.txt", &readme},
  };
  for (const Authoring& authoring : kAuthorings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(authoring.file) + " " + c.path);
      ToolRun run = RunTool({"--names=rockridge", Image(authoring.file), "read", c.path});
      if (c.content == nullptr) {
        EXPECT_EQ("read:file not found\n", run.out);
        EXPECT_EQ(1, run.status);
      } else {
        EXPECT_TRUE(SameBytes(*c.content, run.out));
        EXPECT_EQ(0, run.status);
      }
    }
  }
}

TEST_F(NamesCliTest, JolietGivesBackTheNamesItRecordsAndTheirBytes) {
  for (const Authoring& authoring : kAuthorings) {
    SCOPED_TRACE(authoring.file);
    const std::string image = Image(authoring.file);
    // One listing for each directory, run when its first child comes up and used again for the
    // others.
    std::map<std::string, std::vector<std::string>> listings;
    for (const SourceEntry& entry : SourceTree()) {
      if (!entry.inJoliet) continue;
      const std::string directory = Parent(entry.path);
      if (listings.count(directory) == 0) {
        listings[directory] = ListedLines(image, "--names=joliet", directory);
      }
      const std::vector<std::string>& lines = listings[directory];
      const std::string line = entry.kind == kDirectory
                                   ? "0 " + Base(entry.path) + "/"
                                   : std::to_string(entry.content.size()) + " " + Base(entry.path);
      // The line is only looked for, since the Joliet tree also holds entries whose names it does
      // not keep unchanged, and these are not in the expectation.
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
      if (entry.kind == kFile) {
        ToolRun run = RunTool({"--names=joliet", image, "read", entry.path});
        EXPECT_EQ(0, run.status) << entry.path;
        EXPECT_TRUE(SameBytes(entry.content, run.out)) << entry.path;
      }
    }
  }
}

// The directory "12345678" and the file "12345678." differ only in the final dot. If a lookup
// dropped the dot, one would be taken for the other: the read must give the file's four bytes and
// the listing must give the directory's child.
TEST_F(NamesCliTest, CollidingPrimaryNamesAreTwoEntriesWithTheirOwnTypes) {
  for (const Authoring& authoring : kAuthorings) {
    SCOPED_TRACE(authoring.file);
    const std::string image = Image(authoring.file);
    ToolRun file = RunTool({"--names=rockridge", image, "read", "12345678."});
    EXPECT_EQ("four", file.out);
    ToolRun directory = RunTool({"--names=rockridge", image, "ls", "12345678"});
    EXPECT_EQ(".\n..\ninside.txt\n", directory.out);
    ToolRun joliet = RunTool({"--names=joliet", image, "ls", "12345678"});
    EXPECT_EQ(".\n..\ninside.txt\n", joliet.out);
  }
}

TEST_F(NamesCliTest, LongNamesCopyOutAndTheRelocationDirectoryIsHidden) {
  for (const Authoring& authoring : kAuthorings) {
    SCOPED_TRACE(authoring.file);
    const std::string image = Image(authoring.file);
    // A new directory for each image, so a copy left by the first cannot pass for the second's.
    TempDir out;
    ToolRun run = RunTool({"--names=rockridge", image, "cp", kLongRockRidgeName, out.File("long")});
    EXPECT_EQ(0, run.status);
    std::string copied;
    EXPECT_TRUE(ReadHostFile(out.File("long"), &copied));
    EXPECT_EQ(Text(40, 4), copied);
    ToolRun root = RunTool({"--names=rockridge", image, "ls", "."});
    // The line feeds on both sides make this a match of a whole line. The names come after "." and
    // "..", so each has a line feed before it.
    for (const char* hidden : {"rr_moved", ".rr_moved", "RR_MOVED"}) {
      EXPECT_EQ(std::string::npos, root.out.find(std::string("\n") + hidden + "\n")) << hidden;
    }
    // The deepest directory must be found by its path in the source tree, wherever the authoring
    // tool put its records.
    ToolRun deep = RunTool({"--names=rockridge", image, "ls", DeepDirectory()});
    EXPECT_EQ(".\n..\ndeep.txt\n", deep.out);
  }
}

TEST_F(NamesCliTest, PrimaryNamesStayByteForByteWhatTheToolPrintedWithoutAnOption) {
  for (const char* file : {"genisoimage.iso", "xorriso.iso", "plain.iso"}) {
    SCOPED_TRACE(file);
    const std::string image = Image(file);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"ls", "-l", "."},
                                                    {"ls", "DOCS"},
                                                    {"read", "DOCS/GUIDE.TXT"},
                                                    {"read", "MISSING"}}) {
      // The same command runs twice, for example {image, "ls", "DOCS"} and {"--names=iso", image,
      // "ls", "DOCS"}. Status is compared as well as output, so the read of a missing file must
      // fail alike in both.
      std::vector<std::string> plain = {image};
      plain.insert(plain.end(), command.begin(), command.end());
      std::vector<std::string> named = plain;
      named.insert(named.begin(), "--names=iso");
      ToolRun without = RunTool(plain);
      ToolRun with = RunTool(named);
      EXPECT_EQ(without.out, with.out) << command[0];
      EXPECT_EQ(without.status, with.status) << command[0];
    }
  }
}

TEST_F(NamesCliTest, ImageWithoutTheChosenNamesSaysSoAndAutoFallsBack) {
  const std::string image = Image("plain.iso");
  ToolRun rockRidge = RunTool({"--names=rockridge", image, "ls", "."});
  EXPECT_EQ("no Rock Ridge names on this image\n", rockRidge.out);
  EXPECT_EQ(1, rockRidge.status);
  ToolRun joliet = RunTool({"--names=joliet", image, "ls", "."});
  EXPECT_EQ("no Joliet names on this image\n", joliet.out);
  EXPECT_EQ(1, joliet.status);
  // With neither kind of name on the image, the automatic mode must print what the tool prints
  // without an option.
  EXPECT_EQ(RunTool({image, "ls", "-l", "."}).out,
            RunTool({"--names=auto", image, "ls", "-l", "."}).out);
  ToolRun unknown = RunTool({"--names=hfs", image, "ls", "."});
  EXPECT_EQ(1, unknown.status);
  // Position 0 means that the output starts with this line; more may follow it.
  EXPECT_EQ(0u, unknown.out.find("unknown option --names=hfs\n"));
}

TEST_F(NamesCliTest, ZisofsFilesReadInflatedWithRockRidgeAndStoredWithoutIt) {
  const std::string image = scratch_->File("zisofs.iso");
  // Run directly because this image needs xorriso's own commands, which filter the files under
  // /docs through zisofs. It uses the source tree that the suite's setup wrote.
  ToolRun made = RunProgram("/usr/bin/xorriso",
                            {"-outdev", image, "-map", scratch_->File("source"), "/", "-zisofs",
                             "level=6", "-set_filter_r", "--zisofs", "/docs", "--"});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string guide = Text(5000, 6);
  ToolRun inflated = RunTool({"--names=rockridge", image, "read", "docs/guide.txt"});
  EXPECT_EQ(0, inflated.status);
  EXPECT_TRUE(SameBytes(guide, inflated.out));
  // The listing gives the inflated size, 5000, not the size of the stored bytes.
  EXPECT_EQ(std::vector<std::string>{"5000 guide.txt"}, ListedLines(image, "--names=auto", "docs"));
  // The primary names give the file as it is stored. Its text repeats every 26 letters, so the
  // compressed form is shorter than 5000 bytes.
  ToolRun stored = RunTool({image, "read", "DOCS/GUIDE.TXT"});
  EXPECT_EQ(0, stored.status);
  EXPECT_LT(stored.out.size(), guide.size());
  EXPECT_EQ(std::string("\x37\xE4\x53\x96\xC9\xDB\xD6\x07", 8), stored.out.substr(0, 8));
}

}  // namespace
