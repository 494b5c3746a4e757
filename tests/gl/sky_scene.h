// A small sky for the GL tests: a scene looking down +z from a point far from
// the origin, stars and suns placed where they project to given pixel offsets
// from the window's centre (x right, y up).
#pragma once

#include <vector>

#include "core/nevodata.h"
#include "gl_fixture.h"
#include "render/nevosky.h"

namespace skytest {

// A test over the shared resources and an empty scene; afterwards no GL
// error, no stars kept and the baseline state back.
class sky_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  nevo::nevoscene scn;
};

// The shared renderer resources (sun glare mesh, second-camera texture ...), made once.
void prepare_resources();

// An empty scene of the test window's size: half field of view 20 degrees,
// camera at (1e11, 0, 0) looking down +z, upright, sky on.
void reset_scene(nevo::nevoscene& scn);

// Forgets the scene's star blocks (the sky module keeps them).
void drop_stars(nevo::nevoscene& scn);

// The scene direction that projects to (px, py) pixels from the centre.
nevo::vec3 direction_at(const nevo::nevoscene& scn, double px, double py);

// A catalogue record for a star that projects to (px, py).
nevo::star_record star_at(const nevo::nevoscene& scn, double px, double py, float mag);

// Writes the records as a catalogue file and loads it into the scene.
void load_catalogue(nevo::nevoscene& scn, const std::vector<nevo::star_record>& records,
                    const nevo::star_params& params);

// A sun projecting to (px, py) at 1.5e11 m x distance_factor, sized to an
// apparent radius of `apparent` pixels.
void add_sun(nevo::nevoscene& scn, double px, double py, double apparent, double distance_factor = 1);

// The scene direction that projects to (px, py) pixels from the centre for
// the camera as its angles turn it (sets up a view to read them).
nevo::vec3 turned_direction_at(nevo::nevoscene& scn, double px, double py);

// A sun along a scene direction at 1.5e11 m x distance_factor, sized to an
// apparent radius of `apparent` pixels.
void add_sun_along(nevo::nevoscene& scn, const nevo::vec3& dir, double apparent, double distance_factor = 1);

// A view as the frame sets it up (full colour), with the camera rotation
// pushed; the caller pops the model-view matrix.
void begin_view(nevo::nevoscene& scn);

// Summed grey level ((r + g + b) / 3) of the 7 x 7 pixels around (x, y) (top-left origin).
double spot_sum(const std::vector<gltest::rgba>& px, int x, int y);

// Undoes the lasting state a frame sets (smoothing, colour material, culling,
// the light model, the mirrored model-view), so tests after this one start
// from the context's plain state.
void restore_baseline();

// With NEVO_TEST_PICTURES naming a folder, writes the window there as NAME.ppm
// for a person to look at; otherwise nothing.
void keep_picture(const char* name);

}  // namespace skytest
