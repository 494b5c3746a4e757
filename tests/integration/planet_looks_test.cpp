// Planets as a player sees them, through nevo-host natively and as the 32-bit
// DLL under Wine: a planet made of a whole-sphere mesh is a lit disc of its
// radius with a terminator; a sunlit ocean seen from 5 km is dark blue with
// the sun's glint only where the sun's mirror image lies; stars never darken
// the daytime sky; the three views side by side keep a round sun round; and
// the Moon built from the real map shows its maria where they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/maths.h"
#include "planet_scenes.h"
#include "view_geometry.h"

using namespace testsupport;
using nevo::vec3;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deg = pi / 180;

class PlanetLooks : public planet_runs {};

// The planet-frame direction of a longitude and latitude in degrees.
vec3 lnglat(double lng, double lat) { return nevo::sph2cart(lng * deg, lat * deg, 1.0); }

// A UV sphere of unit radius as a mesh file: white, lit, no texture; its
// triangles turn clockwise seen from outside, as the simulator's meshes do.
std::string sphere_mesh(int rings, int sectors) {
  std::ostringstream s;
  const int nv = (rings + 1) * (sectors + 1);
  s << "MSHX1\nGROUPS 1\nMATERIAL 1\nGEOM " << nv << " " << 2 * rings * sectors << "\n";
  for (int i = 0; i <= rings; ++i)
    for (int j = 0; j <= sectors; ++j) {
      const vec3 p = lnglat(360.0 * j / sectors, 90 - 180.0 * i / rings);
      s << p.x << " " << p.y << " " << p.z << " " << p.x << " " << p.y << " " << p.z << "\n";
    }
  const auto at = [&](int i, int j) { return i * (sectors + 1) + j; };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sectors; ++j)
      s << at(i, j) << " " << at(i, j + 1) << " " << at(i + 1, j + 1) << "\n"
        << at(i, j) << " " << at(i + 1, j + 1) << " " << at(i + 1, j) << "\n";
  s << "MATERIALS 1\nwhite\nMATERIAL white\n1 1 1 1\n1 1 1 1\n0 0 0 1\n0 0 0 1\n";
  return s.str();
}

TEST_P(PlanetLooks, MeshPlanetIsALitDiscWithATerminator) {
  NEVO_REQUIRE_BUILD(build);
  // A planet whose surface is Meshes/Ball.msh, 4 radii ahead, the sun to the side.
  const double R = 1e6;
  const vec3 ball{1.5e11, 0, 0};
  const camera cam(nevo::vadd(ball, vec3{0, 0, -4 * R}), {0, 0, 0});
  scenario_text s(cam.pos, {0, 0, 0}, "Ball");
  s.add("object = Ball\n  type = planet\n  pos = " + triple(ball) + "\n  size = " + std::to_string(R) + "\n");
  root_setup mesh;
  mesh.files = {{"Meshes/Ball.msh", sphere_mesh(48, 96)}};
  const picture pic = pictures(s.str(), 2, mesh)[1];
  ASSERT_EQ(pic.w, cam.w);

  const vec3 to_sun = nevo::vnorm(nevo::vscale(ball, -1));
  const double pixel_angle = 2 * std::tan(cam.aperture) / cam.h;
  const double slack = 2 * pixel_angle * 4 * R;
  int day = 0, day_lit = 0, night = 0, night_dark = 0, outside = 0, outside_dark = 0;
  for (int y = 0; y < cam.h; y += 2)
    for (int x = 0; x < cam.w; x += 2) {
      const vec3 d = cam.ray(x, y);
      const double g = pic.grey(x, y);
      if (hit_sphere(cam.pos, d, ball, R - slack) >= 0) {
        const double t = hit_sphere(cam.pos, d, ball, R);
        const double light = nevo::vdot(nevo::vnorm(nevo::vsub(nevo::vadd(cam.pos, nevo::vscale(d, t)), ball)), to_sun);
        if (light > 0.3) {
          ++day;
          day_lit += g > 60;
        } else if (light < -0.1) {
          ++night;
          night_dark += g < 25;
        }
      } else if (hit_sphere(cam.pos, d, ball, R + slack) < 0) {
        ++outside;
        outside_dark += g < 3;
      }
    }
  // A disc of the right radius (a quarter of the width of the view at 4 R),
  // its sunward half lit and the other half dark.
  ASSERT_GT(day, 4000);
  ASSERT_GT(night, 6000);
  EXPECT_EQ(day_lit, day);
  EXPECT_EQ(night_dark, night);
  EXPECT_EQ(outside_dark, outside);
}

