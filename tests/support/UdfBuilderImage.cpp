// UdfBuilder::Build: the layout of the image and the writing of its descriptors.
#include <algorithm>
#include <cstring>

#include "UdfBuilder.h"

namespace {

// Numbers are stored low byte first, and higher bits that do not fit are dropped.
void Put16(std::vector<byte>* b, size_t at, dword v) {
  (*b)[at] = byte(v);
  (*b)[at + 1] = byte(v >> 8);
}
void Put32(std::vector<byte>* b, size_t at, dword v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = byte(v >> (8 * i));
}
void Put64(std::vector<byte>* b, size_t at, uint64_t v) {
  Put32(b, at, dword(v));
  Put32(b, at + 4, dword(v >> 32));
}
void PutText(std::vector<byte>* b, size_t at, const char* text) {
  // No terminator is copied; the image's zeros pad the field, so the text must fit its place.
  memcpy(b->data() + at, text, strlen(text));
}
void PutRegid(std::vector<byte>* b, size_t at, const char* id, word revision) {
  // Byte 0 stays zero and the text has bytes 1 to 23, just enough for "*UDF Metadata Partition"; a
  // longer one would run into the revision at 24.
  PutText(b, at + 1, id);
  Put16(b, at + 24, revision);
}
void PutCharacterSet(std::vector<byte>* b, size_t at) { PutText(b, at + 1, "OSTA Compressed Unicode"); }
void PutDString(std::vector<byte>* b, size_t at, size_t size, const std::string& text) {
  (*b)[at] = 8;
  // Two bytes of the field are reserved: the compression identifier in front and the used length
  // at the end. "UDFVOL" in 32 bytes puts 8 in byte 0 and 7 in byte 31; text beyond 30 bytes is
  // cut.
  memcpy(b->data() + at + 1, text.data(), std::min(text.size(), size - 2));
  (*b)[at + size - 1] = byte(std::min(text.size(), size - 2) + 1);
}
void PutTime(std::vector<byte>* b, size_t at, const UdfTestTime& t) {
  // The top four bits hold the type 1 and the lower twelve the offset in two's complement: -60
  // minutes gives 0x1FC4.
  Put16(b, at, dword(0x1000 | (t.offset & 0xFFF)));
  Put16(b, at + 2, dword(t.year));
  (*b)[at + 4] = byte(t.month);
  (*b)[at + 5] = byte(t.day);
  (*b)[at + 6] = byte(t.hour);
  (*b)[at + 7] = byte(t.minute);
  (*b)[at + 8] = byte(t.second);
}
void PutLongAd(std::vector<byte>* b, size_t at, dword length, dword lbn, word partition) {
  Put32(b, at, length);
  Put32(b, at + 4, lbn);
  Put16(b, at + 8, partition);
}

const UdfTestTime kRecorded = {2024, 5, 6, 7, 8, 9, 0};

// Addresses the image by block and seals descriptors in place. Tag must come after the
// descriptor's fields are written, since its CRC covers them.
struct Writer {
  std::vector<byte>* image;
  dword bs;
  word version;
  size_t At(uint64_t block) const { return size_t(block * bs); }
  void Tag(uint64_t block, word id, dword location, size_t used) {
    const size_t at = At(block);
    Put16(image, at, id);
    Put16(image, at + 2, version);
    Put16(image, at + 6, 1);
    // The tag's own 16 bytes are not covered: a 512-byte descriptor records 496.
    Put16(image, at + 10, dword(used - 16));
    Put32(image, at + 12, location);
    UdfBuilder::Seal(image, at);
  }
};

// One allocation descriptor's bytes.
void AppendAd(std::vector<byte>* out, bool longForm, dword length, byte kind, dword lbn,
              word partition) {
  const size_t at = out->size();
  out->resize(at + (longForm ? 16 : 8));
  // The length has the low 30 bits and the kind the top two: kind 3 with 2048 bytes is 0xC0000800.
  // A length of 2^30 or more would spill into the kind.
  Put32(out, at, length | dword(kind) << 30);
  Put32(out, at + 4, lbn);
  if (longForm) Put16(out, at + 8, partition);
}

}  // namespace

