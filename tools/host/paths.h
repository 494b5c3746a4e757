// Motion over the frames. The scenario fixes the simulated time between two
// frames (frame_time, seconds), and whatever moves follows a simple path
// evaluated at the frame's time, so a run draws the same pictures on every
// machine and at any speed. A path is a straight line at a constant velocity
// or a circular orbit about another object; an orbit turns the object's
// attitude with it, so a vessel keeps its attitude to the ground below and a
// camera orbiting with it keeps it in the same place in the picture.
//
// Scenario keys, for an object (after "object = NAME"):
//   velocity = VX, VY, VZ        metres per second
//   orbit = CENTRE, PERIOD       circles the object CENTRE once in PERIOD
//                                seconds (negative: the other way round),
//                                starting from pos; its radius and phase are
//                                the start's. It first moves along
//                                axis x (pos - centre) (ordinary cross product).
//   orbit_axis = X, Y, Z         the axis it turns about (default 0, 1, 0)
// and globally: frame_time = SECONDS (default 1/60), the same for the camera
// as camera_velocity, camera_orbit and camera_orbit_axis (its direction and
// angles turn with it), and camera_path_end = X, Y, Z with
// camera_path_frames = N: the camera from camera_pos to that point over the
// first N frames.
#pragma once

#include <cstddef>
#include <string>

#include "scenario.h"
#include "terrain/parser.h"

namespace host {

// Takes one path key of an object; false when the key is none of them.
bool path_key(path& p, const std::string& key, const nevo::parserectyp& e);
// Takes one global key (frame time and the camera's path); false when it is none.
bool path_global_key(scenario& s, const std::string& key, const nevo::parserectyp& e);

// The frame being drawn (1, 2, ...); frame 1 is at time 0.
void set_frame(int n);
// Its simulated time in seconds: (frame - 1) x frame_time.
double frame_seconds(const scenario& s);

// Where a thing is at the current frame and how it is turned (row-major,
// applied to column vectors, as rotation_of gives it).
struct pose {
  vec3 pos{};
  mat3 rot{};
};
pose object_pose(const scenario& s, std::size_t index);
pose camera_pose(const scenario& s);
// The camera's view direction at the current frame.
vec3 camera_direction(const scenario& s);

}  // namespace host
