// The UDF names on images from the authoring tools: python3-pycdlib (a bridge image whose files
// are only in UDF, as a Windows install image has them: the ISO 9660 side holds README.TXT
// alone), genisoimage -udf, and mkudffs of several revisions, block sizes and media (empty file
// systems; sparable and VAT partitions). 7-Zip, where installed, reads the same images as an
// outside reference for names, sizes and bytes. The names option and the info lines on each, and
// the times under another time zone.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/RunTool.h"
#include "support/UdfBuilder.h"

namespace {

bool Have(const std::string& program) {
  return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command line; true when it ended with status 0.
bool Shell(const std::string& line) { return system(line.c_str()) == 0; }

class UdfRealImageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string d = dir_->path();
    // pycdlib: README.TXT on both sides, the rest in UDF alone.
    const std::string script = d + "/make.py";
    WriteHostFile(script,
                  "import io, sys, pycdlib\n"
                  "iso = pycdlib.PyCdlib()\n"
                  "iso.new(interchange_level=3, udf='2.60')\n"
                  "text = b'This disc holds a UDF file system.\\n'\n"
                  "iso.add_fp(io.BytesIO(text), len(text), '/README.TXT;1', "
                  "udf_path='/README.TXT')\n"
                  "iso.add_directory(udf_path='/sources')\n"
                  "data = bytes(range(256)) * 40\n"
                  "iso.add_fp(io.BytesIO(data), len(data), udf_path='/sources/install.wim')\n"
                  "iso.add_fp(io.BytesIO(b'boot'), 4, udf_path='/setup.exe')\n"
                  "iso.add_fp(io.BytesIO(b'u'), 1, "
                  "udf_path='/\\u00dcn\\u00efc\\u00f6d\\u00e9_\\u540d\\u524d.txt')\n"
                  "iso.add_symlink(udf_symlink_path='/sources/rel', udf_target='../setup.exe')\n"
                  "iso.write(sys.argv[1])\n");
    pycdlib_ = Shell("/usr/bin/python3 " + script + " " + d + "/windows.iso 2>/dev/null");
    // genisoimage: a tree with a subdirectory, a link and a file of several blocks.
    Shell("mkdir -p " + d + "/tree/sub && printf 'hello\\n' >" + d +
          "/tree/hello.txt && "
          "head -c 9000 /dev/urandom >" +
          d +
          "/tree/sub/random.bin && "
          "ln -s hello.txt " +
          d +
          "/tree/link && "
          "touch -h -d '2021-03-04 05:06:07 UTC' " +
          d + "/tree/hello.txt");
    genisoimage_ = Shell("genisoimage -quiet -udf -R -J -o " + d + "/gen.iso " + d + "/tree");
    Shell("genisoimage -quiet -R -o " + d + "/plain.iso " + d + "/tree");
    mkudffs_ = Have("mkudffs");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->File(name); }

  static TempDir* dir_;
  static bool pycdlib_;
  static bool genisoimage_;
  static bool mkudffs_;
};

TempDir* UdfRealImageTest::dir_ = nullptr;
bool UdfRealImageTest::pycdlib_ = false;
bool UdfRealImageTest::genisoimage_ = false;
bool UdfRealImageTest::mkudffs_ = false;

