#include "NameSeeds.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/SuspEntries.h"

namespace {

const dword kRegular = 0100644;
const dword kDirectoryMode = 0040755;
const dword kLinkMode = 0120777;

// The root's "." record opens with the indicator and names the extension, as the authoring
// tools write it.
void MarkRockRidge(ImageBuilder* b) {
  b->Root().WithSelfSystemUse(susp::SP() + susp::RockRidgeER() + susp::PX(kDirectoryMode));
}

std::string Le32(dword value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(value >> (8 * i));
  return bytes;
}

// Names an authoring tool never writes: with '/', with a zero byte, ".", "..", empty, a name
// whose CONTINUE flag is left hanging, CURRENT with bytes, and HOST; besides two sound names, one
// spread over three entries.
Image DamagedNames() {
  ImageBuilder b;
  MarkRockRidge(&b);
  auto file = [&](const char* primary, const std::string& area) {
    b.AddFile(b.Root(), primary, "x").WithSystemUse(susp::PX(kRegular) + area);
  };
  file("A.;1", susp::NM(0, "sound name.txt"));
  file("B.;1", susp::NM(susp::kNameContinue, "spread ") + susp::NM(susp::kNameContinue, "over ") +
                   susp::NM(0, "three"));
  file("C.;1", susp::NM(0, "a/b"));
  file("D.;1", susp::NM(0, std::string("zero\0byte", 9)));
  file("E.;1", susp::NM(0, "."));
  file("F.;1", susp::NM(0, ".."));
  file("G.;1", susp::NM(0, ""));
  file("H.;1", susp::NM(susp::kNameContinue, "hanging"));
  file("J.;1", susp::NM(susp::kNameCurrent, "cur"));
  file("K.;1", susp::NM(susp::kNameHost, "host"));
  file("L.;1", susp::PX(kRegular).substr(0, 20) + susp::NM(0, "short px"));
  file("M.;1", susp::NM(0, "first") + susp::NM(0, "second"));
  return b.Build();
}

// Continuation areas: a sound chain of two, one that leads back to itself, one past its sector,
// one of length 0, one beyond the image, a CE entry too short to hold its fields, and one that
// leads to a name of 300 bytes. The areas
// lie in a sector after everything the builder lays out.
Image Continuations() {
  ImageBuilder b;
  MarkRockRidge(&b);
  auto file = [&](const char* primary, const std::string& area) {
    b.AddFile(b.Root(), primary, "c").WithSystemUse(susp::PX(kRegular) + area);
  };
  // The entries' lengths do not depend on the numbers they hold, so the layout is the same for
  // every value of `spare`.
  auto areas = [&](dword spare) {
    file("CHAIN.;1", susp::CE(spare, 0, 37));
    file("LOOP.;1", susp::CE(spare, 100, 28));
    file("PAST.;1", susp::CE(spare, 2040, 100));
    file("EMPTY.;1", susp::CE(spare, 0, 0) + susp::NM(0, "empty ce"));
    file("FAR.;1", susp::CE(0x7FFFFFF0u, 0, 100) + susp::NM(0, "far"));
    file("SHORT.;1", susp::Entry("CE", std::string(10, '\0')) + susp::NM(0, "short ce"));
    file("LONG.;1", susp::CE(spare, 400, 310));
  };
  ImageBuilder probe;
  MarkRockRidge(&probe);
  auto probeFile = [&](const char* primary, const std::string& area) {
    probe.AddFile(probe.Root(), primary, "c").WithSystemUse(susp::PX(kRegular) + area);
  };
  for (const char* name : {"CHAIN.;1", "LOOP.;1", "PAST.;1"}) {
    probeFile(name, susp::CE(0, 0, 0));
  }
  probeFile("EMPTY.;1", susp::CE(0, 0, 0) + susp::NM(0, "empty ce"));
  probeFile("FAR.;1", susp::CE(0, 0, 0) + susp::NM(0, "far"));
  probeFile("SHORT.;1", susp::Entry("CE", std::string(10, '\0')) + susp::NM(0, "short ce"));
  probeFile("LONG.;1", susp::CE(0, 0, 0));
  const dword spare = dword(probe.Build().Size() / kSectorSize);
  areas(spare);
  Image image = b.Build();
  const uint64_t at = uint64_t(spare) * kSectorSize;
  // The chain: 37 bytes that continue at 200, where the rest of the name is.
  image.Poke(at, susp::NM(susp::kNameContinue, "cont") + susp::CE(spare, 200, 30));
  image.Poke(at + 200, susp::NM(0, "inued") + susp::PX(kRegular).substr(0, 21));
  // The loop: an area whose CE names itself.
  image.Poke(at + 100, susp::CE(spare, 100, 28));
  image.Poke(at + 400, susp::NM(susp::kNameContinue, std::string(200, 'i')) +
                           susp::NM(0, std::string(100, 'j')));
  image.Resize(at + kSectorSize);
  return image;
}

// Symbolic links: relative and absolute, to a file and to a directory, through "..", dangling, a
// pair that point at each other, a chain of 41, and components that lie about their length.
Image Links() {
  ImageBuilder b;
  MarkRockRidge(&b);
  auto dir = b.AddDirectory(b.Root(), "DIR");
  dir.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "dir"));
  b.AddFile(dir, "F.;1", "target").WithSystemUse(susp::PX(kRegular) + susp::NM(0, "f"));
  using susp::Component;
  auto link = [&](ImageBuilder::Dir in, const std::string& primary, const std::string& name,
                  const std::string& sl) {
    b.AddFile(in, primary, "").WithSystemUse(susp::PX(kLinkMode) + susp::NM(0, name) + sl);
  };
  link(b.Root(), "L1.;1", "rel", susp::SL(0, {{0, "dir"}, {0, "f"}}));
  link(b.Root(), "L2.;1", "abs", susp::SL(0, {{susp::kComponentRoot, ""}, {0, "dir"}}));
  link(dir, "L3.;1", "up", susp::SL(0, {{susp::kComponentParent, ""}, {0, "rel"}}));
  link(b.Root(), "L4.;1", "dangling", susp::SL(0, {{0, "nowhere"}}));
  link(b.Root(), "L5.;1", "ping", susp::SL(0, {{0, "pong"}}));
  link(b.Root(), "L6.;1", "pong", susp::SL(0, {{susp::kComponentCurrent, ""}, {0, "ping"}}));
  link(b.Root(), "L7.;1", "split",
       susp::SL(susp::kLinkContinue, {{susp::kComponentContinue, "d"}}) + susp::SL(0, {{0, "ir"}}));
  std::string lying = susp::SL(0, {{0, "abc"}});
  lying[6] = char(40);  // the component claims more than its entry holds
  link(b.Root(), "L8.;1", "lying", lying);
  for (int i = 0; i < 41; ++i) {
    link(b.Root(), "C" + std::to_string(i) + ".;1", "c" + std::to_string(i),
         susp::SL(0, {{0, i == 40 ? "dir" : "c" + std::to_string(i + 1)}}));
  }
  return b.Build();
}

