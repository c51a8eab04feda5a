// What a save cut off (the power gone, the program killed) leaves in Order Sheets, and taking it
// away: its claim (a record listing no sheets), the sheets committed under it, and part files.
#pragma once

#include <cstdint>
#include <string>

#include "disk/backend.h"

namespace ruvex {

// A claim this old is a save that stopped, not one still running on some computer: a save writes
// its last sheet and its full record within minutes.
inline constexpr uint64_t kUnfinishedAgeMs = 10 * 60 * 1000;
// A part file this old in Order Sheets is a write that stopped; one being written is younger.
inline constexpr uint64_t kStalePartAgeMs = 60 * 60 * 1000;

// Removes the part files in the library's Order Sheets folder older than kStalePartAgeMs. Best
// effort: one that cannot be removed stays for the next time.
void removeStaleParts(Backend& backend, const std::string& library, uint64_t nowMs);

// Removes the unfinished save `name`: the sheet files named for it ("{name}.png",
// "{name}-{k}of{n}.png"), then its claim. Refuses a finished order with "{name} is a finished
// order, so it was left as it is.", and a claim younger than kUnfinishedAgeMs with "{name} is still
// being saved on a computer of the shop; try again later."
void discardUnfinishedSave(Backend& backend, const std::string& library, const std::string& name,
                           uint64_t nowMs);

}  // namespace ruvex
