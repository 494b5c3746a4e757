// Where the Linux video-controller description comes from. Linux has no
// management interface like WMI; the kernel's DRM devices in sysfs and the
// PCI name database answer the same properties. No GL context is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nevo::platform {

struct video_sources {
  std::string sysfs = "/sys";
  std::string proc = "/proc";
  // The first of these that exists names vendors and devices.
  std::vector<std::string> pci_ids = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids",
                                      "/usr/share/pci.ids"};
};

// video_controller_string / video_controller_int over the given sources.
std::string video_controller_string_from(const video_sources& src, const std::string& property);
std::uint32_t video_controller_int_from(const video_sources& src, const std::string& property);

}  // namespace nevo::platform