// Relocation: a directory moved into rr_moved with its CL, RE and PL entries as the authoring
// tools write them, and CL entries that lead nowhere, into the root and into the directory that
// holds them. Built twice: the second time with the sectors the first one laid out.
Image Relocation() {
  ImageBuilder b;
  MarkRockRidge(&b);
  auto deep = b.AddDirectory(b.Root(), "DEEP");
  deep.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "deep"));
  auto rr = b.AddDirectory(b.Root(), "RR_MOVED");
  rr.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "rr_moved"));
  auto far = b.AddDirectory(rr, "FAR");
  b.AddFile(far, "IN.;1", "moved").WithSystemUse(susp::PX(kRegular) + susp::NM(0, "in"));
  std::vector<ImageBuilder::Record> links;
  for (const char* name : {"FAR.;1", "NOWHERE.;1", "ROOT.;1", "SELF.;1"}) {
    links.push_back(b.AddFile(deep, name, ""));
  }
  auto entries = [&](dword root, dword deepSector, dword farSector) {
    far.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "far") + susp::RE());
    far.WithParentSystemUse(susp::PL(root));
    const dword targets[] = {farSector, 0x7FFFFFF0u, root, deepSector};
    const char* names[] = {"far", "nowhere", "root", "self"};
    for (size_t i = 0; i < links.size(); ++i) {
      links[i].WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, names[i]) +
                             susp::CL(targets[i]));
    }
  };
  entries(0, 0, 0);
  const Image probe = b.Build();
  entries(probe.DirectorySector(b.Root()), probe.DirectorySector(deep), probe.DirectorySector(far));
  return b.Build();
}