TEST_P(PlanetLooks, SunlitOceanFromFiveKilometresIsDarkBlueWithAGlintTowardsTheSun) {
  NEVO_REQUIRE_BUILD(build);
  // Over the eastern Pacific (115 W on the equator), where the sun stands
  // 25 degrees high; looking 15 degrees down, the sun 45 degrees to one side.
  const vec3 up = lnglat(-115, 0);
  const vec3 to_sun{-1, 0, 0};
  const vec3 level = nevo::vnorm(nevo::vsub(to_sun, nevo::vscale(up, nevo::vdot(to_sun, up))));
  const vec3 side = nevo::vcross(up, level);
  const vec3 ahead = nevo::vadd(nevo::vscale(level, std::cos(45 * deg)), nevo::vscale(side, std::sin(45 * deg)));
  const vec3 forward = nevo::vadd(nevo::vscale(ahead, std::cos(15 * deg)), nevo::vscale(up, -std::sin(15 * deg)));
  const nevo::mat3 rot = look_rotation(forward, up);
  const vec3 pos = nevo::vadd(earth_pos, nevo::vscale(up, R_earth + 5000));
  const camera cam(pos, rot, 800, 600, 20);
  const auto shots =
      pictures(scenario_text(pos, host_angles(rot), "Earth", "config9 = 0\n").earth(true, true).str(), 2);
  const picture& pic = shots[1];
  ASSERT_EQ(pic.w, cam.w);

  // Every pixel of the sea within 150 km, with the angle between the sun and
  // the view ray mirrored on the surface there.
  struct sea_pixel {
    double angle, grey;
    bool dark_blue;
  };
  std::vector<sea_pixel> sea;
  for (int y = 0; y < cam.h; y += 2)
    for (int x = 0; x < cam.w; x += 2) {
      const vec3 d = cam.ray(x, y);
      const double t = hit_sphere(cam.pos, d, earth_pos, R_earth);
      if (t < 0 || t > 150000) continue;
      const vec3 n = nevo::vnorm(nevo::vsub(nevo::vadd(cam.pos, nevo::vscale(d, t)), earth_pos));
      const vec3 mirrored = nevo::vsub(d, nevo::vscale(n, 2 * nevo::vdot(d, n)));
      const unsigned char* px = pic.at(x, y);
      sea.push_back({std::acos(std::clamp(nevo::vdot(mirrored, to_sun), -1.0, 1.0)) / deg, pic.grey(x, y),
                     px[2] > px[0] + 5 && px[2] >= px[1] && pic.grey(x, y) < 60});
    }
  ASSERT_GT(sea.size(), 50000u);
  double near_sum = 0, far_sum = 0;
  int near_n = 0, far_n = 0, dark_blue = 0;
  for (const sea_pixel& p : sea) {
    dark_blue += p.dark_blue;
    if (p.angle < 35) near_sum += p.grey, ++near_n;
    if (p.angle > 55) far_sum += p.grey, ++far_n;
  }
  ASSERT_GT(near_n * 20, static_cast<int>(sea.size()));  // the glint lies in the view
  ASSERT_GT(far_n * 5, static_cast<int>(sea.size()));
  // Mostly dark blue water, brighter towards the sun's mirror image, and
  // brightest close to it.
  EXPECT_GT(dark_blue * 2, static_cast<int>(sea.size())) << dark_blue << " of " << sea.size();
  EXPECT_GT(near_sum / near_n, 2 * far_sum / far_n + 10) << near_sum / near_n << " against " << far_sum / far_n;
  std::sort(sea.begin(), sea.end(), [](const sea_pixel& a, const sea_pixel& b) { return a.grey > b.grey; });
  for (std::size_t i = 0; i < sea.size() / 100; ++i) ASSERT_LT(sea[i].angle, 40) << sea[i].grey;
}

