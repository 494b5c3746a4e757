/*
 * Precomputes an atmosphere's transmittance, sky irradiance and inscatter tables, stores them as
 * raw floats and samples them with texture-like linear filtering. build() hands checked parameters
 * to a builder, whose run() integrates transmittance first, then single scattering, then one
 * further scattering order per loop turn. The passes talk through the builder's arrays: the
 * density pass turns the last order's light into dJ, the irradiance pass replaces dE, the
 * multiple-scattering pass overwrites dSR, and the sums land in E and S. That order matters
 * because later passes destroy what earlier ones read. The lookups at the end share the coordinate
 * mappings used while building.
 */
#include "atmosphere_tables.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

namespace atmo {

namespace {

constexpr double pi = std::numbers::pi;
// Tangent-ray length from the ground to the top of the atmosphere.
const double H_top = std::sqrt(Rt * Rt - Rg * Rg);
// The warp of the sun zenith cosine: 1.386 = 1.26 x 1.1, 0.74 = 1 - 0.26.
const double tan_mus = std::tan(1.386);
// Scales the warp of the view cosine so that transmittance_u maps mu = -0.15 to 0 and mu = 1 to
// atan(tan_15) / 1.5 = 1.
const double tan_15 = std::tan(1.5);

// Sample counts of the method's integrals.
constexpr int transmittance_steps = 500;
constexpr int inscatter_steps = 50;
// One angular step serves both axes, pi / 16 = 2 pi / 32, so sphere_phi must stay twice
// sphere_theta or the directions no longer cover the circle exactly once.
constexpr int sphere_theta = 16, sphere_phi = 32;      // scattering density: the whole sphere
// Here too a single step is used for both angles: (pi / 2) / 16 = 2 pi / 64, so hemi_phi must stay
// four times hemi_theta.
constexpr int hemi_theta = 16, hemi_phi = 64;          // sky irradiance: the upper hemisphere

double safe_sqrt(double x) { return std::sqrt(std::max(0.0, x)); }

// ---- linear filtering as the GPU does it ----

// One axis of a linear texture fetch: texels i0 and i0 + 1 (not yet clamped)
// with weights 1 - f and f.
struct tap {
  int i0 = 0;
  double f = 0;
};

// Texel i has its centre at u = (i + 0.5) / n. With n = 4, u = 0.5 gives c = 1.5, an even blend of
// texels 1 and 2; u = 0 gives c = -0.5, texels -1 and 0, which edge() later folds into texel 0.
tap linear_tap(double u, int n) {
  double c = u * n - 0.5;
  // std::clamp lets a NaN through, and converting one to int is undefined, so it has to be
  // replaced before the next steps.
  if (!(c == c)) c = 0;  // NaN
  // Bounds the index for the conversion to int without changing the result: at -1 or n both taps
  // already fold onto the same border texel.
  c = std::clamp(c, -1.0, static_cast<double>(n));
  const double fl = std::floor(c);
  return {static_cast<int>(fl), c - fl};
}

int edge(int i, int n) { return std::clamp(i, 0, n - 1); }

// A 2D RGB table, rows bottom up.
struct table2 {
  const float* data;
  int w, h;
  rgb at(int x, int y) const {
    const float* p = data + (static_cast<std::size_t>(edge(y, h)) * w + edge(x, w)) * 3;
    return {p[0], p[1], p[2]};
  }
  rgb bilinear(double u, double v) const {
    const tap tx = linear_tap(u, w), ty = linear_tap(v, h);
    rgb out{};
    const rgb a = at(tx.i0, ty.i0), b = at(tx.i0 + 1, ty.i0), c = at(tx.i0, ty.i0 + 1), d = at(tx.i0 + 1, ty.i0 + 1);
    for (int k = 0; k < 3; ++k)
      out[k] = (a[k] * (1 - tx.f) + b[k] * tx.f) * (1 - ty.f) + (c[k] * (1 - tx.f) + d[k] * tx.f) * ty.f;
    return out;
  }
};

// ---- the 4D table inside a 3D texture ----

struct grid4 {
  // The texture's x axis packs nu and mu_s together: x = slice * nmus + k. With nmus = 32, x = 70
  // is sun column 6 of nu slice 2. y is the mu axis and z the radius.
  int nr, nmu, nmus, nnu;
  int width() const { return nnu * nmus; }
  std::size_t texels() const { return static_cast<std::size_t>(width()) * nmu * nr; }
  std::size_t index(int x, int y, int z) const {
    return (static_cast<std::size_t>(z) * nmu + y) * width() + x;
  }
};

grid4 grid_of(const generator_params& p) { return {p.res_r, p.res_mu, p.res_mu_s, p.res_nu}; }

// Where (r, mu, mu_s) lands in the table: the r and mu axes, and the mu_s
// axis within one nu slice.
struct coords4 {
  tap r, mu, mus;
};

coords4 coords_of(const grid4& g, double r, double mu, double mu_s) {
  // rho is the distance from the point to its horizon, 0 on the ground and H_top at radius Rt. The
  // next line maps that range from the centre of the first texel to the centre of the last, so the
  // border texels hold the end values exactly.
  const double rho = safe_sqrt(r * r - Rg * Rg);
  const double ur = 0.5 / g.nr + rho / H_top * (1 - 1.0 / g.nr);
  const double rmu = r * mu;
  const double delta = rmu * rmu - r * r + Rg * Rg;
  double umu;
  // Rays that hit the ground use the lower half of the mu axis and the others the upper half. The
  // half-texel offsets keep u at or below 0.5 - 0.5 / nmu on one side and at or above 0.5 + 0.5 /
  // nmu on the other, so filtering doesn't blend across the jump at the horizon.
  if (rmu < 0 && delta > 0) {
    // Towards the ground: (r mu + sqrt(delta)) / rho written so that rho = 0 gives 0.
    umu = 0.5 - 0.5 / g.nmu + rho / (rmu - std::sqrt(delta)) * (0.5 - 1.0 / g.nmu);
  } else {
    umu = 0.5 + 0.5 / g.nmu + (-rmu + safe_sqrt(delta + H_top * H_top)) / (rho + H_top) * (0.5 - 1.0 / g.nmu);
  }
  // Undoes the mu_s spacing of inscatter_texel. mu_s = 1 gives atan(tan_mus) / 1.1 + 0.74 = 2,
  // halved to 1, the last texel's centre; the floor of -0.1975 lands almost on the first centre,
  // so a lower sun reads that column.
  const double umus =
      0.5 / g.nmus + (std::atan(std::max(mu_s, -0.1975) * tan_mus) / 1.1 + 0.74) * 0.5 * (1 - 1.0 / g.nmus);
  return {linear_tap(ur, g.nr), linear_tap(umu, g.nmu), linear_tap(umus, g.nmus)};
}

// Trilinear fetch of C channels from nu slice `slice` (may lie outside the
// table: the x coordinate is clamped to the edge as the GPU does).
template <int C>
void fetch(const float* tex, const grid4& g, int slice, const coords4& k, double* out) {
  const int W = g.width();
  // x is clamped to the whole width, not to one nu slice. What keeps a fetch inside its slice is
  // coords_of: for mu_s up to 1, u stops at the last column's centre, so when i0 + 1 falls into
  // the next slice its weight is zero up to rounding.
  const int xs[2] = {edge(slice * g.nmus + k.mus.i0, W), edge(slice * g.nmus + k.mus.i0 + 1, W)};
  const int ys[2] = {edge(k.mu.i0, g.nmu), edge(k.mu.i0 + 1, g.nmu)};
  const int zs[2] = {edge(k.r.i0, g.nr), edge(k.r.i0 + 1, g.nr)};
  const double wx[2] = {1 - k.mus.f, k.mus.f}, wy[2] = {1 - k.mu.f, k.mu.f}, wz[2] = {1 - k.r.f, k.r.f};
  for (int c = 0; c < C; ++c) out[c] = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int d = 0; d < 2; ++d) {
        const double w = wx[d] * wy[b] * wz[a];
        if (w == 0) continue;
        const float* p = tex + g.index(xs[d], ys[b], zs[a]) * C;
        for (int c = 0; c < C; ++c) out[c] += w * p[c];
      }
}

// The nu axis is not filtered by the texture: two fetches, linear between the
// two nearest slices.
struct nu_lerp {
  int s0 = 0;
  double f = 0;
};

// Slices are spaced evenly in nu from -1 to 1. With 8 slices nu = 0 gives lambda = 3.5, half of
// slice 3 and half of slice 4; nu = 1 gives slice 7 with f = 0, and lookup4 then needs no second
// fetch.
nu_lerp nu_of(const grid4& g, double nu) {
  const double lambda = (nu + 1) / 2 * (g.nnu - 1);
  const double fl = std::floor(std::clamp(lambda, -1.0, static_cast<double>(g.nnu)));
  return {static_cast<int>(fl), lambda - fl};
}

template <int C>
void lookup4(const float* tex, const grid4& g, const coords4& k, const nu_lerp& n, double* out) {
  fetch<C>(tex, g, n.s0, k, out);
  if (n.f == 0) return;
  double b[C];
  fetch<C>(tex, g, n.s0 + 1, k, b);
  for (int c = 0; c < C; ++c) out[c] = out[c] * (1 - n.f) + b[c] * n.f;
}

// ---- transmittance ----

double transmittance_u(double mu) { return std::atan((mu + 0.15) / 1.15 * tan_15) / 1.5; }
// Inverse of the v * v spacing in transmittance_pass, which packs rows near the ground: a quarter
// of the way up is already v = 0.5. A radius below Rg reads as 0.
double transmittance_v(double r) { return safe_sqrt((r - Rg) / (Rt - Rg)); }

rgb t_table(const table2& T, double r, double mu) { return T.bilinear(transmittance_u(mu), transmittance_v(r)); }

// Transmittance between x (r, mu) and the point at distance d along the ray,
// from two table values; the segment must not cross the ground.
rgb t_between(const table2& T, double r, double mu, double d) {
  const double r1 = safe_sqrt(r * r + d * d + 2 * r * mu * d);
  const double mu1 = r1 > 0 ? (r * mu + d) / r1 : mu;
  rgb num, den;
  // The transmittance of a segment is that from its start to the top divided by that from its end
  // to the top. A level or descending ray is read backwards, from the far point to the near one,
  // since looking down along it could run below the horizon, where the table holds next to nothing
  // and the quotient would be meaningless.
  if (mu > 0) {
    num = t_table(T, r, mu);
    den = t_table(T, r1, mu1);
  } else {
    num = t_table(T, r1, -mu1);
    den = t_table(T, r, -mu);
  }
  rgb out;
  // Filtering errors can push the quotient slightly above 1, which would create light, hence the
  // cap. A zero denominator counts as opaque.
  for (int c = 0; c < 3; ++c) out[c] = den[c] > 0 ? std::min(num[c] / den[c], 1.0) : 0.0;
  return out;
}

// Returns the length of ground-density air, in km, that the ray crosses, for a density falling by
// e over each Hx. Colour enters only when the caller multiplies by its coefficients, so one
// integral per scale height serves all three channels.
double optical_depth(double Hx, double r, double mu) {
  // A ray blocked by the ground gets a depth so large that the exponential taken by the callers is
  // practically zero, which makes the table opaque below the horizon.
  if (mu < horizon_mu(r)) return 1e9;
  const double L = limit(r, mu);
  const double dx = L / transmittance_steps;
  double sum = 0;
  for (int i = 0; i <= transmittance_steps; ++i) {
    const double t = i * dx;
    const double rt = safe_sqrt(r * r + t * t + 2 * r * mu * t);
    const double y = std::exp(-(rt - Rg) / Hx);
    // Trapezoid rule: 500 intervals need 501 samples, with the two end samples counted half.
    sum += (i == 0 || i == transmittance_steps) ? y / 2 : y;
  }
  return sum * dx;
}

// ---- texel values of the other tables ----

struct irr_texel {
  double r, mu_s;
};
irr_texel irradiance_texel(const generator_params& p, int x, int y) {
  // The first and last texels hold the ends of the ranges, mu_s from -0.2 to 1 and radius from Rg
  // to Rt. Each division is by the size less one, which is why check_params asks for at least 2.
  return {Rg + (Rt - Rg) * y / (p.irradiance_h - 1), -0.2 + 1.2 * x / (p.irradiance_w - 1)};
}

rgb e_table(const table2& E, double r, double mu_s) {
  return E.bilinear((mu_s + 0.2) / 1.2, (r - Rg) / (Rt - Rg));
}

// ---- running work on every (layer, row) of a table ----

int thread_count(const generator_params& p) {
  // Zero asks for as many threads as the hardware reports; that report may itself be 0 when
  // unknown, and then one thread is used.
  if (p.threads > 0) return p.threads;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

// Runs work(0 ... count - 1) on the parameters' threads, handing out items
// one at a time; progress is reported from the calling thread.
template <class F>
void parallel_for(int count, int threads, const std::string& stage, const progress_fn& progress, F work) {
  // fetch_add gives each index to exactly one worker, in no fixed order across threads, so work
  // may write only to places owned by its item. done rises after the work itself, so the fraction
  // reported counts finished items.
  std::atomic<int> next{0}, done{0};
  auto worker = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      work(i);
      done.fetch_add(1);
    }
  };
  std::vector<std::thread> pool;
  const int n = std::max(1, std::min(threads, count));
  for (int t = 0; t < n; ++t) pool.emplace_back(worker);
  // The calling thread does no items; it polls every 250 ms while reporting. With an empty
  // progress function it goes straight to the joins, which are what guarantee that the results are
  // complete on return.
  if (progress) {
    progress(stage, 0);
    while (done.load() < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      progress(stage, static_cast<double>(done.load()) / count);
    }
  }
  for (auto& t : pool) t.join();
  if (progress) progress(stage, 1);
}

