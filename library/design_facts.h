// Working out a design's facts afresh: header facts, colour profile, exact trim and soft edges from
// a full decode, and the thumbnail written beside the designs.
#pragma once

#include <cstdint>
#include <string>

#include "disk/backend.h"
#include "engine/json.h"
#include "library/png_header.h"

namespace ruvex {

// The shape version of design facts.
inline constexpr int kFactsVersion = 3;

struct FactsRequest {
  std::string library;   // the library folder
  std::string customer;  // the customer's folder name
  std::string file;      // the design's file name, ".png" included
  uint64_t size = 0;     // from the folder listing
  uint64_t modified = 0;
  Json old;  // the facts held before, or null: dpiSet, filler and shopFiller carry over
};

// The new facts of the design Customers/{customer}/{file}, writing its thumbnail to
// Customers/{customer}/.thumbs/{file} (replacing any file there). Never fails for the design's own
// faults: an unreadable file, a file that is not a PNG, a decode failure or a picture with nothing
// visible end up in `error`; a thumbnail that cannot be made or written sets `noThumb`. Fails only
// for a customer or file name that is not a single name inside the library.
Json designFacts(Backend& backend, const FactsRequest& request);

// About the most memory working out a design's facts holds at once: the file's bytes and, for a
// design decoded whole, its image data joined into one stream (at most the file again), the
// decoded samples and the rows inflated before they are unfiltered (at most as many again).
uint64_t factsPeakBytes(uint64_t fileBytes, const HeaderFacts& header);

// Throws a GangError unless name is one plain path component (not empty, ".", "..", and without
// "/" or "\").
void requirePlainName(const std::string& name);

}  // namespace ruvex
