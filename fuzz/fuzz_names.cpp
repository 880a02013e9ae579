// Fuzz targets for the names that come from every directory record: the input is an image from
// sector 16 on (FuzzDevice.h), initialised with the name source FUZZ_NAME_SOURCE names. Built
// three times: fuzz_rockridge (Rock Ridge), fuzz_joliet (Joliet) and fuzz_auto (the automatic
// choice, which falls back to Joliet; the primary names it may end on are fuzz_volume's, the UDF
// names fuzz_udf's).
//
// Each input goes through the steps of ExploreNames.h: every directory listed and climbed back
// through "..", every symbolic link listed as a directory, every file opened (links followed,
// zisofs files inflated) and read in pieces, and the record tree checked. A step that gives what
// a sound volume never gives traps, after printing what it was. With ISO9660_FUZZ_LOG set in the
// environment, every input's walk is printed on standard error as well, to see what a find does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzDevice.h"
#include "ISO9660.h"
#include "support/Explore.h"
#include "support/ExploreNames.h"

#ifndef FUZZ_NAME_SOURCE
#error "FUZZ_NAME_SOURCE names the source to fuzz"
#endif

namespace {
bool logging = false;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logging = getenv("ISO9660_FUZZ_LOG") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDevice device(data, size);
  ISO9660 iso(&device, TarnAPI::CString("", -1));
  if (!iso.Initialize(FUZZ_NAME_SOURCE)) {
    // A volume that fails says why.
    if (logging) fprintf(stderr, "Initialize fails with %d\n", iso.GetLastError());
    if (iso.GetLastError() == ISO9660_ERROR_NONE) __builtin_trap();
    return 0;
  }
  // The primary names that the automatic choice may fall back to are fuzz_volume's business,
  // the UDF names it may choose fuzz_udf's.
  if (FUZZ_NAME_SOURCE == ISO9660_NAMES_AUTO &&
      (iso.GetNameSource() == ISO9660_NAMES_PRIMARY || iso.GetNameSource() == ISO9660_NAMES_UDF)) {
    return 0;
  }
  std::string log;
  const std::string fault = explore::WalkNames(&iso, logging ? &log : nullptr);
  if (logging) fprintf(stderr, "%s", log.c_str());
  if (!fault.empty()) {
    fprintf(stderr, "%s\n", fault.c_str());
    __builtin_trap();
  }
  // A plain `ls` that tells the names without keeping nodes prints what the listing would, and a
  // scan of the entries with their attributes gives what it would.
  int compared = 0;
  explore::Walk([&](const std::string& path, size_t) {
    if (compared++ < 8 && !explore::NamesAgreeWithListing(&device, path, FUZZ_NAME_SOURCE)) {
      fprintf(stderr, "the names-only walk of %s differs from its listing\n", path.c_str());
      __builtin_trap();
    }
    // The mount's scan of a large directory gives what the listing gives.
    if (compared <= 8 && !explore::EntriesAgreeWithListing(&device, path, FUZZ_NAME_SOURCE)) {
      fprintf(stderr, "the scan of %s differs from its listing\n", path.c_str());
      __builtin_trap();
    }
    return iso.GetFileSystemEntries(TarnAPI::CString(path.c_str()));
  });
  return 0;
}