// The stored form of a zisofs file of `content`, in blocks of 32 KiB: the header, the block
// pointers, the zlib streams (none for a block of zeros).
std::string ZisofsStored(const std::string& content) {
  const dword block = 1u << 15;
  const dword blocks = dword((content.size() + block - 1) / block);
  std::string header("\x37\xE4\x53\x96\xC9\xDB\xD6\x07", 8);
  header += Le32(dword(content.size())) + std::string("\x04\x0F\0\0", 4);
  std::string data;
  std::string table;
  const dword first = dword(header.size() + 4 * (blocks + 1));
  table += Le32(first);
  for (dword i = 0; i < blocks; ++i) {
    const std::string piece = content.substr(size_t(i) * block, block);
    if (piece.find_first_not_of('\0') != std::string::npos) {
      uLongf length = compressBound(uLong(piece.size()));
      std::string out(length, '\0');
      if (compress2(reinterpret_cast<Bytef*>(&out[0]), &length,
                    reinterpret_cast<const Bytef*>(piece.data()), uLong(piece.size()), 6) != Z_OK) {
        fprintf(stderr, "zlib cannot compress a seed block\n");
        abort();
      }
      data += out.substr(0, length);
    }
    table += Le32(first + dword(data.size()));
  }
  return header + table + data;
}

// zisofs files: sound ones of one block, of two (the second all zeros) and of none; and damaged
// ones whose header, block table or stream is wrong, or whose ZF entry names another algorithm
// or block size.
Image Zisofs() {
  ImageBuilder b;
  MarkRockRidge(&b);
  auto file = [&](const char* primary, const std::string& name, const std::string& stored,
                  const std::string& zf) {
    b.AddFile(b.Root(), primary, stored).WithSystemUse(susp::PX(kRegular) + susp::NM(0, name) + zf);
  };
  std::string text;
  for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string one = ZisofsStored(text.substr(0, 3000));
  const std::string two = ZisofsStored(text.substr(0, 32768) + std::string(5000, '\0'));
  file("ONE.;1", "one", one, susp::ZF(3000));
  file("TWO.;1", "two", two, susp::ZF(37768));
  file("NONE.;1", "none", ZisofsStored(""), susp::ZF(0));
  std::string magic = one;
  magic[0] = 'X';
  file("MAGIC.;1", "magic", magic, susp::ZF(3000));
  file("SIZE.;1", "size", one, susp::ZF(3001));
  std::string backwards = two;
  backwards.replace(20, 4, Le32(10));
  file("TABLE.;1", "table", backwards, susp::ZF(37768));
  std::string stream = one;
  stream[stream.size() - 3] ^= 0x55;
  file("STREAM.;1", "stream", stream, susp::ZF(3000));
  file("CUT.;1", "cut", one.substr(0, one.size() - 4), susp::ZF(3000));
  file("ALGO.;1", "algo", one, susp::ZF(3000, 15, 4, "xx"));
  file("BLOCK.;1", "block", one, susp::ZF(3000, 18));
  auto dir = b.AddDirectory(b.Root(), "ZDIR");
  dir.WithSystemUse(susp::PX(kDirectoryMode) + susp::NM(0, "zdir") + susp::ZF(100));
  return b.Build();
}

// Joliet names an authoring tool never writes: an unpaired surrogate, an odd byte count, '/',
// ".", "..", a zero unit, nothing before ';', and a character outside the BMP; beside a
// directory and a file of one name, and versions of one file.
Image JolietNames() {
  ImageBuilder b;
  auto primary = b.AddFile(b.Root(), "A.;1", "primary bytes");
  auto j = b.JolietRoot();
  auto dir = b.AddDirectory(j, Ucs2("Dir"));
  b.AddFile(dir, Ucs2("inner.txt;1"), "inner");
  b.AddFile(j, Ucs2("Dir;1"), "a file named as the directory");
  b.AddSharedFile(j, Ucs2("shared;1"), primary);
  b.AddFile(j, Ucs2("v;2"), "two");
  b.AddFile(j, Ucs2("v;1"), "one");
  b.AddFile(j,
            std::string("\xD8\x00\x00"
                        "a",
                        4),
            "unpaired");
  b.AddFile(j,
            std::string("\x00"
                        "b\x00",
                        3),
            "odd");
  b.AddFile(j, Ucs2("a/b"), "slash");
  b.AddFile(j, Ucs2("."), "dot");
  b.AddFile(j, Ucs2(".."), "dots");
  b.AddFile(j, std::string("\x00x\x00\x00\x00y", 6), "zero");
  b.AddFile(j, Ucs2(";1"), "nothing");
  b.AddFile(j, Ucs2("\xF0\x9F\x98\x80 smile"), "astral");
  return b.Build();
}

}  // namespace

std::vector<NamedSeed> NameSeeds() {
  return {
      {"builder-rockridge-damaged-names", DamagedNames},
      {"builder-rockridge-continuations", Continuations},
      {"builder-rockridge-links", Links},
      {"builder-rockridge-relocation", Relocation},
      {"builder-rockridge-zisofs", Zisofs},
      {"builder-joliet-names", JolietNames},
  };
}
