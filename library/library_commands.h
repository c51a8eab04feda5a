// The design library's commands: a PNG's header facts and a design's facts with its thumbnail.
#pragma once

#include "disk/backend.h"
#include "disk/command_table.h"

namespace ruvex {

// png_header {path}: the header facts of the file's first 65536 bytes.
// design_facts {library, customer, file, size, modified, old}: the design's facts worked out anew,
// its thumbnail written to the customer's .thumbs folder.
// Both run on worker threads and reach the disk only through the backend.
void addLibraryCommands(CommandTable& table, Backend& backend);

}  // namespace ruvex