// A star catalogue record: longitude, latitude (radians), magnitude, as floats.
void put_star(std::string& cat, const vec3& dir, float magnitude) {
  const float rec[3] = {static_cast<float>(std::atan2(dir.z, dir.x)),
                        static_cast<float>(std::asin(std::clamp(dir.y, -1.0, 1.0))), magnitude};
  char bytes[12];
  std::memcpy(bytes, rec, 12);
  cat.append(bytes, 12);
}

TEST_P(PlanetLooks, StarsNeverDarkenTheDaytimeSky) {
  NEVO_REQUIRE_BUILD(build);
  // 10 km over the subsolar point looking 45 degrees up: a sky bright enough
  // to colour the picture (alpha below 0.6), so the stars are drawn on it.
  // Stars from magnitude -1 (white) to 6 (dimmer than the sky) across the view.
  const vec3 cam_deg{0, -45, 0};
  const vec3 pos = nevo::vsub(earth_pos, vec3{R_earth + 10000, 0, 0});
  const camera cam(pos, cam_deg);
  std::string cat;
  for (int i = 0; i < 300; ++i) {
    const int x = 20 + (i * 53) % (cam.w - 40), y = 20 + (i * 37) % (cam.h / 2);
    put_star(cat, cam.ray(x, y), static_cast<float>(-1 + 7.0 * (i % 15) / 14));
  }
  const std::string scenario = scenario_text(pos, cam_deg, "Earth").earth(true, false).str();
  root_setup stars;
  stars.files = {{"Star.bin", cat}};
  const picture with = pictures(scenario, 2, stars)[1];
  const picture without = pictures(scenario, 2)[1];
  ASSERT_EQ(with.w, cam.w);
  ASSERT_EQ(without.w, cam.w);

  int sky = 0, darker = 0, starry = 0;
  for (int y = 0; y < cam.h; ++y)
    for (int x = 0; x < cam.w; ++x) {
      if (hit_sphere(cam.pos, cam.ray(x, y), earth_pos, R_earth + 20000) >= 0) continue;
      ++sky;
      bool any_darker = false;
      for (int c = 0; c < 3; ++c) any_darker |= with.at(x, y)[c] + 1 < without.at(x, y)[c];
      darker += any_darker;
      starry += with.grey(x, y) > without.grey(x, y) + 8;
    }
  ASSERT_GT(sky, 100000);
  EXPECT_EQ(darker, 0);
  // The stars are there: the brighter ones, at least.
  EXPECT_GT(starry, 150);
}

TEST_P(PlanetLooks, ThreeViewsSideBySideKeepTheSunRound) {
  NEVO_REQUIRE_BUILD(build);
  // Projection 4: three views of 120 degrees each, the camera's own in the
  // middle third of a 1500 x 1000 window. The Sun straight ahead, close
  // enough to be 40 degrees wide; no planets.
  const std::string scenario =
      scenario_text({-696000000 / std::tan(20 * deg), 0, 0}, {0, 90, 0}, "Sun").str();
  root_setup three_views;
  three_views.settings = "Projection = 4\n";
  three_views.size = "1500x1000";
  const picture pic = pictures(scenario, 2, three_views)[1];
  ASSERT_EQ(pic.w, 1500);
  int x0 = pic.w, x1 = -1, y0 = pic.h, y1 = -1;
  for (int y = 0; y < pic.h; ++y)
    for (int x = 500; x < 1000; ++x)
      if (pic.grey(x, y) > 100) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  ASSERT_GE(x1, x0);
  const double w = x1 - x0 + 1, h = y1 - y0 + 1;
  EXPECT_GT(h, 60);
  EXPECT_NEAR(w / h, 1.0, 0.05) << w << " x " << h;
  // In the middle of its view.
  EXPECT_NEAR((x0 + x1) / 2.0, 750, 3);
  EXPECT_NEAR((y0 + y1) / 2.0, 500, 3);
}

