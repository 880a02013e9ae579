// Command-line tests of --json and -0 on byte-exact images: the members of an entry and where
// each comes from, names that are not UTF-8 and names with control bytes, every failure of a
// listing as an object, the time zone the tool runs in, and NUL-terminated names. The authoring
// tools' images, the parsers and the schema are json_test.sh's.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/ImageBuilder.h"
#include "support/RunTool.h"
#include "support/UdfBuilder.h"

namespace {

class JsonCliTest : public ::testing::Test {
 protected:
  std::string Write(const Image& image) {
    const std::string path = scratch_.File("image.iso");
    if (!image.WriteTo(path)) ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  TempDir scratch_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the output does not end with a line break";
  return lines;
}

// A literal's bytes, the NUL bytes inside it included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// The line whose "name" member is exactly `name` (as written in JSON).
std::string LineNamed(const std::string& out, const std::string& name) {
  for (const std::string& line : Lines(out)) {
    if (line.find(",\"name\":\"" + name + "\",") != std::string::npos) return line;
  }
  return "(no line named " + name + ")";
}

// Every member of an entry the primary names record, in the schema's order; the date's offset is
// applied in mtime and kept in recorded.
TEST_F(JsonCliTest, PrimaryEntryHasEveryMemberItsRecordGives) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS").WithDate({105, 7, 4, 13, 5, 9, 0});
  // 02:30 at +09:00 (36 quarter hours east) is 17:30 the day before at Greenwich.
  b.AddFile(docs, "A.TXT;1", "hello").WithDate({120, 3, 1, 2, 30, 0, 36});
  b.AddFile(docs, "WEST.TXT;1", "w").WithDate({99, 12, 31, 20, 0, 0, static_cast<byte>(-20)});
  b.AddFile(docs, "HIDDEN.TXT;1", "h").WithFlags(kFlagExistence);
  b.AddFile(docs, "FORK.TXT;1", "f").WithFlags(kFlagAssociatedFile);
  b.AddFile(docs, "NODATE.TXT;1", "n").WithDate({0, 0, 0, 0, 0, 0, 0});
  Image image = b.Build();
  const std::string path = Write(image);
  const dword extent = image.ExtentOf(docs, "A.TXT;1");
  // Whatever the zone the tool runs in.
  for (const char* zone : {"TZ=UTC", "TZ=Asia/Tokyo", "TZ=America/New_York"}) {
    SCOPED_TRACE(zone);
    ToolRun run = RunProgram(ToolPath(), {"--json", path, "ls", "-l", "DOCS"}, {zone});
    ASSERT_EQ(0, run.status) << run.out;
    EXPECT_EQ(
        "{\"path\":\"DOCS/A.TXT\",\"name\":\"A.TXT\",\"type\":\"file\",\"size\":5,"
        "\"mtime\":\"2020-02-29T17:30:00Z\",\"recorded\":\"2020-03-01T02:30:00+09:00\","
        "\"extent\":" +
            std::to_string(extent) + ",\"sections\":1,\"source\":\"iso\"}",
        LineNamed(run.out, "A.TXT"));
    const std::string west = LineNamed(run.out, "WEST.TXT");
    EXPECT_NE(std::string::npos, west.find("\"mtime\":\"2000-01-01T01:00:00Z\",\"recorded\":"
                                           "\"1999-12-31T20:00:00-05:00\""))
        << west;
  }
  ToolRun run = RunTool({"--json", path, "ls", "-l", "DOCS"});
  EXPECT_NE(std::string::npos, LineNamed(run.out, "HIDDEN.TXT").find(",\"hidden\":true,"));
  EXPECT_EQ(std::string::npos, LineNamed(run.out, "HIDDEN.TXT").find("associated"));
  EXPECT_NE(std::string::npos, LineNamed(run.out, "FORK.TXT").find(",\"associated\":true,"));
  EXPECT_EQ(std::string::npos, LineNamed(run.out, "A.TXT").find("hidden"));
  // A record without a date has neither time, rather than a made-up one.
  const std::string undated = LineNamed(run.out, "NODATE.TXT");
  EXPECT_EQ(std::string::npos, undated.find("mtime")) << undated;
  EXPECT_EQ(std::string::npos, undated.find("recorded")) << undated;
  // Nothing the primary names do not record.
  for (const char* member : {"\"mode\"", "\"uid\"", "\"gid\"", "\"nlink\"", "\"target\"", "null"}) {
    EXPECT_EQ(std::string::npos, run.out.find(member)) << member;
  }
  // Exactly the entries ls -l lists, in its order, "." and ".." among them.
  ToolRun plain = RunTool({path, "ls", "-l", "DOCS"});
  ASSERT_EQ(Lines(plain.out).size(), Lines(run.out).size());
  EXPECT_EQ(0u,
            Lines(run.out)[0].find("{\"path\":\"DOCS/.\",\"name\":\".\",\"type\":\"directory\""));
}

// A file recorded in several sections: its whole size, its first extent and the section count.
TEST_F(JsonCliTest, SectionedFileCountsItsSections) {
  ImageBuilder b;
  const uint64_t size = uint64_t(kMaxSectionSize) + 5;  // a sparse image of 4 GiB
  b.AddSectionedFile(b.Root(), "BIG.BIN;1", size, 40);
  const std::string path = Write(b.Build());
  ToolRun run = RunTool({"--json", path, "ls", "-l", "."});
  const std::string line = LineNamed(run.out, "BIG.BIN");
  EXPECT_NE(std::string::npos, line.find("\"size\":" + std::to_string(size) + ",")) << line;
  EXPECT_NE(std::string::npos, line.find("\"extent\":40,\"sections\":2,")) << line;
}

// Names are bytes: each byte that is not UTF-8 stands as U+FFFD and the exact bytes go beside in
// hex; control characters, quotes and backslashes are escaped, never raw.
TEST_F(JsonCliTest, NamesThatAreNotTextKeepTheirBytes) {
  struct Case {
    std::string recorded;  // the record's identifier
    std::string name;      // the name member as written
    std::string hex;       // the name_hex member, or empty when there is none
  };
  const std::vector<Case> cases = {
      {"A\xFF"
       "B;1",
       "A\xEF\xBF\xBD"
       "B",
       "41ff42"},
      {"\xC3\xA9T\xC3;1", "\xC3\xA9T\xEF\xBF\xBD", "c3a954c3"},              // a sequence cut short
      {"\xE2\x82\xAC;1", "\xE2\x82\xAC", ""},                                // U+20AC, valid
      {"\xC0\xAF;1", "\xEF\xBF\xBD\xEF\xBF\xBD", "c0af"},                    // an overlong '/'
      {"\xED\xA0\x80;1", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "eda080"},  // a surrogate
      {"E\x1B[2J;1", "E\\u001b[2J", ""},
      {"T\tN\nR\r;1", "T\\tN\\nR\\r", ""},
      {"Q\"B\\;1", "Q\\\"B\\\\", ""},
      {"D\x7F\xC2\x85;1", "D\\u007f\\u0085", ""},  // DEL and a C1 control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder b;
    auto dir = b.AddDirectory(b.Root(), "D");
    b.AddFile(dir, c.recorded, "x");
    const std::string path = Write(b.Build());
    ToolRun run = RunTool({"--json", path, "ls", "-lR", "."});
    ASSERT_EQ(0, run.status) << run.out;
    const std::string line = LineNamed(run.out, c.name);
    std::string expected = "{\"path\":\"D/" + c.name + "\",";
    if (!c.hex.empty()) expected += "\"path_hex\":\"442f" + c.hex + "\",";
    expected += "\"name\":\"" + c.name + "\",";
    if (!c.hex.empty()) expected += "\"name_hex\":\"" + c.hex + "\",";
    EXPECT_EQ(0u, line.find(expected)) << line;
    for (char control = 0; control < 0x20; ++control) {
      EXPECT_EQ(std::string::npos, line.find(control)) << int(control);
    }
  }
}

// A Rock Ridge entry: mode, owner, link count, link target and the time stamp of its TF entry.
TEST_F(JsonCliTest, RockRidgeEntryGivesModeOwnerLinksAndTarget) {
  auto le32 = [](dword v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto both32 = [&](dword v) {
    return le32(v) + std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto px = [&](dword mode, dword links, dword uid, dword gid) {
    return std::string("PX\x24\x01", 4) + both32(mode) + both32(links) + both32(uid) + both32(gid);
  };
  const std::string sp("SP\x07\x01\xBE\xEF\x00", 7);
  const std::string er = std::string("ER\x14\x01\x0A\x00\x00\x01", 8) + "RRIP_1991A";
  auto nm = [](const std::string& name) {
    return std::string("NM") + char(5 + name.size()) + "\x01" + std::string(1, '\0') + name;
  };
  auto sl = [](const std::string& target) {
    // One component, its flags 0.
    return std::string("SL") + char(5 + 2 + target.size()) + "\x01" + std::string(1, '\0') +
           std::string(1, '\0') + char(target.size()) + target;
  };
  // TF with the modification stamp only, short form: 2021-06-01 12:00:00 at -03:00.
  const std::string tf = std::string("TF\x0C\x01\x02", 5) + std::string{121, 6, 1, 12, 0, 0, -12};
  ImageBuilder b;
  b.Root().WithSelfSystemUse(sp + er + px(040755, 3, 0, 0));
  b.AddFile(b.Root(), "FILE.;1", "data")
      .WithSystemUse(nm("file\xFF") + px(0100640, 1, 1000, 100) + tf);
  b.AddFile(b.Root(), "LINK.;1", "")
      .WithSystemUse(nm("link") + px(0120777, 1, 0, 0) + sl("fil\x01"));
  b.AddFile(b.Root(), "PIPE.;1", "").WithSystemUse(nm("pipe") + px(0010644, 1, 0, 0));
  b.AddFile(b.Root(), "CHR.;1", "").WithSystemUse(nm("chr") + px(0020600, 1, 0, 0));
  b.AddFile(b.Root(), "BLK.;1", "").WithSystemUse(nm("blk") + px(0060600, 1, 0, 0));
  b.AddFile(b.Root(), "SOCK.;1", "").WithSystemUse(nm("sock") + px(0140755, 1, 0, 0));
  b.AddFile(b.Root(), "SUID.;1", "").WithSystemUse(nm("suid") + px(0104755, 2, 0, 0));
  b.AddFile(b.Root(), "BARE.;1", "b").WithSystemUse(nm("bare"));
  const std::string path = Write(b.Build());
  ToolRun run = RunTool({"--names=rockridge", "--json", path, "ls", "-l", "."});
  ASSERT_EQ(0, run.status) << run.out;
  const std::string file = LineNamed(run.out, "file\xEF\xBF\xBD");
  EXPECT_NE(std::string::npos, file.find("\"name_hex\":\"66696c65ff\",\"type\":\"file\",\"size\":4,"
                                         "\"mtime\":\"2021-06-01T15:00:00Z\","))
      << file;
  EXPECT_NE(std::string::npos, file.find("\"mode\":\"0640\",\"uid\":1000,\"gid\":100,\"nlink\":1,"))
      << file;
  EXPECT_NE(std::string::npos, file.find("\"source\":\"rockridge\"}")) << file;
  const std::string link = LineNamed(run.out, "link");
  EXPECT_NE(std::string::npos, link.find("\"type\":\"symlink\"")) << link;
  EXPECT_NE(std::string::npos, link.find("\"mode\":\"0777\",")) << link;
  EXPECT_NE(std::string::npos, link.find("\"target\":\"fil\\u0001\",")) << link;
  const std::vector<std::pair<std::string, std::string>> types = {
      {"pipe", "fifo"},   {"chr", "char-device"}, {"blk", "block-device"},
      {"sock", "socket"}, {"suid", "file"},       {"bare", "file"}};
  for (const auto& [name, type] : types) {
    EXPECT_NE(std::string::npos, LineNamed(run.out, name).find("\"type\":\"" + type + "\""))
        << name;
  }
  EXPECT_NE(std::string::npos, LineNamed(run.out, "suid").find("\"mode\":\"4755\",\"uid\":0,"));
  // An entry without PX has no mode, owner or link count, not zeros.
  const std::string bare = LineNamed(run.out, "bare");
  for (const char* member : {"mode", "uid", "gid", "nlink", "target"}) {
    EXPECT_EQ(std::string::npos, bare.find(member)) << member;
  }
}

// Each failure of a listing is an object where ls prints its line, and the status stays 1.
TEST_F(JsonCliTest, EveryFailureIsAnObject) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A.TXT;1", "a");
  b.AddRawBytes(docs, ImageBuilder::DirectoryRecord("BACK", 0, 2048, kFlagDirectory));
  b.AddRawBytes(docs, ImageBuilder::DirectoryRecord("A/\x01", 0, 2048, kFlagDirectory));
  auto lost = b.AddDirectory(b.Root(), "LOST");
  b.AddFile(lost, "GONE.TXT;1", "gone");
  Image image = b.Build();
  const dword root = image.DirectorySector(b.Root());
  for (const std::string name : {"BACK", "A/\x01"}) {
    image.PokeBoth32(image.RecordOffset(docs, name) + 2, root);
  }
  const dword away = image.Sectors() + 100;
  image.PokeBoth32(image.RecordOffset(b.Root(), "LOST") + 2, away);
  // The path table's record of LOST, after the root's ten bytes and DOCS's twelve.
  image.PokeLE32(image.PathTableLOffset() + 10 + 12 + 2, away);
  const std::string path = Write(image);

  ToolRun recursive = RunTool({"--json", path, "ls", "-lR", "."});
  EXPECT_EQ(1, recursive.status);
  std::vector<std::string> errors;
  for (const std::string& line : Lines(recursive.out)) {
    if (line.find("{\"error\":") == 0) errors.push_back(line);
    EXPECT_EQ(std::string::npos, line.find("ls:")) << line;
  }
  EXPECT_EQ((std::vector<std::string>{
                "{\"error\":\"directory loop, skipped\",\"path\":\"DOCS/BACK\"}",
                "{\"error\":\"unsafe name, skipped\",\"path\":\"DOCS/A/\\u0001\"}",
                "{\"error\":\"read error\",\"path\":\"LOST\"}",
            }),
            errors);
  ASSERT_EQ("ls:read error\n", RunTool({path, "ls", "-l", "LOST"}).out);
  ToolRun one = RunTool({"--json", path, "ls", "-l", "LOST"});
  EXPECT_EQ(1, one.status);
  EXPECT_EQ("{\"error\":\"read error\",\"path\":\"LOST\"}\n", one.out);
  ToolRun first = RunTool({"--json", path, "ls", "-lR", "LOST"});
  EXPECT_EQ(1, first.status);
  EXPECT_EQ("{\"error\":\"read error\",\"path\":\"LOST\"}\n", first.out);
  // A path that names nothing prints nothing and fails, as ls does.
  ToolRun missing = RunTool({"--json", path, "ls", "-l", "MISSING"});
  EXPECT_EQ("", missing.out);
  EXPECT_EQ(1, missing.status);
  // A volume that cannot be opened answers in JSON too.
  ToolRun none = RunTool({"--json", "--names=joliet", path, "ls", "-l", "."});
  EXPECT_EQ("{\"error\":\"no Joliet names\"}\n", none.out);
  EXPECT_EQ(1, none.status);
}

// A directory whose extent holds no records is no failure: nothing to list, status 0, as for ls.
TEST_F(JsonCliTest, DirectoryWithoutRecordsListsNothingAndSucceeds) {
  ImageBuilder b;
  b.AddDirectory(b.Root(), "HOLLOW").WithSize(0);
  const std::string path = Write(b.Build());
  ASSERT_EQ(0, RunTool({path, "ls", "-l", "HOLLOW"}).status);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", path, "ls", "-l", "HOLLOW"},
        std::vector<std::string>{path, "ls", "-0", "HOLLOW"}}) {
    ToolRun run = RunTool(args);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(0, run.status);
  }
}

