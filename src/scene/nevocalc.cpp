/*
 * Derives the values a frame is drawn with: camera axes, planet and sun vectors, each object's
 * light and visibility, and animated vessel geometry. update_planets stores positions and angles
 * from the simulator, and nevoreupdatevals then combines them with the camera. It picks one sun
 * and one planet, those nearest the camera, for the whole scene, and passes changed animation
 * states to animate. getskycolor relies on the rel_pos this pass writes. Mesh vertices are changed
 * in place, so animation works by differences between the stored and the new state.
 */
#include "scene/nevocalc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/failure.h"
#include "core/log.h"
#include "core/simtable.h"
#include "scene/planetres.h"

namespace nevo {

namespace {

// v turned into a frame with these rotation angles (x, then y, then z).
vec3 into_frame(vec3 v, const vec3& a) {
  vrotx(v, a.x);
  vroty(v, a.y);
  vrotz(v, a.z);
  return v;
}

// Null slots are skipped, and -1 means nothing was found. On equal distances the lower index wins
// because the test is strict.
int nearest_index(const nevoscene& scn, const vec3& from, bool suns) {
  int best = -1;
  double best_d = std::numeric_limits<double>::infinity();
  const std::size_t n = suns ? scn.suns.size() : scn.planets.size();
  for (std::size_t i = 0; i < n; ++i) {
    const vec3* pos = nullptr;
    if (suns) {
      if (scn.suns[i]) pos = &scn.suns[i]->pos;
    } else if (scn.planets[i]) {
      pos = &scn.planets[i]->pos;
    }
    if (!pos) continue;
    double d = vdist(*pos, from);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::uint32_t channel(double v) {
  // Limited to one byte, so getskycolor can shift and combine channels without one spilling into
  // the next.
  return static_cast<std::uint32_t>(std::clamp(std::nearbyint(v * 255.0), 0.0, 255.0));
}

// ---- animations ----

// The transform of one component, by a change of state.
struct step {
  double delta = 0;  // (new - old) / (s1 - s0)
  double from = 0;   // old state within the component's range, 0 ... 1
  double to = 0;     // new state, likewise
};

vec3 v3(const double* d) { return {d[0], d[1], d[2]}; }
void put3(double* d, const vec3& v) { d[0] = v.x, d[1] = v.y, d[2] = v.z; }

// The transform applied to a point (is_point) or a direction.
vec3 apply(const sim_anim_transform& t, const step& s, vec3 p, bool is_point) {
  switch (t.type) {
    case 1: {
      vec3 ref = v3(t.ref);
      if (is_point) p = vsub(p, ref);
      // The turn is relative to the current pose: only the share delta of the full angle is
      // applied, about an axis through ref.
      vrot_axis(p, v3(t.axis), -t.angle * s.delta);
      return is_point ? vadd(p, ref) : p;
    }
    case 2:
      return is_point ? vadd(p, vscale(v3(t.shift), s.delta)) : p;
    case 3: {
      double* c[3] = {&p.x, &p.y, &p.z};
      for (int i = 0; i < 3; ++i) {
        // The vertices already carry the old state's scale, so g is the ratio of new to old. For
        // scale 3, going from 0 to 0.5 gives 2 / 1 = 2 and from 0.5 to 1 gives 3 / 2 = 1.5,
        // together 3. The (1 - g) x ref term keeps ref fixed.
        const double k = t.scale[i] - 1;
        const double g = (k * s.to + 1) / (k * s.from + 1);
        *c[i] = *c[i] * g + (is_point ? (1 - g) * t.ref[i] : 0);
      }
      return p;
    }
    default:
      return p;
  }
}

void transform_group(typmshgrp& g, const sim_anim_transform& t, const step& s) {
  // Shifts and scales leave the normals as they are.
  const bool turn_normals = t.type == 1;
  for (pntyp& v : g.verts) {
    vec3 p = apply(t, s, {v.x, v.y, v.z}, true);
    v.x = static_cast<float>(p.x), v.y = static_cast<float>(p.y), v.z = static_cast<float>(p.z);
    if (turn_normals) {
      vec3 n = apply(t, s, {v.nx, v.ny, v.nz}, false);
      v.nx = static_cast<float>(n.x), v.ny = static_cast<float>(n.y), v.nz = static_cast<float>(n.z);
    }
  }
  g.bb_centre = apply(t, s, g.bb_centre, true);
  // Moving geometry stays in client arrays.
  g.host_flag = 0;
}

// Applies a component (and its children) to the vessel's geometry; returns its transform record.
sim_anim_transform apply_component(draw_rec& set, const sim_anim_comp& c, const step& s, int depth) {
  sim_anim_transform t{};
  sim_anim_get(&t, set.handle, c.id);
  if (t.mesh == -1) {
    // The points are overwritten through the pointer in the record, so the next change starts from
    // the moved positions.
    for (std::int32_t i = 0; i < t.point_count && t.points; ++i) put3(t.points + 3 * i, apply(t, s, v3(t.points + 3 * i), true));
  } else if (t.mesh >= 0 && t.mesh < set.mesh_count && t.mesh < static_cast<int>(set.meshes.size())) {
    if (typmsh* m = set.meshes[static_cast<std::size_t>(t.mesh)])
      for (std::int32_t i = 0; i < t.group_count && t.groups; ++i) {
        std::int32_t g = t.groups[i];
        // Group numbers outside the mesh are skipped.
        if (g >= 0 && g < static_cast<std::int32_t>(m->grps.size())) transform_group(m->grps[static_cast<std::size_t>(g)], t, s);
      }
  }
  // A cycle in the client's component tree must not hang the frame.
  if (depth > 64) return t;
  for (std::uint32_t i = 0; i < c.child_count && c.children; ++i) {
    const sim_anim_comp* child = c.children[i];
    if (!child) continue;
    sim_anim_transform ct = apply_component(set, *child, s, depth + 1);
    // A child's reference point and axis ride along with the parent and are stored back, so its
    // own later motion uses the moved hinge. The axis moves as a direction and is normalised
    // because a scaling parent would change its length.
    put3(ct.ref, apply(t, s, v3(ct.ref), true));
    if (ct.type == 1) put3(ct.axis, vnorm(apply(t, s, v3(ct.axis), false)));
    sim_anim_put(set.handle, child->id, &ct);
  }
  return t;
}

}  // namespace

vec3 planet_glow(const planet_rec& p) {
  if (p.draw && p.draw->haze) return {p.draw->haze->colour.x, p.draw->haze->colour.y, p.draw->haze->colour.z};
  return {1, 1, 1};
}

// Full light is the tint. When the planet stands between object and sun, the light fades with the
// depth of mid below the surface: 16500 m deep gives 0.5 plus ambient, and from 33000 m on the
// ambient level is the floor.
quat shadowed_light(const vec3& obj_pos, const vec3& sun_pos, const vec3& planet_pos, double planet_radius,
                    const vec3& tint, const vec4f& ambient) {
  quat light{tint.x, tint.y, tint.z, 1};
  vec3 mid;
  if (line_sphere_mid(obj_pos, sun_pos, planet_pos, planet_radius, mid) >= 0 &&
      vdot(vsub(planet_pos, obj_pos), vsub(planet_pos, sun_pos)) <= 0) {
    const double w = std::min(1.0, 1 - (planet_radius - vdist(planet_pos, mid)) / 33000);
    light = {w + ambient.x, w + ambient.y, w + ambient.z, 1};
    light.x = std::max(light.x, double(ambient.x));
    light.y = std::max(light.y, double(ambient.y));
    light.z = std::max(light.z, double(ambient.z));
  }
  light.w = std::max(light.w, 0.0);
  light.x = std::min(light.x, 1.0), light.y = std::min(light.y, 1.0), light.z = std::min(light.z, 1.0);
  light.w = std::min(light.w, 1.0);
  return light;
}

// nevoreupdatevals does not fetch these values itself, so this has to run first for it to see the
// current frame's planets.
void update_planets(nevoscene& scn) {
  for (auto& p : scn.planets) {
    if (!p) continue;
    p->pos = sim_obj_pos(p->handle);
    p->angles = m3_euler(sim_obj_rot(p->handle));
    update_planet_atm(*p);
  }
}

double getobapr(const nevoscene& scn, const vec3& pos, double r) {
  const double d = vdist(pos, scn.cam.pos);
  // Apparent radius in pixels: r = 10 at d = 1010 with height 1000 and tan(fov) = 0.5 gives 5000 /
  // 500 = 10. The floor of 1 keeps the result finite when the camera is inside the sphere.
  return r * scn.height * 0.5 / (std::tan(scn.fov) * std::max(d - r, 1.0));
}

rgba32 getskycolor(const nevoscene& scn, const planet_rec& planet, int mode) {
  (void)scn;
  try {
    const drawplanetrec* d = planet.draw;
    if (!d || !d->has_atm) return 0;
    if (!(vlen(planet.rel_pos) < d->atm_limit)) return 0;
    const vec3 u = vnorm(planet.pos), v = vnorm(planet.rel_pos);
    const double b = vdot(v, u);
    // b is 1 when the camera lies between the origin and the planet. The factor reaches 1 near b =
    // 0.5, is 0.4581 at b = 0 and drops to zero near b = -0.42, where the function returns 0.
    const double k = std::min(1.0839 * b + 0.4581, 1.0);
    double f = k;
    // Mode 0 also dims with thinning air: a quarter of the reference density halves f. Other modes
    // use the angle alone.
    if (mode == 0) f = d->atm_value > 0 ? k * std::sqrt(std::max(d->atm_density_now / d->atm_value, 0.0)) : 0;
    if (!(f > 0)) return 0;
    const double r = std::min(f * d->atm_colour.x, 1.0), g = std::min(f * d->atm_colour.y, 1.0),
                 bl = std::min(f * d->atm_colour.z, 1.0), a = std::min(0.85, f);
    // Red sits in the lowest byte and alpha in the highest.
    return channel(r) | channel(g) << 8 | channel(bl) << 16 | channel(a) << 24;
  } catch (const failure&) {
    log_error("RIROV", "Error in getskycolor");
    return 0;
  }
}

// Moves the geometry from the stored state to x but does not update the stored state; the caller
// must, or the same change would be applied again.
void animate(object_rec& obj, int k, double x) {
  draw_rec* set = obj.draw;
  if (!set || k < 0 || k >= set->anim_count || !set->anim_records) return;
  const auto& a = static_cast<const sim_anim_rec*>(set->anim_records)[k];
  const double stored = set->anim_states[static_cast<std::size_t>(k)];
  const bool forward = x > stored;
  for (std::uint32_t j = 0; j < a.comp_count && a.comps; ++j) {
    // Going back runs the components in reverse, so they are undone in the opposite order to the
    // one they were applied in.
    const sim_anim_comp* c = a.comps[forward ? j : a.comp_count - 1 - j];
    if (!c) continue;
    const double s0 = c->state0, s1 = c->state1;
    if (s1 == s0) continue;
    const double lo = std::min(s0, s1), hi = std::max(s0, s1);
    const double old_s = std::clamp(stored, lo, hi), new_s = std::clamp(x, lo, hi);
    if (new_s == old_s) continue;
    // For a range of 0.2 ... 0.6 and a change from 0.3 to 0.8, the new state is limited to 0.6,
    // giving delta 0.75, from 0.25 and to 1.
    step s{(new_s - old_s) / (s1 - s0), (old_s - s0) / (s1 - s0), (new_s - s0) / (s1 - s0)};
    apply_component(*set, *c, s, 0);
  }
}

void nevoreupdatevals(nevoscene& scn) {
  try {
    camview& cam = scn.cam;
    cam.angles = m3_euler(cam.rot);
    // The inverse of into_frame: opposite angles in the opposite order.
    auto turn_back = [&](vec3 v) {
      vrotz(v, -cam.angles.z);
      vroty(v, -cam.angles.y);
      vrotx(v, -cam.angles.x);
      return v;
    };
    cam.dir = turn_back({0, 0, 1});
    cam.up = turn_back({0, 1, 0});

    const int sun = nearest_index(scn, cam.pos, true);
    for (auto& pp : scn.planets) {
      if (!pp) continue;
      planet_rec& p = *pp;
      p.rel_pos = vsub(p.pos, cam.pos);
      // Without a sun the planets keep their previous sun position and colour.
      if (sun >= 0) {
        p.sun_pos = scn.suns[static_cast<std::size_t>(sun)]->pos;
        p.sun_colour = scn.suns[static_cast<std::size_t>(sun)]->colour;
      }
      p.cam_pos = into_frame(vsub(cam.pos, p.pos), p.angles);
      p.cam_dir = into_frame(cam.dir, p.angles);
      // The camera position in planet radii. rel_pos points from camera to planet, hence the minus
      // sign; a zero radius gives a zero vector.
      p.cam_pos_r = p.radius != 0 ? vscale(into_frame(p.rel_pos, p.angles), -1 / p.radius) : vec3{};
      p.sun_dir = into_frame(vsub(p.sun_pos, p.pos), p.angles);
    }

    const int near = nearest_index(scn, cam.pos, false);
    const planet_rec* np = near >= 0 ? scn.planets[static_cast<std::size_t>(near)].get() : nullptr;
    for (auto& op : scn.objects) {
      if (!op) continue;
      object_rec& obj = *op;
      obj.rel_pos = vsub(obj.pos, cam.pos);
      obj.planet_index = near;
      if (np) {
        obj.planet_pos = np->pos;
        obj.planet_radius = np->radius;
      }
      draw_rec* d = obj.draw;
      if (!d) continue;
      // Stays white when there is no planet to cast a shadow.
      d->light = {1, 1, 1, 1};
      if (np) {
        vec3 tint{1, 1, 1};
        if (scn.sun_tint) {
          vec4f c = rgba_to_f(np->sun_colour);
          tint = {c.x, c.y, c.z};
        }
        d->light = shadowed_light(obj.pos, np->sun_pos, np->pos, np->radius, tint, global_ambient);
        d->apparent_size = getobapr(scn, obj.pos, obj.radius);
        d->visible = d->apparent_size > 3;
        vec3 mid;
        // Hidden only if the line of sight runs deeper into the planet than the object's radius
        // and the object is beyond mid. An object of radius 20 stays visible at depth 15 and
        // disappears at 25.
        if (line_sphere_mid(cam.pos, obj.pos, np->pos, np->radius, mid) >= 0 &&
            np->radius - vdist(np->pos, mid) > obj.radius && vdist(obj.pos, cam.pos) > vdist(mid, cam.pos)) {
          d->visible = false;
          d->apparent_size = 0;
        }
      }
      const auto* anims = static_cast<const sim_anim_rec*>(d->anim_records);
      for (int k = 0; anims && k < d->anim_count; ++k) {
        const sim_anim_rec& a = anims[k];
        double& stored = d->anim_states[static_cast<std::size_t>(k)];
        if (a.comp_count != 0 && a.state != stored) {
          animate(obj, k, a.state);
          // Stored after animate, which needs the old value to work out the difference.
          stored = a.state;
        }
      }
    }
  } catch (const failure&) {
    // A failure ends the pass here; values already written stay, and later objects keep those of
    // the previous run.
    log_error("NEVO", "Error in nevoreupdatevals");
  }
}

}  // namespace nevo