// A texel's scattering geometry in its local frame (zenith +z): view v and
// sun s, with nu clamped to what the two cosines allow.
struct local_frame {
  double vx, vz;      // v = (vx, 0, vz)
  double sx, sy, sz;  // s
};

// Puts v in the x-z plane, so nu = vx * sx + mu * mu_s can be solved for sx, and sy follows from
// unit length. The table's axes are independent and include triples no geometry allows, hence the
// clamp. With mu = 1 and mu_s = 0.5 the spread is 0, nu becomes 0.5 and s = (0, 0.866, 0.5).
local_frame frame_of(double mu, double mu_s, double nu) {
  mu = std::clamp(mu, -1.0, 1.0);
  mu_s = std::clamp(mu_s, -1.0, 1.0);
  const double spread = std::sqrt((1 - mu * mu) * (1 - mu_s * mu_s));
  nu = std::clamp(nu, mu * mu_s - spread, mu * mu_s + spread);
  const double vx = std::sqrt(1 - mu * mu);
  const double sx = vx == 0 ? 0.0 : (nu - mu * mu_s) / vx;
  return {vx, mu, sx, safe_sqrt(1 - sx * sx - mu_s * mu_s), mu_s};
}

// ---- the generator ----

struct builder {
  // build() fills this aggregate by position, so the order of the members must match its
  // initializer.
  generator_params p;
  grid4 g;
  int threads;
  progress_fn progress;