// info --json: one object, its schema number first; a failure is an object too.
TEST_F(JsonCliTest, InfoIsOneObjectWithItsSchema) {
  ImageBuilder b;
  b.AddFile(b.Root(), "A.TXT;1", "a");
  Image image = b.Build();
  const std::string path = Write(image);
  ToolRun run = RunTool({"--json", path, "info"});
  ASSERT_EQ(0, run.status) << run.out;
  ASSERT_EQ(1u, Lines(run.out).size());
  EXPECT_EQ(0u, run.out.find("{\"schema\":1,"));
  EXPECT_NE(std::string::npos,
            run.out.find("\"descriptors\":[{\"sector\":16,\"type\":\"primary\",\"type_code\":1},"
                         "{\"sector\":17,\"type\":\"terminator\",\"type_code\":255}]"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\"image_size\":" + std::to_string(image.Size())));
  // Without --json nothing changes.
  ToolRun plain = RunTool({path, "info"});
  EXPECT_NE(std::string::npos, plain.out.find("\nvolume space: "));
  EXPECT_EQ(std::string::npos, plain.out.find("{"));
  // The big-endian copy beside a number whose copies disagree (the image is written anew).
  image.PokeBE32(image.PvdOffset() + 80 + 4, 7);
  const std::string damaged = Write(image);
  ToolRun mismatch = RunTool({"--json", damaged, "info"});
  EXPECT_NE(std::string::npos, mismatch.out.find("\"sectors_big_endian\":7")) << mismatch.out;
  ToolRun failed = RunTool({"--json", Write(Image::Zeros(40 * kSectorSize)), "info"});
  EXPECT_EQ("{\"error\":\"read error\"}\n", failed.out);
  EXPECT_EQ(1, failed.status);
}

