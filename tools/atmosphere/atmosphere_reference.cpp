#include "atmosphere_reference.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace atmo {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;
constexpr double sun_irradiance = 100;
// The sun's disc as the pass draws it, half a degree in radius.
const double sun_disc_cos = std::cos(pi / 360);

// The sphere of incoming directions: the tables' own scattering-density sphere.
constexpr int sphere_theta = 16, sphere_phi = 32;
constexpr int directions = sphere_theta * sphere_phi;
// The grid of sky_light: altitudes squared towards the ground, sun cosines
// warped like the inscatter table's, denser about the horizon.
constexpr int grid_altitudes = 24, grid_sun = 48;
constexpr double lowest = 0.01, highest = Rt - Rg;
const double tan_mus = std::tan(1.386);

vec add(const vec& a, const vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
vec scale(const vec& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const vec& a, const vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec cross(const vec& a, const vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const vec& a) { return std::sqrt(dot(a, a)); }
vec unit(const vec& a) { return scale(a, 1 / length(a)); }

double safe_sqrt(double x) { return std::sqrt(std::max(0.0, x)); }

struct direction {
  vec w;
  double domega;
};

const std::vector<direction>& sphere() {
  static const std::vector<direction> dirs = [] {
    std::vector<direction> d;
    const double step = pi / sphere_theta;
    for (int i = 0; i < sphere_theta; ++i) {
      const double th = (i + 0.5) * step;
      for (int j = 0; j < sphere_phi; ++j) {
        const double ph = (j + 0.5) * step;
        d.push_back({{std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)},
                     step * step * std::sin(th)});
      }
    }
    return d;
  }();
  return dirs;
}

double grid_altitude(int i) {
  const double q = static_cast<double>(i) / (grid_altitudes - 1);
  return lowest + (highest - lowest) * q * q;
}
double grid_mu_s(int k) { return std::tan(1.1 * (2.0 * k / (grid_sun - 1) - 0.74)) / tan_mus; }

// Fractional grid positions of an altitude and a sun cosine.
double altitude_index(double h) {
  return std::sqrt(std::clamp((h - lowest) / (highest - lowest), 0.0, 1.0)) * (grid_altitudes - 1);
}
double sun_index(double mu_s) {
  const double u = (std::atan(std::clamp(mu_s, -1.0, 1.0) * tan_mus) / 1.1 + 0.74) / 2;
  return std::clamp(u, 0.0, 1.0) * (grid_sun - 1);
}

double density_r(double h) { return std::exp(-h / HR); }
double density_m(double h) { return std::exp(-h / HM); }

// Extinction per km at altitude h.
rgb extinction(double h) {
  const double rr = density_r(h), rm = density_m(h);
  return {betaR[0] * rr + betaMEx * rm, betaR[1] * rr + betaMEx * rm, betaR[2] * rr + betaMEx * rm};
}

// Transmittance of a straight segment from radius r with zenith cosine mu over
// length d (Simpson's rule).
rgb segment_transmittance(double r, double mu, double d) {
  constexpr int n = 24;
  rgb od{};
  for (int i = 0; i <= n; ++i) {
    const double t = d * i / n;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
    const rgb e = extinction(safe_sqrt(r * r + t * t + 2 * r * mu * t) - Rg);
    for (int c = 0; c < 3; ++c) od[c] += w * e[c];
  }
  rgb out;
  for (int c = 0; c < 3; ++c) out[c] = std::exp(-od[c] * d / n / 3);
  return out;
}

// Sunlight arriving at radius r with sun cosine mu_s: the table's
// transmittance, none with the sun below that point's horizon.
rgb sunlight(const tables& t, double r, double mu_s) {
  if (mu_s < horizon_mu(std::max(r, Rg))) return {};
  return transmittance_lookup(t, std::clamp(r, Rg, Rt), mu_s);
}

// The ground's radiance, a plain reflector lit by the sun and the sky.
rgb ground_light(const tables& t, double mu_s, double albedo) {
  const rgb sun = sunlight(t, Rg, mu_s), sky = irradiance_lookup(t, Rg, mu_s);
  rgb out;
  for (int c = 0; c < 3; ++c) out[c] = albedo / pi * sun_irradiance * (sun[c] * std::max(mu_s, 0.0) + sky[c]);
  return out;
}

// The radiance the tables give along direction w from radius r with the sun at
// (mu_s, nu): Rayleigh with all its orders, and Mie rebuilt from its red channel.
rgb table_sky(const tables& t, double r, double mu, double mu_s, double nu) {
  const rgba S = inscatter_lookup(t, r, mu, mu_s, nu);
  const double pr = phase_rayleigh(nu), pm = phase_mie(nu);
  const double mie = S[3] / std::max(S[0], 1e-4);
  rgb out;
  for (int c = 0; c < 3; ++c) out[c] = sun_irradiance * std::max(S[c] * pr + S[c] * mie * betaR[0] / betaR[c] * pm, 0.0);
  return out;
}

// Light arriving at one grid node from every direction of the sphere.
void node_light(const tables& t, double h, double mu_s, float* out) {
  const double r = Rg + h;
  const vec s{safe_sqrt(1 - mu_s * mu_s), 0, mu_s};
  const double muh = horizon_mu(r);
  const auto& dirs = sphere();
  for (int d = 0; d < directions; ++d) {
    const vec& w = dirs[static_cast<std::size_t>(d)].w;
    rgb L = table_sky(t, r, w[2], mu_s, std::clamp(dot(w, s), -1.0, 1.0));
    if (w[2] < muh) {
      const double dg = -r * w[2] - safe_sqrt(r * r * (w[2] * w[2] - 1) + Rg * Rg);
      const vec g = add(vec{0, 0, r}, scale(w, dg));
      const rgb lit = ground_light(t, dot(g, s) / Rg, ground_albedo);
      const rgb tr = segment_transmittance(r, w[2], dg);
      for (int c = 0; c < 3; ++c) L[c] += lit[c] * tr[c];
    }
    for (int c = 0; c < 3; ++c) out[d * 3 + c] = static_cast<float>(L[c]);
  }
}

int thread_count(int threads) {
  if (threads > 0) return threads;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Runs work(0 ... count - 1), items handed out one at a time.
void parallel(int count, int threads, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < std::min(thread_count(threads), count); ++k) pool.emplace_back(worker);
  worker();
  for (auto& th : pool) th.join();
}

// The Mie phase function with its constant factor taken out of the loops.
const double mie_factor = 1.5 / (4 * pi) * (1 - mieG * mieG) / (2 + mieG * mieG);
double mie_shape(double nu) {
  const double q = 1 + mieG * mieG - 2 * mieG * nu;
  return (1 + nu * nu) / (q * std::sqrt(q));
}

// The scattering density's two sums at a point, before the densities and
// scattering coefficients: incoming light weighted by the Rayleigh and by
// the Mie phase function towards the viewer.
struct density_sums {
  rgb rayleigh{}, mie{};
};

density_sums density_at(const sky_light& sky, const vec& p, const vec& v, const vec& s) {
  const double r = length(p);
  const vec up = scale(p, 1 / r);
  const double mu_s = std::clamp(dot(up, s), -1.0, 1.0);
  // The point's frame: zenith up, the sun in the x-z plane.
  vec e1 = add(s, scale(up, -mu_s));
  if (length(e1) < 1e-9) e1 = std::fabs(up[0]) < 0.9 ? cross(up, vec{1, 0, 0}) : cross(up, vec{0, 1, 0});
  e1 = unit(e1);
  const vec e2 = cross(up, e1);
  const vec vl{dot(v, e1), dot(v, e2), dot(v, up)};

  const double ai = altitude_index(r - Rg), si = sun_index(mu_s);
  const int a0 = std::min(static_cast<int>(ai), grid_altitudes - 2), s0 = std::min(static_cast<int>(si), grid_sun - 2);
  const double fa = ai - a0, fs = si - s0;
  const double w[4] = {(1 - fa) * (1 - fs), (1 - fa) * fs, fa * (1 - fs), fa * fs};
  const std::size_t n00 = static_cast<std::size_t>(a0) * grid_sun + s0;
  const std::size_t nodes[4] = {n00, n00 + 1, n00 + grid_sun, n00 + grid_sun + 1};

  density_sums out;
  // Rayleigh: its phase function is 1 + nu^2, so the sum is the light's
  // total and its second moment seen along the view.
  const double vv[6] = {vl[0] * vl[0], vl[1] * vl[1], vl[2] * vl[2], 2 * vl[0] * vl[1], 2 * vl[0] * vl[2], 2 * vl[1] * vl[2]};
  for (int k = 0; k < 4; ++k) {
    const float* m = &sky.moments[nodes[k] * moment_count * 3];
    for (int c = 0; c < 3; ++c) {
      double sum = m[c];
      for (int j = 0; j < 6; ++j) sum += vv[j] * m[(1 + j) * 3 + c];
      out.rayleigh[c] += w[k] * sum * 3 / (16 * pi);
    }
  }
  // Mie: peaked, summed direction by direction.
  const std::size_t stride = static_cast<std::size_t>(directions) * 3;
  const float* L[4];
  for (int k = 0; k < 4; ++k) L[k] = &sky.light[nodes[k] * stride];
  const auto& dirs = sphere();
  for (int d = 0; d < directions; ++d) {
    const direction& dir = dirs[static_cast<std::size_t>(d)];
    const double pm = mie_shape(std::clamp(dot(vl, dir.w), -1.0, 1.0)) * dir.domega;
    for (int c = 0; c < 3; ++c) {
      const int i = d * 3 + c;
      out.mie[c] += pm * (w[0] * L[0][i] + w[1] * L[1][i] + w[2] * L[2][i] + w[3] * L[3][i]);
    }
  }
  for (double& m : out.mie) m *= mie_factor;
  return out;
}

// One point of the march along the view ray.
struct march_point {
  double t = 0, h = 0, mu_s = 0;
  rgb transmittance{};  // from the camera to here
  rgb single{};         // sunlight scattered here towards the camera, per km
  vec p{};
};

// The step to the next point: small where the air thickens quickly along the
// ray (the Mie layer, steep rays) or the light dims quickly (dense air).
double step_length(double h, double mu_p) {
  const double dh = 0.2 + 0.05 * std::max(h, 0.0);
  const double along = dh / std::max(std::fabs(mu_p), 1e-6);
  const double dim = 0.02 / extinction(std::max(h, 0.0))[2];
  return std::clamp(std::min(along, dim), 0.01, 20.0);
}

// Whether the light from every direction must be summed again here: it
// changes with altitude (fastest near the ground) and the sun's height.
bool new_knot(const march_point& k, const march_point& p) {
  return std::fabs(p.h - k.h) > 0.5 + 0.2 * std::min(p.h, k.h) || std::fabs(p.mu_s - k.mu_s) > 0.03 ||
         p.t - k.t > 200;
}

}  // namespace