TEST_F(UdfRealImageTest, AWindowsLikeImageShowsItsFilesInUdfAndAuto) {
  ASSERT_TRUE(pycdlib_) << "python3-pycdlib is needed (run-tests.sh installs it)";
  const std::string image = Path("windows.iso");
  // The default names are the ISO 9660 side's, as they always were.
  EXPECT_EQ(".\n..\nREADME.TXT\n", RunTool({image, "ls", "."}).out);
  const std::string udf =
      ".\n..\nREADME.TXT\nsources\nsetup.exe\n\xC3\x9Cn\xC3\xAF"
      "c\xC3\xB6"
      "d\xC3\xA9_"
      "\xE5\x90\x8D\xE5\x89\x8D.txt\n";
  EXPECT_EQ(udf, RunTool({"--names=udf", image, "ls", "."}).out);
  EXPECT_EQ(udf, RunTool({"--names=auto", image, "ls", "."}).out);
  std::string data;
  for (int i = 0; i < 40; ++i) {
    for (int c = 0; c < 256; ++c) data += char(c);
  }
  const ToolRun wim = RunTool({"--names=udf", image, "read", "sources/install.wim"});
  EXPECT_TRUE(SameBytes(data, wim.out));
  EXPECT_EQ(0, wim.status);
  EXPECT_EQ("boot", RunTool({"--names=udf", image, "read", "sources/rel"}).out);
  const ToolRun long_ = RunTool({"--names=udf", image, "ls", "-l", "sources"});
  EXPECT_NE(std::string::npos, long_.out.find(" rel -> ../setup.exe\n")) << long_.out;
  EXPECT_NE(std::string::npos, long_.out.find("10240 ")) << long_.out;
  const ToolRun info = RunTool({image, "info"});
  EXPECT_NE(std::string::npos, info.out.find("UDF: CDROM\nUDF revision: 1.02 (NSR02)\n"
                                             "UDF partition: sector 257, "))
      << info.out;
  EXPECT_NE(std::string::npos, info.out.find("UDF block size: 2048\n")) << info.out;
}

