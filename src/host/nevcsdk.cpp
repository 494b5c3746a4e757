#include "host/nevcsdk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "assets/grph.h"
#include "base/asys.h"
#include "core/log.h"
#include "gl/glgr.h"
#include "host/nevo.h"
#include "surface/glras_surface.h"

using namespace nevo;

namespace {

// The mesh set of an object slot when every common check passes, else null.
draw_rec* checked_set(std::int32_t object) {
  if (presence_marker != "TheNEVO") return nullptr;
  if (object < 1 || object > static_cast<std::int64_t>(scene.objects.size())) return nullptr;
  object_rec* rec = scene.objects[static_cast<std::size_t>(object - 1)].get();
  return rec ? rec->draw : nullptr;
}

// Whether a light handle is one of the set's lights (a handle of a light
// removed, or of a departed vessel's released set, is not).
bool owns(const draw_rec& set, const addon_light* light) {
  return light && std::any_of(set.lights.begin(), set.lights.end(), [&](const auto& l) { return l.get() == light; });
}

typmsh* mesh_of(draw_rec& set, std::int32_t mesh) {
  if (mesh < 0 || mesh >= static_cast<std::int32_t>(set.meshes.size())) return nullptr;
  return set.meshes[static_cast<std::size_t>(mesh)];
}

// A channel 0 ... 1 to a byte, rounded to nearest (halves to even).
std::uint32_t channel(double v) {
  double r = std::nearbyint(v * 255.0);
  return static_cast<std::uint32_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

extern "C" {

NEVO_EXPORT std::int32_t nevcSetFlags(std::int32_t object, std::int32_t flags) {
  draw_rec* set = checked_set(object);
  if (!set) return 0;
  std::int32_t previous = set->sdk_flag;
  if (flags != -1) set->sdk_flag = static_cast<std::uint8_t>(flags & 1);
  return previous;
}

NEVO_EXPORT addon_light* nevcAddLight(std::int32_t object, std::int32_t type, vec3 pos, vec3 dir, double red,
                                      double green, double blue, double cone, double range, double att_dist) {
  draw_rec* set = checked_set(object);
  if (!set) return nullptr;
  auto light = std::make_unique<addon_light>();
  light->enabled = 1;
  light->type = type;
  light->colour = channel(red) | channel(green) << 8 | channel(blue) << 16 | 0xFF000000u;
  light->cone = cone;
  light->range = range;
  light->att_dist = att_dist;
  light->intensity = 1.0;
  light->pos = pos;
  light->dir = dir;
  light->bind_type = 0;
  set->lights.push_back(std::move(light));
  set->light_count = static_cast<int>(set->lights.size());
  return set->lights.back().get();
}

NEVO_EXPORT void nevcBindLightThruster(std::int32_t object, addon_light* light, std::int32_t thruster) {
  draw_rec* set = checked_set(object);
  if (!set || !owns(*set, light)) return;
  light->intensity = 0;
  light->bind_type = 1;
  light->bind_index = thruster;
}

NEVO_EXPORT void nevcBindLightAnim(std::int32_t object, addon_light* light, std::int32_t mode, std::int32_t anim) {
  draw_rec* set = checked_set(object);
  if (!set || !owns(*set, light)) return;
  light->intensity = 0;
  light->bind_type = mode + 2;
  light->bind_index = anim;
}

NEVO_EXPORT void nevcLightRemove(std::int32_t object, addon_light* light) {
  draw_rec* set = checked_set(object);
  if (!set || !light) return;
  auto it = std::find_if(set->lights.begin(), set->lights.end(), [&](const auto& l) { return l.get() == light; });
  if (it == set->lights.end()) return;
  set->lights.erase(it);  // later lights move down, order kept; the record is released
  set->light_count = static_cast<int>(set->lights.size());
}

NEVO_EXPORT void nevcBindTexture(std::int32_t object, std::int32_t layer, std::int32_t mesh, std::int32_t group,
                                 srf_handle surface) {
  draw_rec* set = checked_set(object);
  if (!set) return;
  typmsh* m = mesh_of(*set, mesh);
  if (!m || group < 0 || group >= static_cast<std::int32_t>(m->grps.size())) return;
  srfrec* rec = surface ? txget(surface) : nullptr;
  if (!rec) return;
  typmshgrp& g = m->grps[static_cast<std::size_t>(group)];
  if (layer == 1) g.nmlspec_slot.tex = rec->gltex;
  else if (layer == 2) g.light_slot.tex = rec->gltex;
}

NEVO_EXPORT void nevcBindExtMesh(std::int32_t object, std::int32_t mesh, const char* name) {
  draw_rec* set = checked_set(object);
  if (!set || !name) return;
  typmsh* m = mesh_of(*set, mesh);
  if (!m) return;
  const std::string file = std::string("meshes\\") + name + ".msh";
  // A missing file binds nothing; one that is there but no regular file is said below.
  if (file_problem(platform::resolve_path(file)) == missing_file) return;
  typmsh ext;
  mesh_read_notes notes;
  const int read = rdmsh(ext, file, "textures/", &notes);
  if (!notes.text().empty())
    log_line("Graph", file + ": " + notes.text() + (read == 1 ? "; the rest is bound" : "; not bound"));
  if (read != 1) return;
  upload_mesh_textures(ext, false);
  const std::size_t groups = std::min(m->grps.size(), ext.grps.size());
  for (std::size_t i = 0; i < groups; ++i) {
    typmshgrp& dst = m->grps[i];
    const typmshgrp& src = ext.grps[i];
    dst.nmlspec_slot = src.nmlspec_slot;
    dst.light_slot = src.light_slot;
    const std::size_t verts = std::min(dst.verts.size(), src.verts.size());
    for (std::size_t j = 0; j < verts; ++j) {
      dst.verts[j].u2 = src.verts[j].u2;
      dst.verts[j].v2 = src.verts[j].v2;
    }
    // A vertex-buffer copy of the group holds the old coordinates.
    if (verts) dst.geom_dirty = 1;
  }
  // ext goes now; its GL textures stay alive in the groups that took them.
}

}  // extern "C"