// info --json on UDF images: the UDF lines' fields as the "udf" part, numbers as numbers; an
// image with UDF alone has the schema, that part and the image's size; damage is the part's error,
// and the status is info's.
TEST_F(JsonCliTest, InfoOfUdfImagesHasTheirUdfPart) {
  struct Case {
    const char* what;
    UdfBuilder::Options options;
    bool damage;  // the anchor's checksum broken, its copy gone
    std::string udf;
    int status;
  };
  UdfBuilder::Options small;
  small.blockSize = 512;
  small.label = "Small";
  UdfBuilder::Options metadata;
  metadata.metadata = true;
  metadata.revision = 0x0250;
  metadata.extended = true;
  UdfBuilder::Options quoted;
  quoted.label = "say \"\x01\"";
  const Case cases[] = {
      {"plain", UdfBuilder::Options(), false,
       "{\"volume_id\":\"UDFVOL\",\"revision\":\"1.02\",\"revision_code\":258,\"nsr\":2,"
       "\"partitions\":[{\"sector\":257,\"sectors\":SECTORS}],\"block_size\":2048}",
       0},
      {"512-byte blocks", small, false,
       "{\"volume_id\":\"Small\",\"revision\":\"1.02\",\"revision_code\":258,\"nsr\":2,"
       "\"partitions\":[{\"sector\":257,\"sectors\":SECTORS}],\"block_size\":512}",
       0},
      {"a metadata partition", metadata, false,
       "{\"volume_id\":\"UDFVOL\",\"revision\":\"2.50\",\"revision_code\":592,\"nsr\":3,"
       "\"partitions\":[{\"sector\":257,\"sectors\":SECTORS,\"metadata\":true}],"
       "\"block_size\":2048}",
       0},
      {"an identifier with a quote and a control", quoted, false,
       "{\"volume_id\":\"say \\\"\\u0001\\\"\",\"revision\":\"1.02\",\"revision_code\":258,"
       "\"nsr\":2,\"partitions\":[{\"sector\":257,\"sectors\":SECTORS}],\"block_size\":2048}",
       0},
      {"a damaged anchor", UdfBuilder::Options(), true,
       "{\"error\":\"tag checksum mismatch at sector 256\"}", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdfBuilder b(c.options);
    const int docs = b.Directory(b.Root(), "docs");
    b.File(docs, "a.txt", "A");
    std::vector<byte> bytes = b.Build();
    if (c.damage) {
      bytes[256 * c.options.blockSize + 4] ^= 1;
      for (size_t i = bytes.size() - c.options.blockSize; i < bytes.size(); ++i) bytes[i] = 0;
    }
    const std::string path = scratch_.File("udf.img");
    ASSERT_TRUE(WriteHostFile(path, std::string(bytes.begin(), bytes.end())));
    // The partition's length is the builder's: the text line tells it.
    const ToolRun text = RunTool({path, "info"});
    std::string udf = c.udf;
    const size_t at = udf.find("SECTORS");
    if (at != std::string::npos) {
      const std::string line = "UDF partition: sector 257, ";
      const size_t from = text.out.find(line);
      ASSERT_NE(std::string::npos, from) << text.out;
      const size_t start = from + line.size();
      udf.replace(at, 7, text.out.substr(start, text.out.find(' ', start) - start));
    }
    for (const char* zone : {"TZ=UTC", "TZ=Asia/Tokyo"}) {
      const ToolRun run = RunProgram(ToolPath(), {"--json", path, "info"}, {zone});
      EXPECT_EQ("{\"schema\":1,\"udf\":" + udf + ",\"image_size\":" + std::to_string(bytes.size()) +
                    "}\n",
                run.out);
      EXPECT_EQ(c.status, run.status);
      EXPECT_EQ(text.status, run.status);
    }
  }
}

// ls -0 and ls -R0: names and paths, each ended by a NUL byte, a line feed inside one kept.
TEST_F(JsonCliTest, NulTerminatedNamesAndPaths) {
  ImageBuilder b;
  auto docs = b.AddDirectory(b.Root(), "DOCS");
  b.AddFile(docs, "A\nB.TXT;1", "a");
  auto sub = b.AddDirectory(docs, "SUB");
  b.AddFile(sub, "C.TXT;1", "c");
  b.AddFile(b.Root(), "Z.TXT;1", "z");
  const std::string path = Write(b.Build());
  ToolRun names = RunTool({path, "ls", "-0", "DOCS"});
  EXPECT_EQ(0, names.status);
  EXPECT_EQ(Bytes(".\0..\0A\nB.TXT\0SUB\0"), names.out);
  for (const char* option : {"-R0", "-0R"}) {
    ToolRun paths = RunTool({path, "ls", option, "."});
    EXPECT_EQ(0, paths.status);
    EXPECT_EQ(Bytes("DOCS\0Z.TXT\0DOCS/A\nB.TXT\0DOCS/SUB\0DOCS/SUB/C.TXT\0"), paths.out);
  }
  // Through xargs -0, each one argument whole.
  ToolRun xargs = RunProgram(
      "/bin/sh",
      {"-c", "\"$0\" \"$1\" ls -R0 DOCS | xargs -0 -n1 printf '<%s>'", ToolPath(), path});
  EXPECT_EQ("<DOCS/A\nB.TXT><DOCS/SUB><DOCS/SUB/C.TXT>", xargs.out);
  ToolRun missing = RunTool({path, "ls", "-0", "MISSING"});
  EXPECT_EQ("", missing.out);
  EXPECT_EQ(1, missing.status);
}

}  // namespace
