// Table entries of the picture-side operations that take no file bytes.
#include "engine/gang_engine.h"

namespace ruvex {

void addPictureEntries(GangEngine&) {}

}  // namespace ruvex
