/*
 * Forwards each property query by name to the platform layer and keeps no state.
 */
#include "base/gputools.h"

#include "platform/platform.h"

namespace nevo {

std::string wmi_string(const std::string& property) { return platform::video_controller_string(property); }

std::uint32_t wmi_int(const std::string& property) { return platform::video_controller_int(property); }

}  // namespace nevo
