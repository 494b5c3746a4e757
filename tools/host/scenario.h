// The world nevo-host simulates: read from a scenario file of key = value
// lines. Global keys come first; "object = NAME" starts an object and the
// keys after it describe that object.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {

using vec3 = std::array<double, 3>;
using mat3 = std::array<double, 9>;

enum object_kind { type_star = 3, type_planet = 4, type_vessel = 10, type_base = 20 };

// How a thing moves over the frames (paths.h): a straight line, a circular
// orbit about another object, or both; nothing moves by default.
struct path {
  vec3 velocity{};      // metres per second
  std::string centre;   // the object orbited; empty: no orbit
  vec3 axis{0, 1, 0};   // the orbit turns about this axis through the centre
  double period = 0;    // seconds per turn; negative: the other way round
};

struct planet_cfg;  // atmosphere, planet parameters, rings (planets.h)
struct vessel_cfg;  // meshes, thrusters, exhausts, animations, lights (vessels.h)

struct object {
  std::string name;
  int type = type_vessel;
  vec3 pos{};
  vec3 angles{};       // degrees, applied x, then y, then z
  double size = 1;     // radius in metres
  double value2 = 0;   // a second value the stream carries
  vec3 vec2{};
  path motion;
  std::shared_ptr<planet_cfg> planet;  // planets with more than position and size
  std::shared_ptr<vessel_cfg> vessel;  // vessels and bases with meshes
};

struct scenario {
  std::vector<object> objects;
  std::string camera_target;  // object name
  vec3 camera_pos{};
  vec3 camera_dir{0, 0, 1};
  vec3 camera_angles{};       // degrees
  double camera_aperture = 20;  // half field of view, degrees
  bool camera_internal = false;
  int cockpit_mode = 0;
  path camera_motion;
  // With camera_path: the camera from camera_pos to camera_path_end over
  // the first camera_path_frames frames.
  bool camera_path = false;
  vec3 camera_path_end{};
  int camera_path_frames = 1;
  double frame_time = 1.0 / 60;  // simulated seconds from one frame to the next
  bool paused = false;
  // Values host_getconfig hands out, by parameter code.
  std::map<int, double> config;
  // The star brightness block of code 12: brightest and faintest magnitude,
  // dimmest brightness; and whether brightness follows magnitude logarithmically.
  vec3 star_params{-1, 6.5, 0.1};
  bool star_log = false;
};

// Reads a scenario; false with a reason when the file cannot be read.
bool load_scenario(const std::string& file, scenario& out, std::string& reason);

// The rotation matrix (row-major) of angles in degrees.
mat3 rotation_of(const vec3& angles_deg);

}  // namespace host