// Works in two passes. The first gives entries, chain blocks, directories and file data their
// block numbers, which fixes the size of the image; the second writes descriptors that refer to
// each other by those numbers. The order in which the first pass hands out blocks defines the
// layout.
std::vector<byte> UdfBuilder::Build() {
  const dword bs = options_.blockSize;
  const size_t n = nodes_.size();
  const bool nsr3 = options_.revision >= 0x0200;
  // The fixed part of an entry, after which its allocation descriptors or embedded data begin.
  const size_t entryBase = options_.extended ? 216 : 176;
  // The layout starts afresh on each call, so nothing from an earlier Build remains.
  entryLbn_.assign(n, 0);
  dataLbn_.assign(n, 0);
  fidOffset_.assign(n, 0);
  aeds_.assign(n, {});
  // The extents of every file, relative to its first data block.
  std::vector<std::vector<UdfTestAd>> ads(n);
  std::vector<dword> dataBlocks(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const UdfNodePlan& s = nodes_[i];
    if (s.linkTo >= 0 || s.fileType == 4 || s.embedded) continue;
    if (!s.ads.empty()) {
      ads[i] = s.ads;
    } else {
      // Rounding down to whole blocks lets each extent start on a block: with 2048-byte blocks and
      // a limit of 5000, 10000 bytes become 4096, 4096 and 1808 at blocks 0, 2 and 4. The limit
      // must be at least one block, or the loop would not advance.
      const dword most = options_.maxExtent / bs * bs;
      for (uint64_t at = 0; at < s.data.size(); at += most) {
        ads[i].push_back({dword(std::min<uint64_t>(most, s.data.size() - at)), 0, dword(at / bs)});
      }
    }
    // Extents that are not recorded take no blocks here.
    for (const UdfTestAd& ad : ads[i]) {
      // Takes the furthest end, not the sum, so explicit extents may overlap or leave gaps.
      if (ad.kind == 0) dataBlocks[i] = std::max(dataBlocks[i], ad.lbn + (ad.length + bs - 1) / bs);
    }
  }
  // Metadata space: 0 the file set descriptor, 1 its terminator, then entries, chains and
  // directory data.
  dword meta = 2;
  for (size_t i = 0; i < n; ++i) {
    // A hard link gets no entry and keeps 0 here.
    if (nodes_[i].linkTo < 0) entryLbn_[i] = meta++;
  }
  std::vector<std::vector<dword>> aedLbns(n);
  for (size_t i = 0; i < n; ++i) {
    const int per = nodes_[i].aedAfter;
    if (per <= 0 || ads[i].size() <= size_t(per)) continue;
    // The entry holds the first `per` descriptors and each chain block up to `per` more: 7
    // descriptors with 3 per list leave 4, which take two blocks. This count must agree with the
    // split into lists below.
    for (size_t left = ads[i].size() - size_t(per); left > 0; left -= std::min(left, size_t(per))) {
      aedLbns[i].push_back(meta++);
    }
  }
  std::vector<std::vector<byte>> directories(n);
  for (size_t i = 0; i < n; ++i) {
    if (nodes_[i].fileType != 4 || nodes_[i].linkTo >= 0) continue;
    // This call serves only to learn the size, which depends on the names and not on block
    // numbers; the bytes are made again once the places are known.
    directories[i] = Identifiers(int(i), 0);
    const bool embedded = options_.embedDirectories && directories[i].size() <= bs - entryBase;
    // An embedded directory keeps data block 0, which later tells it apart: block 0 holds the file
    // set descriptor and is never given to a directory.
    if (embedded) continue;
    dataLbn_[i] = meta;
    meta += dword((directories[i].size() + bs - 1) / bs);
  }
  metaBase_ = options_.metadata ? 2 : 0;
  // With a metadata partition, two blocks hold the entries of the metadata file and its mirror,
  // followed by two copies of the metadata. For 10 metadata blocks the copies start at 2 and 12
  // and file data at 22.
  const dword dataStart = options_.metadata ? 2 + 2 * meta : meta;
  dword next = dataStart;
  for (size_t i = 0; i < n; ++i) {
    if (nodes_[i].fileType == 4) continue;
    // Links and embedded files also get a number here but take up no blocks.
    dataLbn_[i] = next;
    next += dataBlocks[i];
  }
  const dword partitionLength = next + 1;
  uint64_t total =
      std::max<uint64_t>(options_.blocks, uint64_t(kPartitionStart) + partitionLength + 1);
  // Whole 2048-byte sectors, as images are.
  while (total * bs % 2048 != 0) ++total;
  // Zero-filled, so fields that are not written below read as zero.
  std::vector<byte> image(size_t(total * bs), 0);
  Writer w{&image, bs, word(nsr3 ? 3 : 2)};
  // The partition reference for metadata: the metadata map is the second in the table, so its
  // number is 1.
  const word metaRef = options_.metadata ? 1 : 0;

  // Recognition sequence.
  const dword step = std::max<dword>(2048, bs);
  const char* ids[3] = {"BEA01", nsr3 ? "NSR03" : "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    // The sequence starts at byte 32768 whatever the block size, and each descriptor takes at
    // least 2048 bytes: 4096-byte blocks put them at 32768, 36864 and 40960.
    const size_t at = 32768 + size_t(i) * step;
    PutText(&image, at + 1, ids[i]);
    image[at + 6] = 1;
  }
  // Volume descriptor sequences, main and reserve.
  for (uint64_t base : {MainSequence(), ReserveSequence()}) {
    // Both sequences get the same descriptors; only the block numbers in the tags differ. Six
    // blocks are used of the 16 that the anchors state for each.
    size_t at = w.At(base);
    Put32(&image, at + 16, 1);
    PutDString(&image, at + 24, 32, options_.label);
    Put16(&image, at + 56, 1);
    Put16(&image, at + 58, 1);
    Put16(&image, at + 60, 2);
    Put16(&image, at + 62, 3);
    Put32(&image, at + 64, 1);
    Put32(&image, at + 68, 1);
    PutDString(&image, at + 72, 128, "0123456789ABCDEF" + options_.label);
    PutCharacterSet(&image, at + 200);
    PutCharacterSet(&image, at + 264);
    PutTime(&image, at + 376, kRecorded);
    PutRegid(&image, at + 388, "*test builder", 0);
    w.Tag(base, 1, dword(base), 512);
    at = w.At(base + 1);
    Put32(&image, at + 16, 2);
    PutRegid(&image, at + 20, "*UDF LV Info", options_.revision);
    PutCharacterSet(&image, at + 52);
    PutDString(&image, at + 116, 128, options_.label);
    w.Tag(base + 1, 4, dword(base + 1), 512);
    at = w.At(base + 2);
    Put32(&image, at + 16, 3);
    Put16(&image, at + 20, 1);
    PutRegid(&image, at + 24, nsr3 ? "+NSR03" : "+NSR02", 0);
    Put32(&image, at + 184, 1);
    Put32(&image, at + 188, kPartitionStart);
    Put32(&image, at + 192, partitionLength);
    w.Tag(base + 2, 5, dword(base + 2), 512);
    at = w.At(base + 3);
    Put32(&image, at + 16, 4);
    PutCharacterSet(&image, at + 20);
    PutDString(&image, at + 84, 128, options_.label);
    Put32(&image, at + 212, bs);
    PutRegid(&image, at + 216, "*OSTA UDF Compliant", options_.revision);
    // Points to the file set descriptor, block 0 of the metadata space.
    PutLongAd(&image, at + 248, bs, 0, metaRef);
    const dword maps = options_.metadata ? 2 : 1;
    // The table holds a 6-byte map for the physical partition and, when asked for, a 64-byte one
    // for the metadata partition.
    Put32(&image, at + 264, options_.metadata ? 70 : 6);
    Put32(&image, at + 268, maps);
    PutRegid(&image, at + 272, "*test builder", 0);
    Put32(&image, at + 432, 2 * bs);
    // The integrity extent of two blocks: the descriptor and the terminator written at 192 and 193
    // below.
    Put32(&image, at + 436, 192);
    image[at + 440] = 1;
    image[at + 441] = 6;
    Put16(&image, at + 442, 1);
    if (options_.metadata) {
      const size_t m = at + 446;
      image[m] = 2;
      image[m + 1] = 64;
      PutRegid(&image, m + 4, "*UDF Metadata Partition", options_.revision);
      Put16(&image, m + 36, 1);
      // Partition blocks 0 and 1, where the entries of the metadata file and its mirror are
      // written at the end of Build.
      Put32(&image, m + 40, 0);
      Put32(&image, m + 44, 1);
      Put32(&image, m + 48, 0xFFFFFFFF);
      Put32(&image, m + 52, 32);
      Put16(&image, m + 56, 1);
      image[m + 58] = 1;
    }
    w.Tag(base + 3, 6, dword(base + 3), 440 + (options_.metadata ? 70 : 6));
    at = w.At(base + 4);
    Put32(&image, at + 16, 5);
    // No extents are listed, so the descriptor ends after its 24 fixed bytes.
    w.Tag(base + 4, 7, dword(base + 4), 24);
    w.Tag(base + 5, 8, dword(base + 5), 512);
  }
  // Integrity: closed.
  {
    const size_t at = w.At(192);
    const dword maps = options_.metadata ? 2 : 1;
    PutTime(&image, at + 16, kRecorded);
    Put32(&image, at + 28, 1);
    // Nodes other than the root use 16 plus their index as unique number, so 16 + n lies above
    // them.
    Put64(&image, at + 40, 16 + n);
    Put32(&image, at + 72, maps);
    Put32(&image, at + 76, 46);
    // Two tables follow each other, free space and then size, each with one number per partition.
    // With two maps, free space is at 80 and 84, the sizes at 88 and 92, and the implementation
    // use at 96.
    for (dword i = 0; i < maps; ++i) {
      Put32(&image, at + 80 + 4 * i, 0);
      Put32(&image, at + 80 + 4 * maps + 4 * i, i == 0 ? partitionLength : meta);
    }
    const size_t use = at + 80 + 8 * maps;
    PutRegid(&image, use, "*test builder", 0);
    Put16(&image, use + 40, options_.revision);
    Put16(&image, use + 42, options_.revision);
    Put16(&image, use + 44, options_.revision);
    w.Tag(192, 9, 192, 80 + 8 * maps + 46);
    w.Tag(193, 8, 193, 512);
  }
  // Anchors.
  for (uint64_t block : {uint64_t(256), total - 1}) {
    const size_t at = w.At(block);
    Put32(&image, at + 16, 16 * bs);
    Put32(&image, at + 20, dword(MainSequence()));
    Put32(&image, at + 24, 16 * bs);
    Put32(&image, at + 28, dword(ReserveSequence()));
    // The tag records the anchor's own block, so the two anchors differ in their tags though they
    // name the same sequences.
    w.Tag(block, 2, dword(block), 512);
  }
  // File set descriptor.
  {
    const size_t at = w.At(MetaBlock(0));
    PutTime(&image, at + 16, kRecorded);
    Put16(&image, at + 28, 3);
    Put16(&image, at + 30, 3);
    Put32(&image, at + 32, 1);
    Put32(&image, at + 36, 1);
    PutCharacterSet(&image, at + 48);
    PutDString(&image, at + 112, 128, options_.label);
    PutCharacterSet(&image, at + 240);
    PutDString(&image, at + 304, 32, options_.label);
    // The root directory's entry, from which a reader reaches the rest of the tree.
    PutLongAd(&image, at + 400, bs, entryLbn_[0], metaRef);
    PutRegid(&image, at + 416, "*OSTA UDF Compliant", options_.revision);
    // Tags inside the partition record the block relative to their own space, here 0 and 1, unlike
    // those of the volume descriptors, which record the image block.
    w.Tag(MetaBlock(0), 256, 0, 512);
    w.Tag(MetaBlock(1), 8, 1, 512);
  }
  // Entries, with their descriptors or embedded data; directory and file data.
  auto entry = [&](uint64_t block, dword location, byte fileType, dword permissions, word flags,
                   uint64_t size, uint64_t recorded, const std::vector<byte>& area,
                   const UdfTestTime& time, uint64_t unique) {
    const size_t at = w.At(block);
    const bool x = options_.extended;
    // The extended form has additional fields, such as the object size at 64, so the offsets after
    // it depend on `x`.
    const size_t base = x ? 216 : 176;
    Put16(&image, at + 20, 4);
    Put16(&image, at + 24, 1);
    image[at + 27] = fileType;
    // The low bits tell how the area after the fixed part is read: 0 short descriptors, 1 long
    // ones, 3 embedded data.
    Put16(&image, at + 34, flags);
    Put32(&image, at + 36, 0xFFFFFFFF);
    Put32(&image, at + 40, 0xFFFFFFFF);
    Put32(&image, at + 44, permissions);
    Put16(&image, at + 48, 1);
    Put64(&image, at + 56, size);
    if (x) Put64(&image, at + 64, size);
    Put64(&image, at + (x ? 72 : 64), recorded);
    PutTime(&image, at + (x ? 80 : 72), time);
    PutTime(&image, at + (x ? 92 : 84), time);
    if (x) PutTime(&image, at + 104, time);
    PutTime(&image, at + (x ? 116 : 96), time);
    Put32(&image, at + (x ? 128 : 108), 1);
    PutRegid(&image, at + (x ? 168 : 128), "*test builder", 0);
    Put64(&image, at + (x ? 200 : 160), unique);
    Put32(&image, at + (x ? 212 : 172), dword(area.size()));
    // Copies only what fits in the entry's block, so an oversized area cannot overwrite the next
    // one; the length field above still records its full size.
    std::copy(area.begin(), area.begin() + long(std::min<size_t>(area.size(), bs - base)),
              image.begin() + long(at + base));
    w.Tag(block, x ? 266 : 261, location, std::min<size_t>(base + area.size(), bs));
  };
  for (size_t i = 0; i < n; ++i) {
    const UdfNodePlan& s = nodes_[i];
    if (s.linkTo >= 0) continue;
    const uint64_t unique = i == 0 ? 0 : 16 + i;
    std::vector<byte> area;
    word form = 0;
    uint64_t size = s.data.size();
    // Explicit extents set the size by the sum of their lengths, whatever the length of the node's
    // data.
    if (!s.ads.empty()) {
      size = 0;
      for (const UdfTestAd& ad : s.ads) size += ad.length;
    }
    uint64_t recorded = 0;
    if (s.fileType == 4) {
      const bool embedded = dataLbn_[i] == 0;
      const dword start = embedded ? entryLbn_[i] : dataLbn_[i];
      // Made again with the real start block, so that the tags record true locations. The call
      // also resets the children's offsets to places within the directory, which is why the origin
      // is added after it.
      const std::vector<byte> fids = Identifiers(int(i), start);
      size = fids.size();
      // Embedded identifiers begin behind the entry's fixed part, others at the start of their own
      // block.
      const size_t origin = w.At(MetaBlock(start)) + (embedded ? entryBase : 0);
      for (int child : s.children) fidOffset_[size_t(child)] += origin;
      if (embedded) {
        area = fids;
        form = 3;
      } else {
        // A short descriptor suffices because the directory's data lies in the same partition as
        // its entry.
        AppendAd(&area, false, dword(fids.size()), 0, dataLbn_[i], 0);
        std::copy(fids.begin(), fids.end(), image.begin() + long(w.At(MetaBlock(dataLbn_[i]))));
        recorded = (fids.size() + bs - 1) / bs;
      }
    } else if (s.embedded) {
      area.assign(s.data.begin(), s.data.end());
      form = 3;
    } else {
      // With a metadata partition the entry and the file's data lie in different partitions, and
      // only the long form can name the other one.
      form = options_.metadata ? 1 : 0;
      std::copy(s.data.begin(),
                s.data.begin() + long(std::min<size_t>(s.data.size(), size_t(dataBlocks[i]) * bs)),
                image.begin() + long(w.At(kPartitionStart + dataLbn_[i])));
      std::vector<std::vector<byte>> lists(1);
      // Without a chain the limit exceeds the number of extents, so a single list results.
      const size_t per = s.aedAfter > 0 ? size_t(s.aedAfter) : ads[i].size() + 1;
      for (size_t k = 0; k < ads[i].size(); ++k) {
        if (k > 0 && k % per == 0) lists.emplace_back();
        const UdfTestAd& ad = ads[i][k];
        // Extent blocks count from the file's first data block and become partition blocks here.
        AppendAd(&lists.back(), form == 1, ad.length, ad.kind, dataLbn_[i] + ad.lbn, 0);
        // Kind 2 has no blocks allocated and is left out of the recorded count; kind 1 is included
        // though nothing is written for it.
        if (ad.kind != 2) recorded += (ad.length + bs - 1) / bs;
      }
      // Each list but the last ends with the link to the next, an AED in metadata space.
      for (size_t k = 0; k + 1 < lists.size(); ++k) {
        AppendAd(&lists[k], form == 1, bs, 3, aedLbns[i][k], metaRef);
      }
      for (size_t k = 1; k < lists.size(); ++k) {
        const dword lbn = aedLbns[i][k - 1];
        const size_t at = w.At(MetaBlock(lbn));
        // Names the block before this one in the chain: the entry for the first, the preceding
        // chain block for the others.
        Put32(&image, at + 16, k == 1 ? entryLbn_[i] : aedLbns[i][k - 2]);
        Put32(&image, at + 20, dword(lists[k].size()));
        std::copy(lists[k].begin(), lists[k].end(), image.begin() + long(at + 24));
        w.Tag(MetaBlock(lbn), 258, lbn, 24 + lists[k].size());
        aeds_[i].push_back(MetaBlock(lbn));
      }
      area = lists[0];
    }
    // Replaces only the size the entry claims; the extents and the data written stay as they were.
    if (s.hasSize) size = s.size;
    entry(MetaBlock(entryLbn_[i]), entryLbn_[i], s.fileType, s.permissions, word(s.icbFlags | form),
          size, recorded, area, s.modified, unique);
  }
  if (options_.metadata) {
    // The metadata file and its mirror, in the physical partition: the second copy follows.
    for (int f = 0; f < 2; ++f) {
      std::vector<byte> area;
      // Both entries describe one extent of the full metadata length: the first copy at partition
      // block 2, the mirror directly behind it.
      AppendAd(&area, false, meta * bs, 0, 2 + dword(f) * meta, 0);
      const bool x = options_.extended;
      // The entry writer reads this option when called, so it is switched on for these two files,
      // which use the extended form whatever the caller chose, and restored afterwards.
      options_.extended = true;
      entry(kPartitionStart + dword(f), dword(f), byte(250 + f), 0, 0, uint64_t(meta) * bs, meta,
            area, {2024, 5, 6, 7, 8, 9, 0}, 0);
      options_.extended = x;
    }
    // The mirror is copied last: entries, chain blocks or directories written after this point
    // would be missing from it.
    memcpy(image.data() + w.At(kPartitionStart + 2 + meta),
           image.data() + w.At(kPartitionStart + 2), size_t(meta) * bs);
  }
  return image;
}