  std::vector<float> T;                  // transmittance, RGB
  // Begins as direct sunlight, which density_pass needs for the first reflection off the ground. E
  // starts at zero and adds dE only after irradiance_pass has replaced it, so the direct part
  // stays out of the sky irradiance.
  std::vector<float> dE;                 // irradiance of the current order, RGB
  std::vector<float> E;                  // accumulated sky irradiance, RGB
  // dSR changes meaning: after single_pass it is Rayleigh light without its phase function, from
  // order 2 on the full light of that order with the phases worked in. dSM holds single Mie
  // scattering without its phase and is not updated later, so it may be read only where `first` is
  // set.
  std::vector<float> dSR, dSM, dJ;       // 4D, RGB
  std::vector<float> S;                  // 4D, RGBA

  // These views borrow the vectors' storage. Each pass takes its own, because assigning or moving
  // a vector may leave an older view dangling.
  table2 t_tab() const { return {T.data(), p.transmittance_w, p.transmittance_h}; }
  table2 de_tab() const { return {dE.data(), p.irradiance_w, p.irradiance_h}; }

  std::string order_stage(int n, const char* what) const { return "order " + std::to_string(n) + ": " + what; }

  void transmittance_pass() {
    const int W = p.transmittance_w, Hh = p.transmittance_h;
    T.assign(static_cast<std::size_t>(W) * Hh * 3, 0);
    parallel_for(Hh, threads, "transmittance", progress, [&](int y) {
      const double v = (y + 0.5) / Hh;
      const double r = Rg + v * v * (Rt - Rg);
      for (int x = 0; x < W; ++x) {
        const double u = (x + 0.5) / W;
        // Inverse of transmittance_u at the texel's centre. The tangent packs columns around mu =
        // -0.15, near the horizon, where the path through the air changes fastest with angle.
        const double mu = -0.15 + 1.15 * std::tan(1.5 * u) / tan_15;
        const double odR = optical_depth(HR, r, mu), odM = optical_depth(HM, r, mu);
        for (int c = 0; c < 3; ++c)
          T[(static_cast<std::size_t>(y) * W + x) * 3 + c] = static_cast<float>(std::exp(-(betaR[c] * odR + betaMEx * odM)));
      }
    });
  }

