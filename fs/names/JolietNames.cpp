#include <cstring>
#include <new>

#include "DirectoryRecords.h"
#include "Joliet.h"
#include "NameSources.h"
#include "Utf16.h"

namespace {

class JolietNames : public RecordNames {
 public:
  Outcome Describe(const ISODirectoryEntry* record, const RecordNode*, RecordNode* node) override {
    const byte* identifier = reinterpret_cast<const byte*>(record->identifier());
    const dword length = record->name_len;
    // The directory itself and its parent are named by one byte, as in the primary records.
    if (length == 1 && (identifier[0] == 0 || identifier[0] == 1)) {
      if (identifier[0] == 0) {
        SetPlainName(node, ".", 1);
      } else {
        SetPlainName(node, "..", 2);
      }
      return kListed;
    }
    char text[(255 / 2 + 1) * 3];
    static_assert(sizeof(text) >= 384, "room for the longest identifier in UTF-8");
    const dword converted = Utf16BeToUtf8(identifier, length, text, sizeof(text));
    const dword kept = converted == 0 ? 0 : JolietProperNameLength(text, converted);
    // Nothing before a ';' leaves no name, as for a primary record.
    if (kept == 0) {
      node->name = TarnAPI::CString();
      return kListed;
    }
    SetName(node, text, int(kept));
    return kListed;
  }
};

}  // namespace

RecordNames* NewJolietNames() { return new (std::nothrow) JolietNames; }
