/*
 * Collects a tree of node plans and encodes the parts that do not need the whole image: names,
 * identifier descriptors and sealed tags. Nodes are known by their index in nodes_, with the root
 * at 0, and a parent or link target must be added before the node that refers to it. The layout
 * vectors are filled by Build, so the functions that report places may be called only after it,
 * and only for nodes that existed then.
 */
#include "UdfBuilder.h"

#include <algorithm>
#include <cstring>

#include "UdfTags.h"

namespace {

void Put16(std::vector<byte>* b, size_t at, dword v) {
  (*b)[at] = byte(v);
  (*b)[at + 1] = byte(v >> 8);
}
void Put32(std::vector<byte>* b, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = byte(v >> (8 * i));
}
// A tag at `at` of descriptor bytes `used` long: the CRC covers what follows it.
void PutTag(std::vector<byte>* b, size_t at, word id, word version, dword location, size_t used) {
  Put16(b, at, id);
  Put16(b, at + 2, version);
  Put16(b, at + 6, 1);
  // `used` includes the 16-byte tag and the recorded CRC length does not: a 44-byte identifier
  // records 28. The sealing comes last because it reads these fields.
  Put16(b, at + 10, dword(used - 16));
  Put32(b, at + 12, location);
  UdfBuilder::Seal(b, at);
}
void PutLongAd(std::vector<byte>* b, size_t at, dword length, dword lbn, word partition) {
  // Fills the first 10 of the descriptor's 16 bytes; the rest keep the zeros of the buffer.
  Put32(b, at, length);
  Put32(b, at + 4, lbn);
  Put16(b, at + 8, partition);
}

}  // namespace

UdfBuilder::UdfBuilder() : UdfBuilder(Options()) {}

UdfBuilder::UdfBuilder(const Options& options) : options_(options) {
  UdfNodePlan root;
  root.fileType = 4;
  root.permissions = 0x14A5;
  // The root is its own parent, so its parent identifier leads back to its own entry.
  root.parent = 0;
  nodes_.push_back(root);
}

int UdfBuilder::Add(int parent, const std::string& name, byte fileType) {
  UdfNodePlan plan;
  plan.name = name;
  plan.fileType = fileType;
  if (fileType == 4) plan.permissions = 0x14A5;
  plan.parent = parent;
  // This can move the vector's storage, so a reference obtained from Plan must not be used after
  // another node is added.
  nodes_.push_back(plan);
  const int index = int(nodes_.size()) - 1;
  nodes_[size_t(parent)].children.push_back(index);
  return index;
}

int UdfBuilder::Directory(int parent, const std::string& name) { return Add(parent, name, 4); }

int UdfBuilder::File(int parent, const std::string& name, const std::string& data) {
  const int node = Add(parent, name, 5);
  nodes_[size_t(node)].data = data;
  return node;
}

int UdfBuilder::Symlink(int parent, const std::string& name, const std::string& components) {
  const int node = Add(parent, name, 12);
  nodes_[size_t(node)].data = components;
  return node;
}

int UdfBuilder::HardLink(int parent, const std::string& name, int target) {
  const int node = Add(parent, name, nodes_[size_t(target)].fileType);
  // Links are followed one step only, so the target has to be a node with its own entry, not
  // another link.
  nodes_[size_t(node)].linkTo = target;
  return node;
}

std::string UdfBuilder::Components(const std::vector<std::pair<int, std::string>>& parts) {
  std::string out;
  for (const auto& part : parts) {
    // The 8 is the compression identifier and counts in the length: type 5 with "bin" becomes 05
    // 04 00 00 08 and the three letters. An empty name has length 0 and no identifier.
    std::string name = part.second.empty() ? "" : "\x08" + part.second;
    out += char(part.first);
    out += char(name.size());
    out += std::string(2, '\0');
    out += name;
  }
  return out;
}

std::vector<byte> UdfBuilder::NameBytes(const UdfNodePlan& plan) const {
  if (!plan.rawName.empty()) return plan.rawName;
  // Code points of the UTF-8 name.
  std::vector<dword> points;
  const std::string& s = plan.name;
  for (size_t i = 0; i < s.size();) {
    const byte c = byte(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: C3 A9 has n = 2 and mask 1F, giving 3 << 6
    // | 29 = E9 in hexadecimal.
    dword p = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) p = p << 6 | (byte(s[i + k]) & 0x3F);
    points.push_back(p);
    i += size_t(n);
  }
  // One code point above 255 puts the whole name in the 16-bit form. An empty name counts as
  // narrow.
  const bool narrow = std::all_of(points.begin(), points.end(), [](dword p) { return p < 256; });
  std::vector<byte> out(1, narrow ? 8 : 16);
  for (dword p : points) {
    if (narrow) {
      out.push_back(byte(p));
    } else if (p >= 0x10000) {
      // A code point beyond 16 bits becomes a surrogate pair: 1F600 gives D83D and DE00, high byte
      // first.
      const dword v = p - 0x10000;
      const dword hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
      out.insert(out.end(), {byte(hi >> 8), byte(hi), byte(lo >> 8), byte(lo)});
    } else {
      out.insert(out.end(), {byte(p >> 8), byte(p)});
    }
  }
  return out;
}

