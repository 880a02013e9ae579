// CompressedFile: an open file of the volume whose data is stored zisofs-compressed, as a Rock
// Ridge ZF entry says; it reads as the inflated bytes. Internal to the file-system layer: the
// volume's GetFile hands it out as a File.
//
// Keeps the volume's device (not owned), which must outlive it, and owns the zisofs reader. Read()
// fails (returns 0) on any damage to the stored header, block table or streams: it never hands out
// bytes that the file does not hold. Never copied.
#ifndef ISO9660_COMPRESSEDFILE_H_
#define ISO9660_COMPRESSEDFILE_H_

#include "CString.h"
#include "File.h"
#include "IStorageDevice.h"
#include "Zisofs.h"

class CompressedFile : public File, private ZisofsSource {
 public:
  // The stored bytes are storedSize bytes from sector extent; name is the file's name.
  CompressedFile(IStorageDevice* device, dword extent, uint64_t storedSize,
                 const ZisofsParameters& parameters, const TarnAPI::CString& name);
  ~CompressedFile() override;

  dword Read(void* buffer, dword size) override;
  bool Seek(int position, int flag) override;
  uint64_t GetSize() const override;
  const char* GetName() { return name_; }

 private:
  bool ReadStored(uint64_t offset, dword length, byte* out) override;

  IStorageDevice* device_;
  dword extent_;
  ZisofsReader reader_;
  TarnAPI::CString name_;
  uint64_t pointer_;
};

#endif  // ISO9660_COMPRESSEDFILE_H_
