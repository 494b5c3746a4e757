// Haze values from the simulator's atmosphere record and planet parameters,
// the atmosphere values at the camera, and the haze ring mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "gl/planet_res_sim.h"
#include "scene/planetres.h"

using namespace nevo;

namespace {

// The values are picked so that results come out round: height 64000 over radius 6.4e6 gives an
// extent of 0.01. A test changes single fields of its own copy before installing it.
planetsim::body earth_like() {
  planetsim::body b;
  b.name = "Earth";
  b.radius = 6.4e6;
  b.atm = true;
  b.atm_record[1] = 1.2;        // byte 8: surface value
  b.atm_record[7] = 6.6e6;      // byte 56: where it ends
  b.atm_record[8] = 64000;      // byte 64: haze height
  b.atm_record[9] = 0.25;       // bytes 72..95: colour
  b.atm_record[10] = 0.5;
  b.atm_record[11] = 0.75;
  b.params[3] = {0.3};
  b.params[4] = {0.5};
  b.params[5] = {0.004};
  b.params[6] = {0.1, 0.2, 0.3};
  b.params[10] = {3500};
  b.params[11] = {0.25};
  return b;
}

// Reads the installed bodies, so planetsim::install must run first and i must be an index into its
// list. The caller still has to set draw and rel_pos where a test needs them.
planet_rec planet_of(std::size_t i) {
  planet_rec p;
  p.handle = planetsim::handle(i);
  p.radius = planetsim::bodies()[i].radius;
  return p;
}

TEST(Haze, ValuesFromTheAtmosphereRecordAndParameters) {
  planetsim::body b = earth_like();
  b.bytes[9] = 1;  // clouds
  planetsim::install({b});
  haze_rec h;
  plntatm(h, planet_of(0));
  EXPECT_FLOAT_EQ(h.colour.x, 0.1f);
  EXPECT_FLOAT_EQ(h.colour.y, 0.2f);
  EXPECT_FLOAT_EQ(h.colour.z, 0.3f);
  // The alpha is 255 when the colour comes from the parameters, but 1 in the defaults.
  EXPECT_FLOAT_EQ(h.colour.w, 255.0f);
  EXPECT_DOUBLE_EQ(h.extent, 64000 / 6.4e6);
  EXPECT_DOUBLE_EQ(h.density, 0.5);  // 0.5 x 64000 / 64000
  EXPECT_DOUBLE_EQ(h.outer_shift, 0.004);
  EXPECT_DOUBLE_EQ(h.shift_alt, 3500);
  EXPECT_DOUBLE_EQ(h.ring_factor, 0.7);
  EXPECT_EQ(h.clouds, 1);

  // Dense haze is capped at 1; without clouds there is no outer shift.
  b.bytes[9] = 0;
  b.params[4] = {3.0};
  // The list holds a copy of b, so a changed field counts only after another install.
  planetsim::install({b});
  // h still holds 0.004 and 3500 from the first call, so the zeros below show that plntatm resets
  // both.
  plntatm(h, planet_of(0));
  EXPECT_DOUBLE_EQ(h.density, 1.0);
  EXPECT_DOUBLE_EQ(h.outer_shift, 0);
  EXPECT_DOUBLE_EQ(h.shift_alt, 0);
  EXPECT_EQ(h.clouds, 0);
}

TEST(Haze, WithoutAnAtmosphereRecordTheDefaults) {
  planetsim::body b = earth_like();
  b.atm = false;
  b.bytes[9] = 1;
  planetsim::install({b});
  haze_rec h;
  plntatm(h, planet_of(0));
  EXPECT_FLOAT_EQ(h.colour.x, 1);
  EXPECT_FLOAT_EQ(h.colour.w, 1);
  EXPECT_DOUBLE_EQ(h.extent, 0.01);
  EXPECT_DOUBLE_EQ(h.density, 1.0);
  EXPECT_DOUBLE_EQ(h.outer_shift, 0.004);  // the cloud byte still counts
  EXPECT_DOUBLE_EQ(h.ring_factor, 0.7);
}

TEST(Atmosphere, ValuesAtTheCameraOnlyInsideTheLimit) {
  planetsim::install({earth_like()});
  planetsim::density_answer() = 0.3;
  planet_rec p = planet_of(0);
  drawplanetrec dp;
  dp.has_atm = 1;
  p.draw = &dp;

  p.rel_pos = {0, 0, 7e6};  // outside the limit of 6.6e6 m
  // Cleared first, so that a null obj afterwards proves that no density was asked for.
  planetsim::last_atm_query() = {};
  update_planet_atm(p);
  // The limit and the cloud offset (parameter 11) are filled in even when the camera is outside.
  EXPECT_DOUBLE_EQ(dp.atm_limit, 6.6e6);
  EXPECT_DOUBLE_EQ(dp.clouds.rot_offset, 0.25);
  EXPECT_EQ(planetsim::last_atm_query().obj, nullptr);
  EXPECT_EQ(dp.atm_density_now, 0);

  // sqrt(3e6^2 + 4e6^2) = 5e6, below the limit of 6.6e6. Only the limit matters here, although
  // this point lies below the surface radius of 6.4e6.
  p.rel_pos = {3e6, 0, -4e6};  // 5e6 m from the centre
  update_planet_atm(p);
  EXPECT_EQ(planetsim::last_atm_query().obj, p.handle);
  EXPECT_DOUBLE_EQ(planetsim::last_atm_query().distance, 5e6);
  EXPECT_DOUBLE_EQ(dp.atm_density_now, 0.3);
  EXPECT_DOUBLE_EQ(dp.atm_value, 1.2);
  EXPECT_FLOAT_EQ(dp.atm_colour.x, 0.25f);
  EXPECT_FLOAT_EQ(dp.atm_colour.y, 0.5f);
  EXPECT_FLOAT_EQ(dp.atm_colour.z, 0.75f);
  EXPECT_FLOAT_EQ(dp.atm_colour.w, 1.0f);

  // An airless body is left alone.
  drawplanetrec airless;
  // The handle still names the body with an atmosphere; has_atm in the draw record decides.
  p.draw = &airless;
  update_planet_atm(p);
  EXPECT_EQ(airless.atm_limit, 0);
}

TEST(HazeMesh, ThreeStripsOf64Segments) {
  typmsh m;
  make_haze_mesh(m);
  EXPECT_EQ(m.loaded, 1);
  ASSERT_EQ(m.grps.size(), 3u);
  EXPECT_EQ(m.grp_count, 3);
  for (const typmshgrp& g : m.grps) {
    ASSERT_EQ(g.verts.size(), 128u);
    // 64 pairs make 128 indices, and the first pair repeated closes the ring.
    ASSERT_EQ(g.idx.size(), 130u);
    EXPECT_EQ(g.diffuse, 0xFFFFFFFFu);
    // Each pair names its odd vertex first: 1, 0, 3, 2, up to 127, 126.
    for (int k = 0; k < 64; ++k) {
      EXPECT_EQ(g.idx[static_cast<size_t>(2 * k)], 2 * k + 1);
      EXPECT_EQ(g.idx[static_cast<size_t>(2 * k + 1)], 2 * k);
      for (int s = 0; s < 2; ++s) {
        const pntyp& v = g.verts[static_cast<size_t>(2 * k + s)];
        // u alternates 0, 1 around the ring; as 64 is even, the last pair (u = 1) meets the first
        // (u = 0) without a break.
        EXPECT_EQ(v.u, static_cast<float>(k % 2));
        EXPECT_EQ(v.v, s == 0 ? 1.0f : 0.0f);
      }
    }
    EXPECT_EQ(g.idx[128], 1);
    EXPECT_EQ(g.idx[129], 0);
  }
  // Entry k is the angle of segment k in steps of 2 pi / 64, so k = 16 is a quarter turn.
  for (int k = 0; k < 64; ++k) {
    EXPECT_DOUBLE_EQ(haze_cos[static_cast<size_t>(k)], std::cos(2 * std::numbers::pi * k / 64));
    EXPECT_DOUBLE_EQ(haze_sin[static_cast<size_t>(k)], std::sin(2 * std::numbers::pi * k / 64));
  }
}

}  // namespace
