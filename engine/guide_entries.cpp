// Table entries of the cut-guide and band-label operations.
#include "engine/gang_engine.h"

namespace ruvex {

void addGuideEntries(GangEngine&) {}

}  // namespace ruvex