view_frame frame_of(const reference_view& v) {
  const double lat = v.lat * deg, lon = v.lon * deg;
  const vec up{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
  const vec east{-std::sin(lon), 0, std::cos(lon)};
  const vec north = cross(east, up);
  const auto toward = [&](double azimuth, double elevation) {
    const double a = azimuth * deg, e = elevation * deg;
    return add(scale(add(scale(north, std::cos(a)), scale(east, std::sin(a))), std::cos(e)), scale(up, std::sin(e)));
  };
  view_frame f;
  f.camera = scale(up, Rg + v.altitude);
  f.forward = unit(toward(v.heading, v.pitch));
  f.right = unit(add(scale(east, std::cos(v.heading * deg)), scale(north, -std::sin(v.heading * deg))));
  f.up = cross(f.forward, f.right);
  f.sun = unit(toward(v.sun_azimuth, v.sun_elevation));
  return f;
}

vec pixel_ray(const reference_view& v, const view_frame& f, int x, int y) {
  const double t = std::tan(v.fov * deg / 2);
  const double ex = ((x + 0.5) / v.width * 2 - 1) * t * v.width / v.height, ey = (1 - (y + 0.5) / v.height * 2) * t;
  return unit(add(add(scale(f.right, ex), scale(f.up, ey)), f.forward));
}

sky_light make_sky_light(const tables& t, int threads) {
  sky_light sky;
  for (int i = 0; i < grid_altitudes; ++i) sky.altitude.push_back(grid_altitude(i));
  for (int k = 0; k < grid_sun; ++k) sky.mu_s.push_back(grid_mu_s(k));
  sky.light.assign(static_cast<std::size_t>(grid_altitudes) * grid_sun * directions * 3, 0);
  sky.moments.assign(static_cast<std::size_t>(grid_altitudes) * grid_sun * moment_count * 3, 0);
  parallel(grid_altitudes * grid_sun, threads, [&](int n) {
    const int i = n / grid_sun, k = n % grid_sun;
    const float* L = &sky.light[static_cast<std::size_t>(n) * directions * 3];
    node_light(t, sky.altitude[static_cast<std::size_t>(i)], sky.mu_s[static_cast<std::size_t>(k)],
               &sky.light[static_cast<std::size_t>(n) * directions * 3]);
    float* m = &sky.moments[static_cast<std::size_t>(n) * moment_count * 3];
    const auto& dirs = sphere();
    for (int d = 0; d < directions; ++d) {
      const vec& w = dirs[static_cast<std::size_t>(d)].w;
      const double f[moment_count] = {1, w[0] * w[0], w[1] * w[1], w[2] * w[2], w[0] * w[1], w[0] * w[2], w[1] * w[2]};
      for (int j = 0; j < moment_count; ++j)
        for (int c = 0; c < 3; ++c) m[j * 3 + c] += static_cast<float>(f[j] * L[d * 3 + c] * dirs[static_cast<std::size_t>(d)].domega);
    }
  });
  return sky;
}

ray_light trace(const tables& t, const sky_light& sky, const vec& c, const vec& v, const vec& s, double albedo) {
  ray_light out;
  const double r = length(c), mu = dot(c, v) / r, nu = dot(v, s);
  const bool at_sun = nu >= sun_disc_cos;
  // The stretch of the ray inside the atmosphere (the RL sphere).
  const double q_top = r * r * (mu * mu - 1) + RL * RL;
  if (q_top < 0 || -r * mu + std::sqrt(q_top) <= 0) {
    if (at_sun) out.light = {sun_irradiance, sun_irradiance, sun_irradiance};
    return out;
  }
  const double t0 = r > RL ? -r * mu - std::sqrt(q_top) : 0.0;
  const double q_ground = r * r * (mu * mu - 1) + Rg * Rg;
  out.ground = mu < 0 && q_ground >= 0;
  const double t1 = out.ground ? -r * mu - std::sqrt(q_ground) : -r * mu + std::sqrt(q_top);
  const double pr = phase_rayleigh(nu), pm = phase_mie(nu);

  // March: the transmittance back to the camera from the densities, and
  // single scattering from the sunlight each point receives.
  std::vector<march_point> pts;
  rgb od{}, ext_prev{};
  for (double tt = t0;;) {
    march_point m;
    m.t = tt;
    m.p = add(c, scale(v, tt));
    const double rp = length(m.p);
    m.h = rp - Rg;
    m.mu_s = dot(m.p, s) / rp;
    const rgb ext = extinction(std::max(m.h, 0.0));
    if (!pts.empty())
      for (int k = 0; k < 3; ++k) od[k] += (ext_prev[k] + ext[k]) / 2 * (tt - pts.back().t);
    ext_prev = ext;
    const rgb sun = sunlight(t, rp, m.mu_s);
    const double dr = density_r(std::max(m.h, 0.0)), dm = density_m(std::max(m.h, 0.0));
    for (int k = 0; k < 3; ++k) {
      m.transmittance[k] = std::exp(-od[k]);
      m.single[k] = sun_irradiance * sun[k] * (betaR[k] * dr * pr + betaMSca * dm * pm);
    }
    pts.push_back(m);
    if (tt >= t1) break;
    tt = std::min(tt + step_length(m.h, dot(m.p, v) / rp), t1);
  }

  // Multiple scattering: the density from the light of every direction, summed
  // at knots along the ray and linear in between.
  std::vector<density_sums> sums(pts.size());
  std::size_t knot = 0;
  sums[0] = density_at(sky, pts[0].p, v, s);
  for (std::size_t i = 1; i < pts.size(); ++i) {
    if (i + 1 < pts.size() && !new_knot(pts[knot], pts[i])) continue;
    sums[i] = density_at(sky, pts[i].p, v, s);
    for (std::size_t j = knot + 1; j < i; ++j) {
      const double f = (pts[j].t - pts[knot].t) / (pts[i].t - pts[knot].t);
      for (int k = 0; k < 3; ++k) {
        sums[j].rayleigh[k] = sums[knot].rayleigh[k] * (1 - f) + sums[i].rayleigh[k] * f;
        sums[j].mie[k] = sums[knot].mie[k] * (1 - f) + sums[i].mie[k] * f;
      }
    }
    knot = i;
  }

  rgb prev{};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const march_point& m = pts[i];
    const double dr = density_r(std::max(m.h, 0.0)), dm = density_m(std::max(m.h, 0.0));
    rgb f;
    for (int k = 0; k < 3; ++k)
      f[k] = m.transmittance[k] *
             (m.single[k] + betaR[k] * dr * sums[i].rayleigh[k] + betaMSca * dm * sums[i].mie[k]);
    if (i > 0)
      for (int k = 0; k < 3; ++k) out.light[k] += (prev[k] + f[k]) / 2 * (m.t - pts[i - 1].t);
    prev = f;
  }

  const rgb& through = pts.back().transmittance;
  if (out.ground) {
    const rgb lit = ground_light(t, pts.back().mu_s, albedo);
    for (int k = 0; k < 3; ++k) out.light[k] += lit[k] * through[k];
  } else if (at_sun) {
    for (int k = 0; k < 3; ++k) out.light[k] += sun_irradiance * through[k];
  }
  return out;
}

double tone_map(double L, double exposure) {
  L *= exposure;
  return L < 1.413 ? std::pow(0.38317 * L, 1 / 2.2) : 1 - std::exp(-L);
}

std::vector<std::uint8_t> render(const tables& t, const sky_light& sky, const reference_view& v, double albedo,
                                 int threads) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(v.width) * v.height * 4, 255);
  const view_frame f = frame_of(v);
  parallel(v.height, threads, [&](int y) {
    for (int x = 0; x < v.width; ++x) {
      const ray_light L = trace(t, sky, f.camera, pixel_ray(v, f, x, y), f.sun, albedo);
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * v.width + x) * 4];
      for (int k = 0; k < 3; ++k)
        px[k] = static_cast<std::uint8_t>(std::lround(std::clamp(tone_map(L.light[k]), 0.0, 1.0) * 255));
    }
  });
  return rgba;
}

}  // namespace atmo
