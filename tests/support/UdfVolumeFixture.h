// The fixture base of the tests of the UDF names at the volume: NamedVolume's views over an
// image the UdfBuilder wrote, served from memory.
#ifndef ISO9660_TESTS_SUPPORT_UDFVOLUMEFIXTURE_H_
#define ISO9660_TESTS_SUPPORT_UDFVOLUMEFIXTURE_H_

#include <string>
#include <vector>

#include "support/NamedVolume.h"
#include "support/UdfBuilder.h"

class UdfVolumeFixture : public NamedVolume {
 protected:
  // Serves bytes and initialises a volume on them with names from source.
  bool MountBytes(const std::vector<byte>& bytes, ISO9660NameSource source = ISO9660_NAMES_UDF) {
    iso_.reset();
    device_.reset(new MemoryDevice(bytes));
    iso_.reset(new ISO9660(device_.get(), TarnAPI::CString("/cdrom")));
    return iso_->Initialize(source);
  }

  const EntryAttributes* Attributes(const std::string& path, const std::string& name) {
    for (DirectoryEntry* e : List(path)) {
      if (NameOf(e) == name) return iso_->GetAttributes(e);
    }
    return nullptr;
  }
};

// Writes bytes into image at offset.
inline void PokeBytes(std::vector<byte>* image, uint64_t offset, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) (*image)[size_t(offset) + i] = byte(bytes[i]);
}
inline void PokeLE32(std::vector<byte>* image, uint64_t offset, dword value) {
  for (int i = 0; i < 4; ++i) (*image)[size_t(offset) + i] = byte(value >> (8 * i));
}

#endif  // ISO9660_TESTS_SUPPORT_UDFVOLUMEFIXTURE_H_
