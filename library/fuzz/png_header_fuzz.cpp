// Fuzz entry point for the header facts: any bytes give facts or fail with a GangError, and the
// facts turn into the command's answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/gang_error.h"
#include "library/png_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    (void)ruvex::pngHeaderJson(ruvex::pngHeader(std::span<const uint8_t>(data, size))).dump();
  } catch (const ruvex::GangError&) {
  }
  return 0;
}