std::vector<byte> UdfBuilder::Identifiers(int directory, uint64_t dataStart) const {
  // dataStart: the meta lbn of the directory's first data block, or of its entry when embedded
  // (then every identifier records the entry's block).
  const dword bs = options_.blockSize;
  const word metaPartition = options_.metadata ? 1 : 0;
  const bool embedded = options_.embedDirectories;
  std::vector<byte> out;
  auto add = [&](byte characteristics, int target, const std::vector<byte>& name) {
    const size_t length = 38 + name.size();
    // Identifiers are padded to a multiple of 4 bytes: a 5-byte name gives 43, stored as 44.
    const size_t padded = (length + 3) & ~size_t(3);
    const size_t at = out.size();
    out.resize(at + padded);
    Put16(&out, at + 16, 1);
    out[at + 18] = characteristics;
    out[at + 19] = byte(name.size());
    PutLongAd(&out, at + 20, bs, entryLbn_[size_t(target)], metaPartition);
    std::copy(name.begin(), name.end(), out.begin() + long(at + 38));
    const dword location = embedded ? dword(dataStart) : dword(dataStart + at / bs);
    PutTag(&out, at, 257, options_.revision >= 0x0200 ? 3 : 2, location, padded);
    return at;
  };
  const UdfNodePlan& dir = nodes_[size_t(directory)];
  // The first identifier names the parent: 0x0A is the directory bit 2 with the parent bit 8, and
  // its name is empty.
  add(0x0A, dir.parent, {});
  for (int child : dir.children) {
    const UdfNodePlan& c = nodes_[size_t(child)];
    // A link's identifier points at the target's entry and takes its directory bit from there, but
    // keeps its own name and characteristics.
    const int target = c.linkTo >= 0 ? c.linkTo : child;
    const byte directoryBit = nodes_[size_t(target)].fileType == 4 ? 2 : 0;
    const size_t at = add(byte(directoryBit | c.characteristics), target, NameBytes(c));
    const_cast<UdfBuilder*>(this)->fidOffset_[size_t(child)] = at;  // made absolute by Build
  }
  return out;
}

void UdfBuilder::Seal(std::vector<byte>* image, uint64_t offset) {
  std::vector<byte>& b = *image;
  // The whole 16-byte tag must lie within the image, since the subtraction below is unsigned.
  const size_t at = size_t(offset);
  // A CRC length past the bytes there (a test's damage) covers what there is.
  size_t crcLength = size_t(b[at + 10] | b[at + 11] << 8);
  if (crcLength > b.size() - at - 16) crcLength = b.size() - at - 16;
  Put16(&b, at + 8, udf::Crc16(b.data() + at + 16, crcLength));
  // The checksum is summed after the CRC is stored because it covers those bytes; byte 4, its own
  // place, is left out.
  byte sum = 0;
  for (size_t i = 0; i < 16; ++i) {
    if (i != 4) sum = byte(sum + b[at + i]);
  }
  b[at + 4] = sum;
}

uint64_t UdfBuilder::EntryBlock(int node) const {
  const UdfNodePlan& plan = nodes_[size_t(node)];
  // A link reports the entry of its target, having none itself.
  return MetaBlock(entryLbn_[size_t(plan.linkTo >= 0 ? plan.linkTo : node)]);
}

uint64_t UdfBuilder::FidOffset(int node) const { return fidOffset_[size_t(node)]; }

uint64_t UdfBuilder::DataBlock(int node) const {
  const UdfNodePlan& plan = nodes_[size_t(node)];
  // Directory data lies in the metadata space and file data directly in the partition, so the two
  // count from different bases.
  if (plan.fileType == 4) return MetaBlock(dataLbn_[size_t(node)]);
  return kPartitionStart + dataLbn_[size_t(node)];
}

uint64_t UdfBuilder::FileSetBlock() const { return MetaBlock(0); }