  void direct_irradiance_pass() {
    const table2 Tt = t_tab();
    dE.assign(static_cast<std::size_t>(p.irradiance_w) * p.irradiance_h * 3, 0);
    for (int y = 0; y < p.irradiance_h; ++y)
      for (int x = 0; x < p.irradiance_w; ++x) {
        const irr_texel e = irradiance_texel(p, x, y);
        const rgb t = t_table(Tt, e.r, e.mu_s);
        // The cosine converts the beam into light falling on a level surface; a sun below the
        // horizontal gives zero instead of a negative value.
        for (int c = 0; c < 3; ++c)
          dE[(static_cast<std::size_t>(y) * p.irradiance_w + x) * 3 + c] =
              static_cast<float>(t[c] * std::max(e.mu_s, 0.0));
      }
  }

  void single_pass() {
    const table2 Tt = t_tab();
    dSR.assign(g.texels() * 3, 0);
    dSM.assign(g.texels() * 3, 0);
    // An item is one row (z, y) of the 3D table, so threads write disjoint ranges of dSR and dSM.
    parallel_for(g.nr * g.nmu, threads, "single scattering", progress, [&](int item) {
      const int z = item / g.nmu, y = item % g.nmu;
      for (int x = 0; x < g.width(); ++x) {
        const sample4 s = inscatter_texel(p, x, y, z);
        double R[3] = {}, M[3] = {};
        const double L = limit(s.r, s.mu);
        const double dx = L / inscatter_steps;
        for (int i = 0; i <= inscatter_steps; ++i) {
          const double t = i * dx;
          double rt = safe_sqrt(s.r * s.r + t * t + 2 * s.r * s.mu * t);
          // The sample lies at x + t v, so its dot product with s is r mu_s + t nu, and dividing
          // by its radius gives the local sun cosine.
          const double mus_t = rt > 0 ? (s.r * s.mu_s + t * s.nu) / rt : s.mu_s;
          // Rounding can put the end of a ground-bound ray slightly below Rg; lifting it back
          // keeps the density at or below its ground value and the table radius in range.
          rt = std::max(rt, Rg);
          if (mus_t < horizon_mu(rt)) continue;
          const rgb view = t_between(Tt, s.r, s.mu, t), sun = t_table(Tt, rt, mus_t);
          const double w = (i == 0 || i == inscatter_steps) ? 0.5 : 1.0;
          const double dr = std::exp(-(rt - Rg) / HR) * w, dm = std::exp(-(rt - Rg) / HM) * w;
          for (int c = 0; c < 3; ++c) {
            const double tau = view[c] * sun[c];
            R[c] += dr * tau;
            M[c] += dm * tau;
          }
        }
        const std::size_t o = g.index(x, y, z) * 3;
        for (int c = 0; c < 3; ++c) {
          // The phase functions are left out because they vary quickly with nu, and the table has
          // few nu slices. Readers of this order multiply them in with the exact nu.
          dSR[o + c] = static_cast<float>(betaR[c] * R[c] * dx);
          dSM[o + c] = static_cast<float>(betaMSca * M[c] * dx);
        }
      }
    });
  }