TEST_F(UdfRealImageTest, GenisoimageUdfAgreesWithRockRidgeAndAutoPrefersRockRidge) {
  ASSERT_TRUE(genisoimage_);
  const std::string image = Path("gen.iso");
  EXPECT_EQ(".\n..\nhello.txt\nlink\nsub\n", RunTool({"--names=udf", image, "ls", "."}).out);
  // genisoimage records links in UDF as empty files; Rock Ridge has them, and auto takes it.
  EXPECT_NE(std::string::npos,
            RunTool({"--names=auto", image, "ls", "-l", "."}).out.find("link -> hello.txt"));
  for (const char* file : {"hello.txt", "sub/random.bin"}) {
    SCOPED_TRACE(file);
    const ToolRun udf = RunTool({"--names=udf", image, "read", file});
    const ToolRun rock = RunTool({"--names=rockridge", image, "read", file});
    EXPECT_EQ(0, udf.status);
    EXPECT_TRUE(SameBytes(rock.out, udf.out));
  }
  // Its times: hello.txt's modification time, in UTC whatever the zone.
  for (const char* zone : {"TZ=UTC0", "TZ=Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    TempDir out;
    ToolRun run =
        RunProgram(ToolPath(), {"--names=udf", image, "extract", ".", out.path()}, {zone});
    EXPECT_EQ(0, run.status) << run.out;
    struct stat st;
    ASSERT_EQ(0, stat(out.File("hello.txt").c_str(), &st));
    EXPECT_EQ(1614834367, st.st_mtime);
    run = RunProgram(ToolPath(), {"--names=udf", image, "ls", "-l", "."}, {zone});
    EXPECT_NE(std::string::npos, run.out.find("6 Mar 4 2021 hello.txt\n")) << run.out;
  }
}

TEST_F(UdfRealImageTest, AnImageWithoutUdf) {
  ASSERT_TRUE(genisoimage_);
  const ToolRun run = RunTool({"--names=udf", Path("plain.iso"), "ls", "."});
  EXPECT_EQ("no UDF file system on this image\n", run.out);
  EXPECT_EQ(1, run.status);
  // auto goes on to Rock Ridge, and info has no UDF line.
  EXPECT_EQ(0, RunTool({"--names=auto", Path("plain.iso"), "ls", "."}).status);
  EXPECT_EQ(std::string::npos, RunTool({Path("plain.iso"), "info"}).out.find("UDF"));
}

TEST_F(UdfRealImageTest, MkudffsFileSystemsOfEveryKind) {
  ASSERT_TRUE(mkudffs_) << "udftools is needed (run-tests.sh installs it)";
  struct Kind {
    const char* media;
    const char* revision;
    int block;
    const char* partition;  // the info line
    const char* nsr;
    const char* names = ".\n..\n";  // the root's listing
  } kinds[] = {
      {"hd", "1.02", 2048, "UDF partition: sector 257, 1768 sectors\n", "1.02 (NSR02)"},
      {"hd", "2.01", 512, "UDF partition: sector 257, 7672 sectors\n", "2.01 (NSR03)"},
      {"hd", "2.01", 4096, "UDF partition: sector 257, 744 sectors\n", "2.01 (NSR03)"},
      // The spare area is a hidden file of its own.
      {"cdrw", "1.50", 2048, "; sparable\n", "1.50 (NSR02)", ".\n..\nNon-Allocatable Space\n"},
      {"cdr", "1.50", 2048, "; virtual (VAT)\n", "1.50 (NSR02)"},
      {"cdr", "2.01", 2048, "; virtual (VAT)\n", "2.01 (NSR03)"},
      {"bdr", "2.60", 2048, "; virtual (VAT)\n", "2.60 (NSR03)"},
  };
  for (const Kind& k : kinds) {
    const std::string what =
        std::string(k.media) + " " + k.revision + " " + std::to_string(k.block);
    SCOPED_TRACE(what);
    const std::string image = Path(std::string("mk-") + k.media + k.revision + ".img");
    ASSERT_TRUE(Shell("rm -f " + image + " && truncate -s 4M " + image + " && mkudffs -m " +
                      k.media + " -r " + k.revision + " -b " + std::to_string(k.block) +
                      " --label=Label" + k.media + " " + image + " >/dev/null 2>&1"));
    // UDF alone: the default names fail as on any image without ISO 9660, auto and udf open it.
    EXPECT_EQ(1, RunTool({image, "ls", "."}).status);
    for (const char* names : {"--names=udf", "--names=auto"}) {
      const ToolRun run = RunTool({names, image, "ls", "."});
      EXPECT_EQ(k.names, run.out);
      EXPECT_EQ(0, run.status);
    }
    const ToolRun info = RunTool({image, "info"});
    EXPECT_EQ(0, info.status);
    EXPECT_NE(std::string::npos, info.out.find(std::string("UDF: Label") + k.media + "\n"))
        << info.out;
    EXPECT_NE(std::string::npos, info.out.find(std::string("UDF revision: ") + k.nsr + "\n"))
        << info.out;
    EXPECT_NE(std::string::npos, info.out.find(k.partition)) << info.out;
    EXPECT_NE(std::string::npos, info.out.find("UDF block size: " + std::to_string(k.block) + "\n"))
        << info.out;
  }
}

TEST_F(UdfRealImageTest, ASparedPacketIsReadFromTheSpareArea) {
  ASSERT_TRUE(mkudffs_) << "udftools is needed (run-tests.sh installs it)";
  const std::string image = Path("spared.img");
  ASSERT_TRUE(Shell("rm -f " + image + " && truncate -s 4M " + image +
                    " && mkudffs -m cdrw -r 2.01 --label=Spared " + image + " >/dev/null 2>&1"));
  const std::string info = RunTool({image, "info"}).out;
  const size_t at = info.find("UDF partition: sector ");
  ASSERT_NE(std::string::npos, at) << info;
  const size_t start = std::stoul(info.substr(at + 22));
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(image, &bytes));
  std::vector<byte> disc(bytes.begin(), bytes.end());
  // The partition's second packet (32 sectors from lbn 32, where mkudffs puts the file set
  // descriptor) moves to the spare sectors the first entry of each table copy names, and the
  // table says so; its old place is wiped.
  const size_t packet = start + 32;
  int tables = 0;
  size_t spare = 0;
  for (size_t sector = 0; sector < disc.size() / 2048; ++sector) {
    const size_t t = sector * 2048;
    if (std::string(disc.begin() + long(t) + 17, disc.begin() + long(t) + 35) !=
        "*UDF Sparing Table") {
      continue;
    }
    ++tables;
    spare = size_t(disc[t + 60] | disc[t + 61] << 8 | disc[t + 62] << 16);
    for (int i = 0; i < 4; ++i) disc[t + 56 + size_t(i)] = i == 0 ? 32 : 0;
    UdfBuilder::Seal(&disc, t);
  }
  ASSERT_EQ(2, tables);
  ASSERT_GT(spare, 0u);
  std::copy(disc.begin() + long(packet * 2048), disc.begin() + long((packet + 32) * 2048),
            disc.begin() + long(spare * 2048));
  std::fill(disc.begin() + long(packet * 2048), disc.begin() + long((packet + 32) * 2048), 0);
  ASSERT_TRUE(WriteHostFile(image, std::string(disc.begin(), disc.end())));
  EXPECT_EQ(".\n..\n", RunTool({"--names=udf", image, "ls", "."}).out);
  // Without the table's entry the wiped packet is all there is.
  for (size_t sector = 0; sector < disc.size() / 2048; ++sector) {
    const size_t t = sector * 2048;
    if (std::string(disc.begin() + long(t) + 17, disc.begin() + long(t) + 35) ==
        "*UDF Sparing Table") {
      for (int i = 0; i < 4; ++i) disc[t + 56 + size_t(i)] = 0xFF;
      UdfBuilder::Seal(&disc, t);
    }
  }
  ASSERT_TRUE(WriteHostFile(image, std::string(disc.begin(), disc.end())));
  EXPECT_EQ(1, RunTool({"--names=udf", image, "ls", "."}).status);
}

