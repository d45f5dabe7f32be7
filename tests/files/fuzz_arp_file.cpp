// Arbitrary bytes as an arpeggio file.
#include "files/arp_file.h"
#include "fuzz_loader.h"

// Hands each fuzz input to the arpeggio file loader through fuzz_one, which aborts when its record
// checks fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace tarvel;
  fuzzing::fuzz_one(
      bytes, size,
      [](FileLayer& layer, std::FILE* file, fuzzing::FuzzRecords& r) {
        return load_arp_file_from(layer, file, r.data, r.objects);
      });
  return 0;
}
