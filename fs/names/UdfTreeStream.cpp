// UdfTree's long listing without nodes in the tree (ListEntries): "." and "..", then the
// directory's identifiers a batch at a time in nodes of the listing's own, their file entries read
// together, each batch handed on in record order before the next is made.
#include <cstring>
#include <new>

#include "Fatal.h"
#include "UdfTreeWalk.h"

using TarnAPI::CString;

namespace {

// Entries made and read together at most: the listing's memory, whatever the directory holds.
const int kBatch = 256;

// The nodes of one batch and the characters of their names, reused from batch to batch. The
// names refer to `text` only once the batch is whole, so that its growth moves nothing they see.
class Batch {
 public:
  Batch() : nodes_(new (std::nothrow) RecordNode[kBatch]), count_(0) {}
  ~Batch() { delete[] nodes_; }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  bool Usable() const { return nodes_ != nullptr; }
  int Count() const { return count_; }
  bool Full() const { return count_ == kBatch; }
  RecordNode* At(int i) { return &nodes_[i]; }

  // A fresh node named by text[0, length) as the store would name it: the bytes after a zero
  // byte, if one is among them, become zeros.
  RecordNode* Add(const char* text, int length) {
    RecordNode* node = &nodes_[count_];
    node->~RecordNode();
    new (node) RecordNode();
    nameAt_[count_] = text_.size();
    nameLength_[count_] = length;
    ++count_;
    const void* zero = memchr(text, 0, size_t(length));
    const size_t kept =
        zero == nullptr ? size_t(length) : size_t(static_cast<const char*>(zero) - text);
    text_.insert(text_.end(), text, text + kept);
    text_.insert(text_.end(), size_t(length) - kept + 1, '\0');
    return node;
  }
  // Names every node of the batch, once it is whole.
  void Name() {
    for (int i = 0; i < count_; ++i)
      nodes_[i].name.Refer(text_.data() + nameAt_[i], nameLength_[i]);
  }
  void Clear() {
    count_ = 0;
    text_.clear();
  }

 private:
  RecordNode* nodes_;  // owned, kBatch of them
  int count_;
  System::Vector<char> text_;
  size_t nameAt_[kBatch];
  int nameLength_[kBatch];
};

}  // namespace

bool UdfTree::ListEntries(const CString& path, EntrySink* entries, bool* failed) {
  *failed = false;
  RecordNode* directory = Resolve(path, kDirectory, failed);
  if (directory == nullptr) return true;
  if (directory->listed || !directory->children.isEmpty()) return false;
  if (!directory->isDirectory) return true;
  // A listing whose identifiers cannot all be read is empty: see that they can before giving any.
  if (!WalkIdentifiers(directory, [](const char*, int, const udf::FileIdentifier&) {})) {
    *lastError_ = ISO9660_ERROR_READ;
    *failed = true;
    return true;
  }
  Batch batch;
  if (!batch.Usable()) {
    *lastError_ = ISO9660_ERROR_MEMORY;
    *failed = true;
    return true;
  }
  RecordNode self;
  RecordNode parent;
  self.name.Refer(".", 1);
  parent.name.Refer("..", 2);
  CopyOwnEntry(&self, directory);
  CopyOwnEntry(&parent, static_cast<const RecordNode*>(directory->parent));
  entries->Entry(&self, &self.attributes);
  entries->Entry(&parent, &parent.attributes);
  // Entries whose file entry cannot be read are left out, as List leaves them out.
  auto give = [&]() {
    batch.Name();
    if (!DetailNodes(
            batch.Count(), [&batch](int i) { return batch.At(i); }, false)) {
      *lastError_ = ISO9660_ERROR_READ;
      *failed = true;
    }
    for (int i = 0; i < batch.Count(); ++i) {
      RecordNode* node = batch.At(i);
      if (node->hasDetail) entries->Entry(node, &node->attributes);
    }
    batch.Clear();
  };
  const bool read =
      WalkIdentifiers(directory, [&](const char* text, int length, const udf::FileIdentifier& fid) {
        RecordNode* node = batch.Add(text, length);
        DescribeIdentifier(node, directory, fid);
        if (batch.Full()) give();
      });
  // The identifiers read a moment ago: one that fails now ends the listing where it stands.
  if (!read) {
    *lastError_ = ISO9660_ERROR_READ;
    *failed = true;
    return true;
  }
  if (batch.Count() > 0) give();
  return true;
}