// 7-Zip's listing of an image: path -> size, for files.
std::map<std::string, std::string> SevenZipFiles(const std::string& image) {
  std::map<std::string, std::string> files;
  const ToolRun run = RunProgram("/usr/bin/env", {"7zz", "l", "-slt", "-tudf", image});
  std::istringstream lines(run.out);
  std::string line, path;
  bool folder = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Folder = ", 0) == 0) folder = line == "Folder = +";
    if (line.rfind("Size = ", 0) == 0 && !folder && path != image) files[path] = line.substr(7);
  }
  return files;
}

TEST_F(UdfRealImageTest, SevenZipSeesTheSameNamesSizesAndBytes) {
  if (!Have("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_TRUE(genisoimage_);
  const std::string image = Path("gen.iso");
  const std::map<std::string, std::string> seven = SevenZipFiles(image);
  ASSERT_FALSE(seven.empty());
  // Ours: the files of ls -lR, by path.
  std::map<std::string, std::string> ours;
  const ToolRun run = RunTool({"--names=udf", image, "ls", "-lR", "."});
  std::istringstream lines(run.out);
  std::string line, directory;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == ':') {
      directory = line == ".:" ? "" : line.substr(0, line.size() - 1) + "/";
      continue;
    }
    std::istringstream fields(line);
    std::string size, month, day, year, name;
    if (!(fields >> size >> month >> day >> year >> name) || name.back() == '/') continue;
    ours[directory + name] = size;
  }
  EXPECT_EQ(seven, ours);
  TempDir a, b;
  ASSERT_TRUE(Shell("cd " + a.path() + " && 7zz x -tudf -y " + image + " >/dev/null"));
  EXPECT_EQ(0, RunTool({"--names=udf", image, "extract", ".", b.path()}).status);
  for (const auto& [path, size] : seven) {
    std::string x, y;
    ASSERT_TRUE(ReadHostFile(a.File(path), &x)) << path;
    ASSERT_TRUE(ReadHostFile(b.File(path), &y)) << path;
    EXPECT_TRUE(SameBytes(x, y)) << path;
  }
}

}  // namespace
