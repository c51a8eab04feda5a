// Fuzz entry point for the PNG reader: any bytes either decode or fail with a GangError, and the
// profile of whatever decodes is classified. Both the whole decode and the row-by-row reader run,
// and the same bytes are also classified as iCCP data, which comes from the file as well.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/colour_rules.h"
#include "engine/gang_error.h"
#include "engine/png_reader.h"
#include "engine/trim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    ruvex::DecodedImage img = ruvex::gangDecode_(bytes, "fuzz");
    (void)ruvex::gangProfile_(img);
    (void)ruvex::gangTrimBox_(img);
    (void)ruvex::gangAlphaStats_(img);
  } catch (const ruvex::GangError&) {
  }
  (void)ruvex::gangProfile_(true, bytes, false);
  try {
    ruvex::PngRowReader reader(bytes, "fuzz");
    const size_t n = size_t(reader.header().w) * 4;
    if (n <= (size_t{1} << 24)) {
      if (reader.header().depth() == 16) {
        std::vector<uint16_t> row(n);
        while (reader.nextRow16(row)) {
        }
      } else {
        std::vector<uint8_t> row(n);
        while (reader.nextRow(row)) {
        }
      }
    }
  } catch (const ruvex::GangError&) {
  }
  return 0;
}