  // The scattering density of the next order at every texel: light arriving
  // from the whole sphere (sky of the last order, and the ground lit by the
  // last order's irradiance) scattered towards the view direction.
  void density_pass(bool first, int n) {
    const table2 Tt = t_tab(), Et = de_tab();
    // Order 1 needs Rayleigh and Mie apart, as each still awaits its own phase function; later
    // orders carry theirs already, so three channels suffice.
    const int C = first ? 6 : 3;  // slices hold Rayleigh (and, first, Mie) RGB
    const double dtheta = pi / sphere_theta;
    struct dir {
      double x, y, z;
    };
    std::vector<dir> dirs(static_cast<std::size_t>(sphere_theta) * sphere_phi);
    std::vector<double> domega(sphere_theta);
    for (int i = 0; i < sphere_theta; ++i) {
      const double th = (i + 0.5) * dtheta;
      // Solid angle of a cell, sin(theta) dtheta dphi, with dphi equal to dtheta. It depends on
      // theta alone, so one value per ring is enough.
      domega[static_cast<std::size_t>(i)] = dtheta * dtheta * std::sin(th);
      for (int j = 0; j < sphere_phi; ++j) {
        const double ph = (j + 0.5) * dtheta;
        dirs[static_cast<std::size_t>(i) * sphere_phi + j] = {std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th),
                                                              std::cos(th)};
      }
    }

    // Per layer: the table values along each incoming zenith angle for every
    // sun column and nu slice (the lookups differ per direction only in nu),
    // and the ground seen along each zenith angle below the horizon.
    struct layer {
      double r = 0;
      std::vector<double> slices;  // ((theta x nmus + k) x nnu + s) x C
      std::vector<double> dg;      // distance to the ground; < 0 above the horizon
      std::vector<rgb> gtrans;     // transmittance ground -> x
    };
    std::vector<layer> layers(static_cast<std::size_t>(g.nr));
    const std::vector<float>& R = dSR;
    // Radius depends only on z and mu_s only on the column k, so these lookups are shared by all
    // rows and nu slices of a layer. The empty progress function keeps this preparation silent.
    parallel_for(g.nr, threads, order_stage(n, "scattering density (tables)"), {}, [&](int z) {
      layer& L = layers[static_cast<std::size_t>(z)];
      L.r = std::clamp(inscatter_texel(p, 0, 0, z).r, Rg, Rt);
      L.slices.assign(static_cast<std::size_t>(sphere_theta) * g.nmus * g.nnu * C, 0);
      L.dg.assign(sphere_theta, -1);
      L.gtrans.assign(sphere_theta, rgb{});
      const double muh = horizon_mu(L.r);
      for (int i = 0; i < sphere_theta; ++i) {
        const double ct = std::cos((i + 0.5) * dtheta);
        for (int k = 0; k < g.nmus; ++k) {
          const double mus = std::clamp(inscatter_texel(p, k, 0, z).mu_s, -1.0, 1.0);
          const coords4 at = coords_of(g, L.r, ct, mus);
          for (int s = 0; s < g.nnu; ++s) {
            double* out = &L.slices[((static_cast<std::size_t>(i) * g.nmus + k) * g.nnu + s) * C];
            fetch<3>(R.data(), g, s, at, out);
            if (first) fetch<3>(dSM.data(), g, s, at, out + 3);
          }
        }
        if (ct < muh) {
          const double d = -L.r * ct - safe_sqrt(L.r * L.r * (ct * ct - 1) + Rg * Rg);
          L.dg[static_cast<std::size_t>(i)] = d;
          // The path is taken upwards from the ground point, whose zenith cosine towards x is -(r
          // ct + d) / Rg. Straight down, d = r - Rg and the cosine comes out as 1.
          L.gtrans[static_cast<std::size_t>(i)] = t_between(Tt, Rg, -(L.r * ct + d) / Rg, d);
        }
      }
    });

