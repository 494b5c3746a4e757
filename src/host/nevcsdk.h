// The add-on exports: what vessel add-ons of the simulator call by name to
// give their vessels lights, extra texture layers and a flag. An object is
// named by its 1-based slot in the scene's object list (the number
// host_objectadded reported). Every export does nothing and returns its
// neutral result until initint has run, and whenever a check fails; none
// reports anything. They run on the simulator's thread, which is the thread
// of the entry points, and take no lock.
#pragma once

#include <cstdint>

#include "base/maths.h"
#include "core/nevodata.h"
#include "nevo/boundary.h"

extern "C" {

// Previous sdk_flag (0 or 1); unless flags is -1 the flag becomes bit 0 of flags.
NEVO_EXPORT std::int32_t nevcSetFlags(std::int32_t object, std::int32_t flags);
// A new light in the object's list (colour channels 0 ... 1, cone in degrees); null on a failed check.
NEVO_EXPORT nevo::addon_light* nevcAddLight(std::int32_t object, std::int32_t type, nevo::vec3 pos, nevo::vec3 dir,
                                            double red, double green, double blue, double cone, double range,
                                            double att_dist);
// The light follows a thruster's level from the next frame on; dark until then.
NEVO_EXPORT void nevcBindLightThruster(std::int32_t object, nevo::addon_light* light, std::int32_t thruster);
// The light follows an animation's state (mode 0 state, 1 one minus state,
// 2 on at 1.0, 3 on at 0.0) from the next frame on; dark until then.
NEVO_EXPORT void nevcBindLightAnim(std::int32_t object, nevo::addon_light* light, std::int32_t mode,
                                   std::int32_t anim);
// Removes the light from the object's list and releases it; a light not in the list is left alone.
NEVO_EXPORT void nevcLightRemove(std::int32_t object, nevo::addon_light* light);
// Layer 1 (normal/specular) or 2 (light map) of a mesh group takes the surface's texture.
NEVO_EXPORT void nevcBindTexture(std::int32_t object, std::int32_t layer, std::int32_t mesh, std::int32_t group,
                                 nevo::srf_handle surface);
// Takes the normal/specular and light layers and the second texture
// coordinates of a mesh's groups from "meshes\" + name + ".msh".
NEVO_EXPORT void nevcBindExtMesh(std::int32_t object, std::int32_t mesh, const char* name);

}  // extern "C"