TEST_P(PlanetLooks, MoonShowsItsMariaWhereTheyAre) {
  NEVO_REQUIRE_BUILD(build);
  const std::string map = "/usr/share/stellarium/textures/moon_4k.jpg";
  if (!fs::exists(map)) GTEST_SKIP() << map << " is not there (Debian package stellarium-data): the Moon is ours";
  // A full Moon: the camera between the Sun and the Moon, 4 radii out, the
  // near side (longitude 0) turned to the camera and the Sun.
  const double R = 1737400;
  const vec3 moon{1.5e11, 0, 0}, moon_deg{0, 180, 0};
  const vec3 moon_angles = nevo::m3_euler(host_rotation(moon_deg));
  const vec3 cam_deg{0, 90, 0};
  const camera cam(nevo::vsub(moon, vec3{4 * R, 0, 0}), cam_deg);
  scenario_text s(cam.pos, cam_deg, "Moon");
  s.add("object = Moon\n  type = planet\n  pos = " + triple(moon) + "\n  size = " + std::to_string(R) +
        "\n  angles = " + triple(moon_deg) + "\n");
  root_setup moon_file;
  moon_file.demo_files = {"Textures/Moon.tex"};
  const picture pic = pictures(s.str(), 2, moon_file)[1];
  ASSERT_EQ(pic.w, cam.w);

  // Seas and highlands; each sea's mirror image across the equator or the
  // central meridian is highland, so a map turned the wrong way fails.
  const struct {
    const char* name;
    double lng, lat;
    bool mare;
  } places[] = {
      {"Mare Imbrium", -16, 33, true},         {"Mare Serenitatis", 17.5, 28, true},
      {"Mare Tranquillitatis", 31, 8.5, true}, {"Mare Nubium", -17, -21, true},
      {"Mare Crisium", 59, 17, true},          {"Tycho's highlands", -11, -43, false},
      {"southern highlands", 10, -30, false},  {"highlands by Sinus Medii", 20, -10, false},
      {"highlands near the pole", 5, -55, false},
  };
  const vec3 to_sun = nevo::vnorm(nevo::vscale(moon, -1));
  double darkest_highland = 1e9, brightest_mare = 0;
  for (const auto& p : places) {
    const vec3 n = out_of_frame(lnglat(p.lng, p.lat), moon_angles);
    const camera::spot at = cam.project(nevo::vadd(moon, nevo::vscale(n, R)));
    // The map's brightness there: the picture's, divided by the sunlight's slant.
    const double albedo = pic.level(at.x, at.y, 3) / nevo::vdot(n, to_sun);
    SCOPED_TRACE(p.name);
    EXPECT_GT(pic.level(at.x, at.y, 3), 15) << "on the disc";
    if (p.mare)
      brightest_mare = std::max(brightest_mare, albedo);
    else
      darkest_highland = std::min(darkest_highland, albedo);
  }
  EXPECT_LT(brightest_mare, 0.8 * darkest_highland) << brightest_mare << " against " << darkest_highland;
}

INSTANTIATE_TEST_SUITE_P(Builds, PlanetLooks, ::testing::Values("native", "wine"),
                         [](const auto& info) { return info.param; });

}  // namespace
