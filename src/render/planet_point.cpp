/*
 * Turns a planet's surface colour and sunlit geometry into one point whose brightness follows the
 * star scale. The drawing call asks for the colour first; the colour step picks the nearest sun,
 * derives a magnitude from reflected light and maps it through the scale shared with the stars.
 * Alpha 0 is the signal that nothing is to be drawn.
 */
#include "render/planet_point.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "render/nevodraw.h"
#include "render/nevosky.h"
#include "scene/planetres.h"

namespace nevo {

namespace {

constexpr double sun_magnitude = -26.74;  // the Sun's apparent magnitude at 1 AU
constexpr double astronomical_unit = 149597870700.0;

// The share of its full-phase light a Lambert sphere sends at a phase angle.
double lambert_phase(double a) {
  const double pi = std::numbers::pi;
  // Falls from 1 at full phase through 1/pi (about 0.318) at a quarter turn to 0 at pi.
  return (std::sin(a) + (pi - a) * std::cos(a)) / pi;
}

const sun_rec* nearest_sun(const nevoscene& scn, const vec3& pos) {
  const sun_rec* best = nullptr;
  for (const auto& s : scn.suns)
    if (s && (!best || vdist(s->pos, pos) < vdist(best->pos, pos))) best = s.get();
  return best;
}

}  // namespace

double reflected_magnitude(double albedo, double radius, double distance, double sun_distance, double phase_angle) {
  const double a = std::clamp(phase_angle, 0.0, std::numbers::pi);
  const double share = albedo * lambert_phase(a) * (radius / distance) * (radius / distance) *
                       (astronomical_unit / sun_distance) * (astronomical_unit / sun_distance);
  // The negated test also catches NaN, and a zero distance ends here too, so log10 sees only
  // positive finite shares.
  if (!(share > 0) || !std::isfinite(share)) return std::numeric_limits<double>::infinity();
  return sun_magnitude - 2.5 * std::log10(share);
}

vec4f planet_point_colour(const nevoscene& scn, planet_rec& p) {
  const vec3 c = planet_surface_colour(scn, p);
  const double top = std::max({c.x, c.y, c.z});
  if (!(top > 0)) return {0, 0, 0, 0};
  double brightness = 1;
  if (const sun_rec* sun = nearest_sun(scn, p.pos)) {
    const vec3 to_sun = vsub(sun->pos, p.pos), to_eye = vsub(scn.cam.pos, p.pos);
    const double albedo = 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z;
    // Rounding can push the dot product just past 1, where acos would give NaN.
    const double phase = std::acos(std::clamp(vdot(vnorm(to_sun), vnorm(to_eye)), -1.0, 1.0));
    const double m = reflected_magnitude(albedo, p.radius, vlen(to_eye), vlen(to_sun), phase);
    // Stars this faint are not drawn either.
    if (!(m < star_scale().m_lo)) return {0, 0, 0, 0};
    brightness = star_brightness(star_scale(), m);
  }
  // Scales the largest channel to the brightness and keeps the hue: (0.2, 0.4, 0.1) at 0.5 gives k
  // = 1.25 and (0.25, 0.5, 0.125).
  const double k = brightness / top;
  return {static_cast<float>(c.x * k), static_cast<float>(c.y * k), static_cast<float>(c.z * k), 1};
}

void draw_planet_point(const nevoscene& scn, planet_rec& p, double size) {
  const vec4f colour = planet_point_colour(scn, p);
  if (colour.w > 0) draw_far_point(vsub(p.pos, scn.cam.pos), size, colour);
}

}  // namespace nevo