    dJ.assign(g.texels() * 3, 0);
    const double ground = ground_albedo / pi;
    parallel_for(g.nr * g.nmu, threads, order_stage(n, "scattering density"), progress, [&](int item) {
      const int z = item / g.nmu, y = item % g.nmu;
      const layer& L = layers[static_cast<std::size_t>(z)];
      const double rhoR = std::exp(-(L.r - Rg) / HR), rhoM = std::exp(-(L.r - Rg) / HM);
      for (int x = 0; x < g.width(); ++x) {
        const sample4 s4 = inscatter_texel(p, x, y, z);
        const int k = x % g.nmus;
        const local_frame f = frame_of(s4.mu, s4.mu_s, s4.nu);
        double acc[3] = {0, 0, 0};
        for (int i = 0; i < sphere_theta; ++i) {
          const double* V = &L.slices[(static_cast<std::size_t>(i) * g.nmus + k) * g.nnu * C];
          const double dg = L.dg[static_cast<std::size_t>(i)];
          const rgb& gt = L.gtrans[static_cast<std::size_t>(i)];
          const double dw = domega[static_cast<std::size_t>(i)];
          for (int j = 0; j < sphere_phi; ++j) {
            const dir& w = dirs[static_cast<std::size_t>(i) * sphere_phi + j];
            const double nu1 = std::clamp(f.sx * w.x + f.sy * w.y + f.sz * w.z, -1.0, 1.0);
            const double lambda = (nu1 + 1) / 2 * (g.nnu - 1);
            // nu1 = 1 gives lambda = nnu - 1, the last slice. b then repeats a, so the blend
            // doesn't read past this column's slices.
            const int s0 = std::min(static_cast<int>(lambda), g.nnu - 1);
            const double fr = lambda - s0;
            const double* a = V + static_cast<std::size_t>(s0) * C;
            const double* b = s0 + 1 < g.nnu ? a + C : a;
            double Lin[3];
            if (first) {
              const double pr = phase_rayleigh(nu1), pm = phase_mie(nu1);
              for (int c = 0; c < 3; ++c)
                Lin[c] = (a[c] + (b[c] - a[c]) * fr) * pr + (a[c + 3] + (b[c + 3] - a[c + 3]) * fr) * pm;
            } else {
              for (int c = 0; c < 3; ++c) Lin[c] = a[c] + (b[c] - a[c]) * fr;
            }
            if (dg >= 0) {
              // The ground point's normal against the sun gives its irradiance.
              const double gx = dg * w.x, gy = dg * w.y, gz = L.r + dg * w.z;
              const double mus_g = (gx * f.sx + gy * f.sy + gz * f.sz) / Rg;
              const rgb e = e_table(Et, Rg, mus_g);
              // Et views dE, so this is sunlight reflected once for order 2 and the previous
              // order's sky light afterwards. Albedo over pi turns irradiance into the radiance of
              // a matte surface, and gt dims it on the way to x.
              for (int c = 0; c < 3; ++c) Lin[c] += ground * e[c] * gt[c];
            }
            const double nu2 = f.vx * w.x + f.vz * w.z;
            const double pr2 = phase_rayleigh(nu2), pm2 = phase_mie(nu2);
            // Both phase functions for the turn from w into v are applied here, so dJ and
            // everything integrated from it already contain them.
            for (int c = 0; c < 3; ++c) acc[c] += Lin[c] * (betaR[c] * rhoR * pr2 + betaMSca * rhoM * pm2) * dw;
          }
        }
        const std::size_t o = g.index(x, y, z) * 3;
        for (int c = 0; c < 3; ++c) dJ[o + c] = static_cast<float>(acc[c]);
      }
    });
  }

  // The sky irradiance of the next order: the last order's sky over the upper hemisphere.
  void irradiance_pass(bool first, int n) {
    std::vector<float> out(dE.size(), 0);
    const double dtheta = pi / 2 / hemi_theta;
    parallel_for(p.irradiance_h, threads, order_stage(n, "sky irradiance"), progress, [&](int y) {
      for (int x = 0; x < p.irradiance_w; ++x) {
        const irr_texel e = irradiance_texel(p, x, y);
        const double mus = std::clamp(e.mu_s, -1.0, 1.0);
        const double sx = std::sqrt(1 - mus * mus);
        double acc[3] = {0, 0, 0};
        for (int i = 0; i < hemi_theta; ++i) {
          const double th = (i + 0.5) * dtheta;
          const double ct = std::cos(th), st = std::sin(th);
          const coords4 at = coords_of(g, e.r, ct, mus);
          const double dw = dtheta * dtheta * st;
          for (int j = 0; j < hemi_phi; ++j) {
            const double ph = (j + 0.5) * dtheta;
            const double nu = std::clamp(sx * std::cos(ph) * st + mus * ct, -1.0, 1.0);
            const nu_lerp nl = nu_of(g, nu);
            double L[3];
            // dSR must still hold the previous order here, so this pass has to run before
            // multiple_pass overwrites it.
            lookup4<3>(dSR.data(), g, at, nl, L);
            if (first) {
              double M[3];
              lookup4<3>(dSM.data(), g, at, nl, M);
              const double pr = phase_rayleigh(nu), pm = phase_mie(nu);
              for (int c = 0; c < 3; ++c) L[c] = L[c] * pr + M[c] * pm;
            }
            for (int c = 0; c < 3; ++c) acc[c] += L[c] * ct * dw;
          }
        }
        for (int c = 0; c < 3; ++c)
          out[(static_cast<std::size_t>(y) * p.irradiance_w + x) * 3 + c] = static_cast<float>(acc[c]);
      }
    });
    dE = std::move(out);
  }

  // The next order along every view ray: the scattering density integrated
  // with the transmittance back to the viewer.
  void multiple_pass(int n) {
    const table2 Tt = t_tab();
    parallel_for(g.nr * g.nmu, threads, order_stage(n, "multiple scattering"), progress, [&](int item) {
      const int z = item / g.nmu, y = item % g.nmu;
      for (int x = 0; x < g.width(); ++x) {
        const sample4 s = inscatter_texel(p, x, y, z);
        // Along a straight ray the angle between view and sun stays the same, so one nu position
        // serves all samples while r, mu and mu_s change.
        const nu_lerp nl = nu_of(g, s.nu);
        const double L = limit(s.r, s.mu);
        const double dx = L / inscatter_steps;
        double acc[3] = {0, 0, 0};
        for (int i = 0; i <= inscatter_steps; ++i) {
          const double t = i * dx;
          double rt = safe_sqrt(s.r * s.r + t * t + 2 * s.r * s.mu * t);
          const double mu_t = rt > 0 ? (s.r * s.mu + t) / rt : s.mu;
          const double mus_t = rt > 0 ? (s.r * s.mu_s + t * s.nu) / rt : s.mu_s;
          rt = std::max(rt, Rg);
          double J[3];
          lookup4<3>(dJ.data(), g, coords_of(g, rt, mu_t, mus_t), nl, J);
          const rgb tr = t_between(Tt, s.r, s.mu, t);
          const double w = (i == 0 || i == inscatter_steps) ? 0.5 : 1.0;
          for (int c = 0; c < 3; ++c) acc[c] += J[c] * tr[c] * w;
        }
        const std::size_t o = g.index(x, y, z) * 3;
        for (int c = 0; c < 3; ++c) dSR[o + c] = static_cast<float>(acc[c] * dx);
      }
    });
  }

  void accumulate_order() {
    for (std::size_t i = 0; i < E.size(); ++i) E[i] += dE[i];
    for (int z = 0; z < g.nr; ++z)
      for (int y = 0; y < g.nmu; ++y)
        for (int x = 0; x < g.width(); ++x) {
          // Readers multiply S by the Rayleigh phase for all orders, as table_sky does. Later
          // orders already contain their phases, so dividing here cancels that factor. It can't be
          // zero, being at least 3 / (16 pi).
          const double pr = phase_rayleigh(inscatter_texel(p, x, y, z).nu);
          const std::size_t i = g.index(x, y, z);
          for (int c = 0; c < 3; ++c) S[i * 4 + c] = static_cast<float>(S[i * 4 + c] + dSR[i * 3 + c] / pr);
        }
  }

  tables run() {
    transmittance_pass();
    direct_irradiance_pass();
    single_pass();
    E.assign(dE.size(), 0);
    S.assign(g.texels() * 4, 0);
    for (std::size_t i = 0; i < g.texels(); ++i) {
      for (int c = 0; c < 3; ++c) S[i * 4 + c] = dSR[i * 3 + c];
      // Only the red Mie channel is kept, in alpha; table_sky rebuilds the other colours from its
      // ratio to the red Rayleigh channel. Later orders leave alpha alone.
      S[i * 4 + 3] = dSM[i * 3];
    }
    for (int n = 2; n <= p.orders; ++n) {
      const bool first = n == 2;
      density_pass(first, n);
      irradiance_pass(first, n);
      multiple_pass(n);
      accumulate_order();
    }
    return {p, std::move(T), std::move(E), std::move(S)};
  }
};

