/*
 * Works out where objects and the camera stand at the current frame and how they are turned. The
 * scenario loader feeds the path keys in; later set_frame picks the frame and the pose functions
 * compute everything afresh from start values and time, so frames may be asked for in any order.
 * The frame number is the one piece of state kept here. Objects and camera share one routine,
 * moved, which calls itself through object_pose_at when an orbit's centre moves too.
 */
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace host {

namespace {

int frame = 1;

vec3 triple_of(const nevo::parserectyp& e) { return {e.triple.x, e.triple.y, e.triple.z}; }

vec3 add(const vec3& a, const vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 scaled(const vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

vec3 turned(const mat3& m, const vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// The product applies b first, then a, and the sums build on the zeroed m.
mat3 times(const mat3& a, const mat3& b) {
  mat3 m{};
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 3; ++k) m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
  return m;
}

// The turn by `angle` radians about the unit axis n: v cos + (n x v) sin + n (n . v)(1 - cos).
mat3 turn_about(const vec3& n, double angle) {
  // The axis must have unit length, or the result also stretches. A quarter turn about (0, 1, 0)
  // has c = 0, s = 1, k = 1 and takes (1, 0, 0) to (0, 0, -1).
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const double x = n[0], y = n[1], z = n[2];
  return {c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
          y * x * k + z * s, c + y * y * k,     y * z * k - x * s,
          z * x * k - y * s, z * y * k + x * s, c + z * z * k};
}

vec3 unit(const vec3& v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // An axis of zero length has no direction, so y stands in and the division by zero is avoided.
  return l > 0 ? scaled(v, 1 / l) : vec3{0, 1, 0};
}

// "NAME, NUMBER": the name and the number after the comma.
bool name_and_number(const std::string& text, std::string& name, double& number) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  name = text.substr(0, comma);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(name.begin());
  char* end = nullptr;
  const std::string rest = text.substr(comma + 1);
  number = std::strtod(rest.c_str(), &end);
  // strtod leaves end at the start when it found no number; text after a number is ignored.
  return !name.empty() && end != rest.c_str();
}

const object* find(const scenario& s, const std::string& name, std::size_t& index) {
  for (std::size_t i = 0; i < s.objects.size(); ++i)
    if (s.objects[i].name == name) {
      index = i;
      return &s.objects[i];
    }
  return nullptr;
}

// Declared early because moved and object_pose_at call each other.
pose moved(const scenario& s, const path& p, const vec3& start, const mat3& rot, int depth);

pose object_pose_at(const scenario& s, std::size_t index, int depth) {
  const object& o = s.objects[index];
  return moved(s, o.motion, o.pos, rotation_of(o.angles), depth);
}

// A start position and attitude carried along a path to the current frame's
// time. Orbit centres that move are followed (a chain of at most 8).
pose moved(const scenario& s, const path& p, const vec3& start, const mat3& rot, int depth) {
  const double t = frame_seconds(s);
  pose out{add(start, scaled(p.velocity, t)), rot};
  std::size_t c = 0;
  // The depth limit also ends a ring of objects that orbit each other: past it, the straight-line
  // position is used.
  if (p.centre.empty() || p.period == 0 || depth > 8 || !find(s, p.centre, c)) return out;
  const vec3 centre_start = s.objects[c].pos;
  const vec3 centre_now = object_pose_at(s, c, depth + 1).pos;
  const mat3 turn = turn_about(unit(p.axis), 2 * std::numbers::pi * t / p.period);
  // The offset from the centre's start is turned, then added to where the centre is now. With a
  // resting centre at the origin, start (10, 0, 0), axis y and period 40, t = 10 is a quarter turn
  // and gives (0, 0, -10). This replaces the position set above, so velocity counts once.
  out.pos = add(add(centre_now, turned(turn, sub(start, centre_start))), scaled(p.velocity, t));
  out.rot = times(turn, rot);
  return out;
}

}  // namespace

bool path_key(path& p, const std::string& key, const nevo::parserectyp& e) {
  if (key == "velocity") {
    p.velocity = triple_of(e);
  } else if (key == "orbit") {
    // A malformed orbit still counts as a known key, but leaves the object without an orbit.
    if (!name_and_number(e.value, p.centre, p.period)) p.centre.clear();
  } else if (key == "orbit_axis") {
    p.axis = triple_of(e);
  } else {
    return false;
  }
  return true;
}

bool path_global_key(scenario& s, const std::string& key, const nevo::parserectyp& e) {
  if (key == "frame_time") {
    s.frame_time = e.real;
  } else if (key == "camera_path_end") {
    s.camera_path_end = triple_of(e);
    s.camera_path = true;
  } else if (key == "camera_path_frames") {
    // At least 1, because camera_pose divides by it.
    s.camera_path_frames = std::max(e.ival, 1);
  } else if (key.rfind("camera_", 0) == 0) {
    return path_key(s.camera_motion, key.substr(7), e);
  } else {
    return false;
  }
  return true;
}

void set_frame(int n) { frame = n; }

double frame_seconds(const scenario& s) { return (frame - 1) * s.frame_time; }

pose object_pose(const scenario& s, std::size_t index) {
  if (index >= s.objects.size()) return {{}, rotation_of({})};
  return object_pose_at(s, index, 0);
}

pose camera_pose(const scenario& s) {
  vec3 start = s.camera_pos;
  if (s.camera_path && frame > 1) {
    // With 4 path frames, frame 3 gives 0.5, and from frame 5 on the camera stays at the end
    // point.
    const double f = std::min(1.0, static_cast<double>(frame - 1) / s.camera_path_frames);
    start = add(start, scaled(sub(s.camera_path_end, s.camera_pos), f));
  }
  return moved(s, s.camera_motion, start, rotation_of(s.camera_angles), 0);
}

vec3 camera_direction(const scenario& s) {
  const pose now = camera_pose(s);
  // A rotation's inverse is its transpose, hence the swapped indices below.
  const mat3 start = rotation_of(s.camera_angles);
  // The start direction turned as the camera's attitude turned: now x start^-1.
  const mat3 inverse{start[0], start[3], start[6], start[1], start[4], start[7], start[2], start[5], start[8]};
  return turned(times(now.rot, inverse), s.camera_dir);
}

}  // namespace host
