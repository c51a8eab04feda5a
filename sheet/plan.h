// The live plan of the sheet being built: laid out from the designs' saved facts exactly as the
// build will make it (same grid, sizes, arrangement, fillers and limits), without reading a file,
// with the film cost of all four layout modes.
#pragma once

#include "engine/json.h"

namespace ruvex {

// args: {lines: [{customer, file, qty, info}], settings, fillers: [{customer, file, info}],
// fillerWarnings: [text]}. info is the design's facts, or null when it has none.
//
// The answer is the plan: problems, notes, sheets, dpi, count, fillerCount, fillerList, packedIn,
// paddedIn, mainSq, fillSq, film and modes. A planned sheet is {W, H, placed, cuts, bands} in sheet
// pixels with the edges included; an ordered copy in `placed` names its line by index (`line`) with
// the design's box and its size on the grid (`box`, `pw`, `ph`), a filler names its design key
// (`spec`, null when unknown). When problems keep the sheet from being planned, `sheets` is empty
// and the plan stops where the problem was found (no dpi when no line is usable; no notes when
// the colour profiles clash).
Json planSheet(const Json& args);

// n rounded half up to hundredths in its shortest form: 22, 11.5, 0.25.
std::string inchText(double n);

}  // namespace ruvex
