// Frame cost as a user meets it: nevo-host runs a scenario for a number of
// frames, and the figures come from its report: frame_ms (wall time from one
// present to the next), cpu_ms (process CPU over the same span, the GL
// driver's threads included) and, from its sampling profile, the share of that
// CPU spent in the library's own code. Scenarios: the default one and
// generated scenes of 1, 10, 50, 200 and 1000 vessels. The first frames
// (vessels and textures loading) are left out.
//
// Needs a display (run it under xvfb-run). Options after Google Benchmark's own:
//   --frames=N     frames per run (default 60), of which
//   --warmup=K     the first K are left out (default 10)
//   --size=WxH     window size (default 1280x800)
//   --lib=PATH     also runs every scenario with this library, for a
//                  before/after table in one run
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct settings {
  int frames = 60, warmup = 10;
  std::string size = "1280x800";
  std::string other_lib;
};
settings opt;

const fs::path build_dir = NEVO_BINARY_DIR;
const fs::path root = build_dir / "demo-root";
const fs::path host = build_dir / "bin/nevo-host";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The vessels of the generated scenes, in turn; the real meshes only where the
// demo root has them.
struct vessel_kind {
  const char* cls;
  const char* mesh;
  const char* extra;  // engines and their exhausts
};
std::vector<vessel_kind> vessel_kinds() {
  std::vector<vessel_kind> k = {{"Spaceplane", "spaceplane.msh",
                                 "  thruster = 0, 1, 40\n"
                                 "  exhaust = 0, 6, 0.6, -0.6, 0, -7.8, 0, 0, -1\n"
                                 "  exhaust = 0, 6, 0.6, 0.6, 0, -7.8, 0, 0, -1\n"}};
  if (fs::exists(root / "Meshes/ShuttlePB.msh")) k.push_back({"ShuttlePB", "ShuttlePB.msh", ""});
  if (fs::exists(root / "Meshes/deltaglider_ns.msh")) k.push_back({"DeltaGlider", "deltaglider_ns.msh", ""});
  return k;
}

// N vessels in a cube of 25 m spacing ahead of the camera, near the Earth on
// its day side; the outer ones fall outside the view.
std::string vessel_scene(int n) {
  const std::vector<vessel_kind> kinds = vessel_kinds();
  const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(n))));
  std::ostringstream s;
  s.precision(12);
  s << "paused = 0\ncamera_target = V-0\ncamera_pos = 149578000000, 0, 0\ncamera_dir = 0, 0, 1\n"
       "camera_angles = 0, 0, 0\ncamera_aperture = 30\nconfig14 = 16\nconfig9 = 1\nconfig10 = 1\nconfig1 = 14\n"
       "object = Sun\n  type = star\n  pos = 0, 0, 0\n  size = 696000000\n"
       "object = Earth\n  type = planet\n  pos = 149598000000, 0, 0\n  size = 6371000\n";
  for (int k = 0; k < n; ++k) {
    const vessel_kind& v = kinds[static_cast<std::size_t>(k) % kinds.size()];
    const double x = 25.0 * (k % side - (side - 1) / 2.0), y = 25.0 * ((k / side) % side - (side - 1) / 2.0);
    const double z = 60 + 25.0 * (k / (side * side));
    s << "object = V-" << k << "\n  type = vessel\n  class = " << v.cls << "\n  pos = " << 149578000000.0 + x << ", "
      << y << ", " << z << "\n  angles = " << (k * 37) % 360 << ", " << (k * 61) % 360 << ", 0\n  size = 10\n  mesh = "
      << v.mesh << "\n"
      << v.extra;
  }
  return s.str();
}

// One frame of the report.
struct frame_figures {
  double frame_ms = 0, cpu_ms = 0;
  long samples = 0, library_samples = 0;
};

double field(const std::string& obj, const char* key) {
  const std::string k = std::string("\"") + key + "\": ";
  const std::size_t p = obj.find(k);
  return p == std::string::npos ? -1 : std::atof(obj.c_str() + p + k.size());
}

