// Table entries of the packing, arrangement, filler and film-rule operations.
#include "engine/gang_engine.h"

namespace ruvex {

void addGeometryEntries(GangEngine&) {}

}  // namespace ruvex
