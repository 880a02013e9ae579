// Writes the image builder's UDF seeds for the UDF fuzz target, as whole images that
// make_udf_corpus.sh folds: one for each layout the builder knows (block sizes, extended entries,
// embedded directories, a metadata partition) with names of both forms, links, a sparse file, a
// file of several extents and one in a chain of allocation extent descriptors.
//
//   fuzz_make_udf_corpus DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "support/UdfBuilder.h"

namespace {

bool Write(const std::string& path, const std::vector<byte>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && written;
}

std::vector<byte> Tree(const UdfBuilder::Options& options) {
  UdfBuilder b(options);
  const int docs = b.Directory(b.Root(), "docs");
  b.File(docs, "a.txt", "hello\n");
  b.File(b.Root(), "\xE6\x97\xA5\xE6\x9C\xAC.txt", "wide name");
  b.Symlink(b.Root(), "abs", UdfBuilder::Components({{2, ""}, {5, "docs"}, {5, "a.txt"}}));
  b.Symlink(docs, "up", UdfBuilder::Components({{3, ""}, {5, "abs"}}));
  const int sparse = b.File(b.Root(), "sparse", std::string(4096, 's'));
  b.Plan(sparse).ads = {{2048, 0, 0}, {2048, 1, 1}, {2048, 2, 2}, {100, 0, 1}};
  const int split = b.File(b.Root(), "split", std::string(9000, 'p'));
  b.Plan(split).ads = {{2048, 0, 0}, {2048, 0, 1}, {2048, 0, 2}, {2856, 0, 3}};
  b.Plan(split).aedAfter = 2;
  const int inside = b.File(docs, "inside", "embedded");
  b.Plan(inside).embedded = true;
  b.Plan(b.File(docs, "fifo", "")).fileType = 9;
  b.HardLink(b.Root(), "again", inside);
  return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_make_udf_corpus DIRECTORY\n");
    return 1;
  }
  const std::string dir = argv[1];
  struct Seed {
    const char* name;
    UdfBuilder::Options options;
  };
  std::vector<Seed> seeds;
  UdfBuilder::Options o;
  seeds.push_back({"builder-2048", o});
  o.blockSize = 512;
  seeds.push_back({"builder-512", o});
  o = UdfBuilder::Options();
  o.extended = true;
  o.embedDirectories = true;
  o.revision = 0x0201;
  seeds.push_back({"builder-efe-embedded", o});
  o.embedDirectories = false;
  o.metadata = true;
  o.revision = 0x0250;
  seeds.push_back({"builder-metadata", o});
  for (const Seed& seed : seeds) {
    if (!Write(dir + "/" + seed.name + ".img", Tree(seed.options))) {
      fprintf(stderr, "fuzz_make_udf_corpus: cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
