// The design library's commands: a PNG's header facts and a design's facts with its thumbnail.
#pragma once

#include "command/command_table.h"
#include "disk/backend.h"

namespace ruvex {

// The most designs one design_facts_batch works out.
inline constexpr size_t kMostFactsAtOnce = 16;

// png_header {path}: the header facts of the file's first 65536 bytes.
// design_facts {library, customer, file, size, modified, old}: the design's facts worked out anew,
// its thumbnail written to the customer's .thumbs folder.
// design_facts_batch {library, customer, designs: [{file, size, modified, old}, …]}: the facts of
// up to kMostFactsAtOnce designs of one customer, worked out at once (their decoded pictures held
// within the facts' memory budget), answered as a list in the order asked. One round trip for
// several designs: a browser opens only a few connections to one server.
// All run on worker threads and reach the disk only through the backend.
void addLibraryCommands(CommandTable& table, Backend& backend);

}  // namespace ruvex
