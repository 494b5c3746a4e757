#include "shaders/nevoshaders.h"

namespace nevo {

void rebuild_programs(nevoscene&) {}

}  // namespace nevo