std::vector<frame_figures> frames_of(const std::string& report) {
  std::vector<frame_figures> out;
  const std::size_t list = report.find("\"frames\": [");
  if (list == std::string::npos) return out;
  const std::size_t list_end = report.find(']', list);
  for (std::size_t p = report.find('{', list); p < list_end; p = report.find('{', p + 1)) {
    const std::string obj = report.substr(p, report.find('}', p) - p);
    out.push_back({field(obj, "frame_ms"), field(obj, "cpu_ms"), static_cast<long>(field(obj, "cpu_samples")),
                   static_cast<long>(field(obj, "library_samples"))});
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = p * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(pos);
  return i + 1 < v.size() ? v[i] + (v[i + 1] - v[i]) * (pos - static_cast<double>(i)) : v[i];
}

void run_scene(benchmark::State& state, const std::string& text, int vessels, const std::string& lib) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  if (!fs::exists(host)) {
    state.SkipWithError("nevo-host is not built");
    return;
  }
  char tmpl[] = "/tmp/nevo-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = tmpl;
  const fs::path scenario = dir / "scenario.cfg";
  std::ofstream(scenario, std::ios::binary) << text;
  std::string cmd = "'" + host.string() + "' '" + scenario.string() + "' --root '" + root.string() + "' --out '" +
                    (dir / "out").string() + "' --frames " + std::to_string(opt.frames) + " --size " + opt.size +
                    " --profile";
  if (!lib.empty()) cmd += " --lib '" + lib + "'";
  cmd += " >'" + (dir / "host.log").string() + "' 2>&1";

  std::vector<frame_figures> frames;
  for (auto _ : state) {
    const int rc = std::system(cmd.c_str());
    frames = frames_of(read_text(dir / "out/report.json"));
    if (rc != 0 || static_cast<int>(frames.size()) <= opt.warmup) {
      state.SkipWithError(("nevo-host failed; see " + (dir / "host.log").string()).c_str());
      return;
    }
    frames.erase(frames.begin(), frames.begin() + opt.warmup);
    std::vector<double> f;
    for (const frame_figures& x : frames) f.push_back(x.frame_ms);
    state.SetIterationTime(percentile(f, 0.5) / 1000);
  }
  std::vector<double> f, c;
  double total_ms = 0, total_cpu = 0;
  long samples = 0, lib_samples = 0;
  for (const frame_figures& x : frames) {
    f.push_back(x.frame_ms);
    c.push_back(x.cpu_ms);
    total_ms += x.frame_ms;
    total_cpu += x.cpu_ms;
    samples += x.samples;
    lib_samples += x.library_samples;
  }
  const double share = samples > 0 ? static_cast<double>(lib_samples) / static_cast<double>(samples) : 0;
  const double lib_ms = share * total_cpu / static_cast<double>(frames.size());
  state.counters["fps"] = total_ms > 0 ? 1000.0 * static_cast<double>(frames.size()) / total_ms : 0;
  state.counters["frame_ms"] = percentile(f, 0.5);
  state.counters["frame_p95"] = percentile(f, 0.95);
  state.counters["cpu_ms"] = percentile(c, 0.5);
  state.counters["cpu_p95"] = percentile(c, 0.95);
  state.counters["lib_share"] = share;
  state.counters["lib_ms"] = lib_ms;
  state.counters["samples"] = static_cast<double>(samples);
  if (vessels > 0) state.counters["lib_us_per_vessel"] = 1000 * lib_ms / vessels;
  fs::remove_all(dir);
}

void register_scene(const std::string& name, const std::string& text, int vessels) {
  // With a second library, the two runs of a scene follow each other, so that
  // they meet the same load on a shared machine.
  std::vector<std::pair<std::string, std::string>> libs = {{"this", ""}};
  if (!opt.other_lib.empty()) libs.push_back({"other", opt.other_lib});
  for (const auto& [label, lib] : libs)
    benchmark::RegisterBenchmark(("frames/" + name + "/" + label).c_str(),
                                 [=](benchmark::State& s) { run_scene(s, text, vessels, lib); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--frames=", 0) == 0) opt.frames = std::atoi(a.c_str() + 9);
    else if (a.rfind("--warmup=", 0) == 0) opt.warmup = std::atoi(a.c_str() + 9);
    else if (a.rfind("--size=", 0) == 0) opt.size = a.substr(7);
    else if (a.rfind("--lib=", 0) == 0) opt.other_lib = fs::absolute(a.substr(6)).string();
    else {
      std::fprintf(stderr, "bench_frames: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (opt.frames <= opt.warmup) {
    std::fprintf(stderr, "bench_frames: --frames must exceed --warmup\n");
    return 2;
  }
  register_scene("default", read_text(fs::path(NEVO_SOURCE_DIR) / "tools/host/scenarios/default.cfg"), 0);
  for (int n : {1, 10, 50, 200, 1000}) register_scene("vessels:" + std::to_string(n), vessel_scene(n), n);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
