// The volume's records as the disc holds them: the descriptors, path-table records and directory
// records, laid out byte for byte (packed, little-endian halves first), and the sector size of the
// file-system layer. Plain data: nothing here owns or allocates anything. ISO9660.h includes this
// header; decoders read these records only against the limits of the buffer that holds them.
#ifndef ISO9660_VOLUMERECORDS_H_
#define ISO9660_VOLUMERECORDS_H_

#include <cstddef>

#include "IStorageDevice.h"
#include "types.h"

// The size of a logical sector in the file-system layer: the device's.
const dword ISO9660_SECTOR_SIZE = kStorageSectorSize;

#pragma pack(push, 1)

// The head shared by every descriptor of the volume-descriptor set, one sector each from
// sector 16 on.
struct ISOBaseVolumeDescriptor {
  byte type;   // 1 primary volume descriptor, 255 set terminator
  char id[5];  // "CD001"
  byte version;
  byte data[2041];
};

// The primary volume descriptor (type 1). Both-endian numbers are pairs: _l little-endian, _b
// big-endian; only the _l copies are read.
struct ISOPrimaryVolumeDescriptor {
  byte type;
  char id[5];
  byte version;
  byte unused1;
  char system_id[32];
  char volume_id[32];
  byte unused2[8];
  byte volume_space_size[8];
  byte unused3[32];
  byte volume_set_size[4];
  byte volume_sequence_number[4];
  word logical_block_size_l;
  word logical_block_size_b;
  dword path_table_size_l;
  dword path_table_size_b;
  dword type_l_path_table;
  dword opt_type_l_path_table;
  dword type_m_path_table;
  dword opt_type_m_path_table;
  byte root_directory_record[34];
  char volume_set_id[128];
  char publisher_id[128];
  char preparer_id[128];
  char application_id[128];
  char copyright_file_id[37];
  char abstract_file_id[37];
  char bibliographic_file_id[37];
  byte creation_date[17];
  byte modification_date[17];
  byte expiration_date[17];
  byte effective_date[17];
  byte file_structure_version;
  byte unused4;
  byte application_data[512];
  byte unused5[653];
};

// One record of the little-endian path table: an 8-byte head, `length` identifier bytes, and one
// fill byte when `length` is odd. Directory numbers are the records' 1-based positions.
struct ISOPathTableEntry {
  byte length;
  byte ext_attr_length;
  dword extent;
  word parentDirectory;
  char name[1];  // the first of `length` identifier bytes

  const char* identifier() const {
    return reinterpret_cast<const char*>(this) + offsetof(ISOPathTableEntry, name);
  }
};

// The flags byte of a directory record, bit 0 first.
struct ISODirectoryFlags {
  byte existence : 1;
  byte directory : 1;  // set for a directory
  byte associetedFile : 1;
  byte record : 1;
  byte protection : 1;
  byte reserved : 2;
  byte lastRecord : 1;  // set when this is not the file's final record
};

// One directory record: a 33-byte head followed by name_len name bytes. `length` is the size of
// the whole record; a zero length ends the records of a sector.
struct ISODirectoryEntry {
  byte length;
  byte ext_attr_length;
  dword extent_l;
  dword extent_b;
  dword size_l;
  dword size_b;
  byte date[7];  // years since 1900, month, day, hour, minute, second, offset from Greenwich
  ISODirectoryFlags flags;
  byte file_unit_size;
  byte interleave;
  word volume_sequence_number_l;
  word volume_sequence_number_b;
  byte name_len;
  char name[1];  // the first of name_len bytes: 0 names the directory itself, 1 its parent

  const char* identifier() const {
    return reinterpret_cast<const char*>(this) + offsetof(ISODirectoryEntry, name);
  }
};

#pragma pack(pop)

static_assert(sizeof(ISOBaseVolumeDescriptor) == ISO9660_SECTOR_SIZE, "descriptor layout");
static_assert(offsetof(ISOBaseVolumeDescriptor, id) == 1, "descriptor layout");
static_assert(offsetof(ISOBaseVolumeDescriptor, data) == 7, "descriptor layout");
static_assert(sizeof(ISOPrimaryVolumeDescriptor) == ISO9660_SECTOR_SIZE, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, volume_space_size) == 80, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, logical_block_size_l) == 128, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, path_table_size_l) == 132, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, type_l_path_table) == 140, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, type_m_path_table) == 148, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, root_directory_record) == 156, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, volume_set_id) == 190, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, creation_date) == 813, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, file_structure_version) == 881, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, application_data) == 883, "PVD layout");
static_assert(offsetof(ISOPrimaryVolumeDescriptor, unused5) == 1395, "PVD layout");
static_assert(offsetof(ISOPathTableEntry, extent) == 2, "path table layout");
static_assert(offsetof(ISOPathTableEntry, parentDirectory) == 6, "path table layout");
static_assert(offsetof(ISOPathTableEntry, name) == 8, "path table layout");
static_assert(sizeof(ISODirectoryFlags) == 1, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, extent_l) == 2, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, size_l) == 10, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, date) == 18, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, flags) == 25, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, volume_sequence_number_l) == 28,
              "directory record layout");
static_assert(offsetof(ISODirectoryEntry, name_len) == 32, "directory record layout");
static_assert(offsetof(ISODirectoryEntry, name) == 33, "directory record layout");
static_assert(sizeof(ISODirectoryEntry) == 34, "root record is a head and a one-byte name");

// The head of a directory record, without its name.
const dword ISO_DIRECTORY_RECORD_HEAD = offsetof(ISODirectoryEntry, name);

#endif  // ISO9660_VOLUMERECORDS_H_
