// The video-controller description on Linux when sysfs has no DRM entries:
// the current GL context names the controller. (X11 build only.)
#include <gtest/gtest.h>

#include <filesystem>

#include "gl_fixture.h"
#include "platform/x11/video_controller.h"
#include "support.h"

namespace {

std::string gl_text(GLenum which) { return reinterpret_cast<const char*>(glGetString(which)); }

}  // namespace

TEST(GpuInfo, WithoutDrmEntriesTheGlContextNamesTheController) {
  GL_TEST_CONTEXT();
  testsupport::temp_dir root("no-drm");
  nevo::platform::video_sources src;
  src.sysfs = root.path;  // no class/drm at all
  src.proc = root.path;
  using nevo::platform::video_controller_string_from;
  const std::string renderer = gl_text(GL_RENDERER);
  ASSERT_FALSE(renderer.empty());
  const struct {
    const char* property;
    std::string expected;
  } cases[] = {{"Name", renderer},
               {"Description", renderer},
               {"VideoProcessor", renderer},
               {"AdapterCompatibility", gl_text(GL_VENDOR)},
               {"DriverVersion", gl_text(GL_VERSION)},
               {"VideoModeDescription", ""}};
  for (const auto& c : cases) EXPECT_EQ(video_controller_string_from(src, c.property), c.expected) << c.property;

  // A card that sysfs does list is described from sysfs, not from GL.
  std::filesystem::create_directories(root / "class/drm/card0/device");
  testsupport::write_file(root / "class/drm/card0/device/vendor", "0x10de\n");
  testsupport::write_file(root / "class/drm/card0/device/device", "0x1c82\n");
  src.pci_ids = {root / "missing.ids"};
  EXPECT_EQ(video_controller_string_from(src, "Name"), "PCI device 10de:1c82");
}