bool write_floats(const std::vector<float>& v, const std::string& file, std::string& error) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + file;
    return false;
  }
  std::vector<char> bytes(v.size() * 4);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t u;
    std::memcpy(&u, &v[i], 4);
    // Shifting out the bytes from the lowest up makes the file little-endian on any host;
    // read_floats assembles them the same way.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(u >> (8 * b));
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failure that appears only then is still caught by the test
  // below.
  out.close();
  if (!out) {
    error = "write error in " + file;
    return false;
  }
  return true;
}

bool read_floats(const std::string& file, std::size_t bytes, std::vector<float>& v, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file;
    return false;
  }
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() != bytes) {
    error = file + " holds " + std::to_string(raw.size()) + " bytes, not " + std::to_string(bytes);
    return false;
  }
  v.assign(bytes / 4, 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(raw[i * 4 + b])) << (8 * b);
    std::memcpy(&v[i], &u, 4);
  }
  return true;
}

}  // namespace

double horizon_mu(double r) { return -safe_sqrt(1 - (Rg / r) * (Rg / r)); }

// Distance along the ray to the RL sphere, or to the ground if that comes first. The ground counts
// only when the line meets it (delta >= 0) and the nearer crossing is not behind the start (din >=
// 0), which rules out rays looking up.
double limit(double r, double mu) {
  double d = -r * mu + safe_sqrt(r * r * (mu * mu - 1) + RL * RL);
  const double delta = r * r * (mu * mu - 1) + Rg * Rg;
  if (delta >= 0) {
    const double din = -r * mu - std::sqrt(delta);
    if (din >= 0) d = std::min(d, din);
  }
  return d;
}

rgb transmittance_of_ray(double r, double mu) {
  const double odR = optical_depth(HR, r, mu), odM = optical_depth(HM, r, mu);
  rgb out;
  for (int c = 0; c < 3; ++c) out[c] = std::exp(-(betaR[c] * odR + betaMEx * odM));
  return out;
}

double phase_rayleigh(double nu) { return 3.0 / (16.0 * pi) * (1 + nu * nu); }

// Normalised to integrate to 1 over the sphere, like the Rayleigh one; with mieG = 0 it reduces to
// the same 3 / (16 pi) (1 + nu^2).
double phase_mie(double nu) {
  const double g2 = mieG * mieG;
  const double q = 1 + g2 - 2 * mieG * nu;
  return 1.5 / (4 * pi) * (1 - g2) * (1 + nu * nu) / ((2 + g2) * q * std::sqrt(q));
}

