// The video controller as the operating system describes it (the properties
// of Win32_VideoController: Name, Description, AdapterCompatibility,
// AdapterRAM, VideoModeDescription, VideoProcessor, DriverVersion).
// Never fails: unknown properties and missing information answer empty / 0.
#pragma once

#include <cstdint>
#include <string>

namespace nevo {

// Text value of a property; with several controllers the last one that has it wins.
std::string wmi_string(const std::string& property);
// 32-bit integer value of a property (AdapterRAM in bytes, saturating at 4 GiB).
std::uint32_t wmi_int(const std::string& property);

}  // namespace nevo
