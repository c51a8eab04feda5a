// The sheet workflow's commands: the live plan, making a sheet with its progress, and sending a
// saved sheet to the RIP's hot folder.
#pragma once

#include "command/command_table.h"
#include "disk/backend.h"
#include "sheet/make_sheet.h"

namespace ruvex {

// plan_sheet {lines, settings, fillers, fillerWarnings}: the plan (pure, no disk).
// make_sheet {library, lines, fillers, settings, name}: {record, warnings}; one at a time.
// make_step {}: {building, step}, answered at any moment, also while make_sheet runs.
// send_to_hot_folder {library, hotFolder, record}: record is a record's name in Order Sheets (or
// the record itself); answers {copied: [the names used in the hot folder]}.
// All run on worker threads; the disk is reached only through the backend.
void addSheetCommands(CommandTable& table, Backend& backend);

// The same with another build (tests give one they control).
void addSheetCommands(CommandTable& table, Backend& backend, Builder builder, Clock clock = systemMillis);

}  // namespace ruvex