sample4 inscatter_texel(const generator_params& p, int x, int y, int z) {
  const double q = static_cast<double>(z) / (p.res_r - 1);
  // Makes rho grow linearly with the layer, rho = q * H_top, matching the radius axis in
  // coords_of.
  double r = std::sqrt(Rg * Rg + q * q * (Rt * Rt - Rg * Rg));
  if (z == 0) r += 0.01;            // keeps rho above 0
  if (z == p.res_r - 1) r -= 0.001;  // stays inside the atmosphere
  const double rho = safe_sqrt(r * r - Rg * Rg);
  const int half = p.res_mu / 2;
  double mu;
  if (y < half) {
    // Towards the ground: row 0 just below the horizon, the last row the nadir.
    const double dmin = r - Rg, dmax = rho;
    const double d = std::clamp((1 - static_cast<double>(y) / (half - 1)) * dmax, dmin, 0.999 * dmax);
    // The cosine rule for a ray of length d that ends on the ground. For the shortest one, d = r -
    // Rg, it gives exactly -1; the cap on the next line keeps the longest ones clearly on the
    // ground side of the horizon.
    mu = (Rg * Rg - r * r - d * d) / (2 * r * d);
    mu = std::min(mu, horizon_mu(r) - 0.001);
  } else {
    // Towards the sky: the first row the zenith, the last just above the horizon.
    const double dmin = Rt - r, dmax = rho + H_top;
    const double d = std::clamp(static_cast<double>(y - half) / (half - 1) * dmax, dmin, 0.999 * dmax);
    mu = (Rt * Rt - r * r - d * d) / (2 * r * d);
  }
  const int k = x % p.res_mu_s, s = x / p.res_mu_s;
  const double mu_s = std::tan(1.1 * (2.0 * k / (p.res_mu_s - 1) - 0.74)) / tan_mus;
  const double nu = -1 + 2.0 * s / (p.res_nu - 1);
  return {r, mu, mu_s, nu};
}

std::string check_params(const generator_params& p) {
  if (p.transmittance_w < 2 || p.transmittance_h < 2) return "transmittance table too small";
  if (p.irradiance_w < 2 || p.irradiance_h < 2) return "irradiance table too small";
  // The mu axis is split into equal halves, each spaced by half - 1, so an odd count or a half of
  // one row would break the mapping.
  if (p.res_r < 2 || p.res_mu < 4 || p.res_mu % 2 != 0 || p.res_mu_s < 2 || p.res_nu < 2)
    return "inscatter table too small (the view axis needs an even count of at least 4)";
  if (p.orders < 1 || p.orders > 16) return "orders must lie in 1 ... 16";
  if (p.threads < 0 || p.threads > 256) return "threads must lie in 0 ... 256";
  return {};
}

tables build(const generator_params& p, const progress_fn& progress) {
  // Uses the parameters as given, so check_params should have accepted them before this call.
  builder b{p, grid_of(p), thread_count(p), progress, {}, {}, {}, {}, {}, {}, {}};
  return b.run();
}

std::size_t transmittance_bytes(const generator_params& p) {
  return static_cast<std::size_t>(p.transmittance_w) * p.transmittance_h * 3 * 4;
}
std::size_t irradiance_bytes(const generator_params& p) {
  return static_cast<std::size_t>(p.irradiance_w) * p.irradiance_h * 3 * 4;
}
std::size_t inscatter_bytes(const generator_params& p) { return grid_of(p).texels() * 4 * 4; }

bool write(const tables& t, const std::string& dir, std::string& error) {
  return write_floats(t.transmittance, dir + "/transmittance.bin", error) &&
         write_floats(t.irradiance, dir + "/irradiance.bin", error) &&
         write_floats(t.inscatter, dir + "/inscatter.bin", error);
}

bool read(const std::string& dir, tables& t, std::string& error) {
  // Sets t.p to its defaults, and the expected file sizes follow from those, so tables built with
  // other dimensions are refused by size. After a failure t may be partly filled.
  t = tables{};
  return read_floats(dir + "/transmittance.bin", transmittance_bytes(t.p), t.transmittance, error) &&
         read_floats(dir + "/irradiance.bin", irradiance_bytes(t.p), t.irradiance, error) &&
         read_floats(dir + "/inscatter.bin", inscatter_bytes(t.p), t.inscatter, error);
}

rgb transmittance_lookup(const tables& t, double r, double mu) {
  return t_table({t.transmittance.data(), t.p.transmittance_w, t.p.transmittance_h}, r, mu);
}

rgb irradiance_lookup(const tables& t, double r, double mu_s) {
  return e_table({t.irradiance.data(), t.p.irradiance_w, t.p.irradiance_h}, r, mu_s);
}

// The result still lacks its phase functions: the first three channels need the Rayleigh phase and
// alpha, the red Mie part, needs the Mie phase.
rgba inscatter_lookup(const tables& t, double r, double mu, double mu_s, double nu) {
  const grid4 g = grid_of(t.p);
  double out[4];
  lookup4<4>(t.inscatter.data(), g, coords_of(g, r, mu, mu_s), nu_of(g, nu), out);
  return {out[0], out[1], out[2], out[3]};
}

}  // namespace atmo
