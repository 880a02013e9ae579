// The builder's seeds for the name-source fuzz targets: small images whose Rock Ridge entries or
// Joliet names are damaged by hand, each in one way an authoring tool never writes, so that the
// fuzzer starts from inputs that already reach the decoders' edges.
#ifndef ISO9660_FUZZ_NAMESEEDS_H_
#define ISO9660_FUZZ_NAMESEEDS_H_

#include <functional>
#include <vector>

#include "support/ImageBuilder.h"

struct NamedSeed {
  const char* name;
  std::function<Image()> make;
};

std::vector<NamedSeed> NameSeeds();

#endif  // ISO9660_FUZZ_NAMESEEDS_H_
