// The video controller on Linux, read from the DRM devices in sysfs:
//   Name, Description, VideoProcessor  the PCI device name (pci.ids), or the
//                                      kernel driver name for non-PCI devices
//   AdapterCompatibility               the PCI vendor name
//   DriverVersion                      the driver module's version, else the
//                                      kernel release (in-tree drivers)
//   VideoModeDescription               "W x H" of the first mode of the first
//                                      connected output
//   AdapterRAM                         dedicated video memory where the driver
//                                      reports it (amdgpu), else 0
//   CurrentHorizontalResolution, CurrentVerticalResolution  from that mode
// Like WMI with several controllers, the last card that has a value wins.
// Without DRM entries (containers, some virtual machines) the current GL
// context describes the controller instead: Name, Description and
// VideoProcessor its renderer string, AdapterCompatibility its vendor,
// DriverVersion its version.
#include "platform/x11/video_controller.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <GL/gl.h>

#include "platform/platform.h"

namespace nevo::platform {

namespace {

namespace fs = std::filesystem;

std::string first_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "0x10de" -> "10de"; empty when the file is missing or malformed.
std::string pci_id(const fs::path& p) {
  std::string v = lower_ascii(first_line(p));
  if (v.rfind("0x", 0) == 0) v.erase(0, 2);
  if (v.size() != 4 || !std::all_of(v.begin(), v.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return {};
  return v;
}

struct pci_names {
  std::string vendor, device;
};

// Vendor and device names from the PCI database:
//   "vvvv  Vendor name", then "\tdddd  Device name" lines under it.
pci_names lookup_pci(const video_sources& src, const std::string& vendor, const std::string& device) {
  pci_names r;
  for (const auto& file : src.pci_ids) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    bool in_vendor = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      if (line[0] != '\t') {
        if (in_vendor || line.rfind("C ", 0) == 0) break;  // vendor done, or the class section
        if (line.size() > 6 && lower_ascii(line.substr(0, 4)) == vendor) {
          r.vendor = line.substr(6);
          in_vendor = true;
        }
      } else if (in_vendor && line.size() > 7 && line[1] != '\t' && lower_ascii(line.substr(1, 4)) == device) {
        r.device = line.substr(7);
        break;
      }
    }
    return r;
  }
  return r;
}

struct card_info {
  std::string name, vendor, driver_version, mode;
  std::optional<std::uint64_t> vram;
  int width = 0, height = 0;
};

int card_number(const std::string& entry) {
  // "card0" .. "card15"; connectors ("card0-HDMI-A-1") and render nodes are not cards.
  if (entry.rfind("card", 0) != 0 || entry.size() == 4) return -1;
  for (std::size_t i = 4; i < entry.size(); i++)
    if (!std::isdigit(static_cast<unsigned char>(entry[i]))) return -1;
  return std::atoi(entry.c_str() + 4);
}

std::vector<card_info> read_cards(const video_sources& src) {
  std::vector<std::pair<int, fs::path>> cards;
  std::error_code ec;
  fs::path drm = fs::path(src.sysfs) / "class" / "drm";
  for (fs::directory_iterator it(drm, ec), end; !ec && it != end; it.increment(ec)) {
    int n = card_number(it->path().filename().string());
    if (n >= 0) cards.emplace_back(n, it->path());
  }
  std::sort(cards.begin(), cards.end());

  std::vector<card_info> out;
  for (const auto& [n, card] : cards) {
    card_info ci;
    fs::path dev = card / "device";
    std::string driver;
    std::error_code e2;
    fs::path link = fs::read_symlink(dev / "driver", e2);
    if (!e2) driver = link.filename().string();

    std::string vendor = pci_id(dev / "vendor"), device = pci_id(dev / "device");
    if (!vendor.empty() && !device.empty()) {
      pci_names names = lookup_pci(src, vendor, device);
      ci.vendor = names.vendor.empty() ? "PCI vendor " + vendor : names.vendor;
      ci.name = names.device.empty() ? "PCI device " + vendor + ":" + device : names.device;
    } else {
      ci.name = driver;
    }

    if (!driver.empty()) {
      ci.driver_version = first_line(fs::path(src.sysfs) / "module" / driver / "version");
      if (ci.driver_version.empty()) ci.driver_version = first_line(fs::path(src.proc) / "sys" / "kernel" / "osrelease");
    }

    std::string vram = first_line(dev / "mem_info_vram_total");
    if (!vram.empty() && std::all_of(vram.begin(), vram.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      ci.vram = std::strtoull(vram.c_str(), nullptr, 10);

    // Connectors of this card: "cardN-<connector>" beside it.
    std::vector<fs::path> connectors;
    std::string prefix = card.filename().string() + "-";
    for (fs::directory_iterator it(drm, e2), end; !e2 && it != end; it.increment(e2))
      if (it->path().filename().string().rfind(prefix, 0) == 0) connectors.push_back(it->path());
    std::sort(connectors.begin(), connectors.end());
    for (const auto& c : connectors) {
      if (first_line(c / "status") != "connected") continue;
      std::string mode = first_line(c / "modes");  // "1920x1080", sometimes with a trailing 'i'
      std::size_t x = mode.find('x');
      if (x == std::string::npos) continue;
      int w = std::atoi(mode.c_str()), h = std::atoi(mode.c_str() + x + 1);
      if (w <= 0 || h <= 0) continue;
      ci.width = w;
      ci.height = h;
      ci.mode = std::to_string(w) + " x " + std::to_string(h);
      break;
    }
    out.push_back(std::move(ci));
  }
  return out;
}

std::optional<std::string> text_of(const card_info& c, const std::string& property) {
  std::string p = lower_ascii(property);
  const std::string* v = nullptr;
  if (p == "name" || p == "description" || p == "videoprocessor") v = &c.name;
  else if (p == "adaptercompatibility") v = &c.vendor;
  else if (p == "driverversion") v = &c.driver_version;
  else if (p == "videomodedescription") v = &c.mode;
  if (!v || v->empty()) return std::nullopt;
  return *v;
}

std::optional<std::uint32_t> int_of(const card_info& c, const std::string& property) {
  std::string p = lower_ascii(property);
  if (p == "adapterram" && c.vram)
    return std::uint32_t(std::min<std::uint64_t>(*c.vram, std::numeric_limits<std::uint32_t>::max()));
  if (p == "currenthorizontalresolution" && c.width > 0) return std::uint32_t(c.width);
  if (p == "currentverticalresolution" && c.height > 0) return std::uint32_t(c.height);
  return std::nullopt;
}

// A string of the current GL context; empty without one.
std::string gl_string(GLenum which) {
  const GLubyte* s = glGetString(which);
  return s ? reinterpret_cast<const char*>(s) : "";
}

std::string gl_text_of(const std::string& property) {
  std::string p = lower_ascii(property);
  if (p == "name" || p == "description" || p == "videoprocessor") return gl_string(GL_RENDERER);
  if (p == "adaptercompatibility") return gl_string(GL_VENDOR);
  if (p == "driverversion") return gl_string(GL_VERSION);
  return {};
}

}  // namespace

std::string video_controller_string_from(const video_sources& src, const std::string& property) {
  const std::vector<card_info> cards = read_cards(src);
  if (cards.empty()) return gl_text_of(property);
  std::string result;
  for (const auto& c : cards)
    if (auto v = text_of(c, property)) result = *v;
  return result;
}

std::uint32_t video_controller_int_from(const video_sources& src, const std::string& property) {
  std::uint32_t result = 0;
  for (const auto& c : read_cards(src))
    if (auto v = int_of(c, property)) result = *v;
  return result;
}

std::string video_controller_string(const std::string& property) {
  return video_controller_string_from(video_sources{}, property);
}

std::uint32_t video_controller_int(const std::string& property) {
  return video_controller_int_from(video_sources{}, property);
}

}  // namespace nevo::platform
