#include "core/callbacks.h"

namespace nevo {

host_callbacks host;

}  // namespace nevo
