// nevo-host: stands in for the client module and the simulator around it.
// It loads the library as the client module does, hands it a simulator
// function table answered from a scenario file, exchanges the interface table,
// opens the window the library draws into and drives start-up and frames,
// writing its own outputs (pictures, report) to the --out folder.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame_report.h"
#include "host_os.h"
#include "host_window.h"
#include "instruments.h"
#include "json_text.h"
#include "paths.h"
#include "vessels.h"
#include "nevo/boundary.h"
#include "png_writer.h"
#include "scenario.h"
#include "simulator.h"

namespace fs = std::filesystem;
using nevo::cell_t;

namespace {

// A key-down of --keys, sent through nevo_keydown before its frame.
struct scripted_key {
  // Frames count from 1, so parse_keys refuses 0.
  int frame = 0;
  int key = 0;        // Windows virtual-key code
  int modifiers = 0;  // 2 = Ctrl
  // Stays false when the run ends before the key's frame; the report then leaves the key out.
  bool sent = false;
  bool consumed = false;  // what nevo_keydown answered
};

struct options {
  std::string scenario;
  std::string root = ".";
  std::string out = ".";
  std::string library;          // default: beside the host executable
  // -1 means no presses were asked for; main tests for it before its loop.
  int keydown_code = -1;        // --keydown CODE:COUNT presses a key COUNT times after the table exchange
  int keydown_count = 0;
  std::vector<scripted_key> keys;  // --keys FRAME:KEY[:MODIFIERS],...
  bool window = true;           // --no-window stops after the table exchange
  int frames = -1;              // -1: interactive until the window is closed
  int width = 1024, height = 768;
  bool all_shots = false;
  // A set, so a frame listed twice is saved once and the order of the list does not matter.
  std::set<int> shots;
  bool capture_startup = false;
  std::string stop_file;        // --stop-file PATH ends the frames once PATH exists
  bool profile = false;         // --profile: the library's share of the frames' CPU time
};

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong.
void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: nevo-host SCENARIO --root DIR --out DIR [--frames N] [--size WxH] [--shots all|N,M,...]\n"
               "                 [--capture-startup] [--lib PATH] [--keydown CODE:COUNT] [--no-window] [--profile]\n"
               "                 [--keys FRAME:KEY[:MODIFIERS],...] [--stop-file PATH]\n"
               "  ROOT is the simulator's working folder (NEVOClient.cfg, nevo.log, Textures/ ...);\n"
               "  OUT receives the host's own outputs: frame-NNNN.png, startup-NN.png, report.json,\n"
               "  the scenarios the library saves and the texts of its message boxes.\n"
               "  Without --frames it runs in its window until the window is closed; with\n"
               "  --stop-file it also stops after the frame in which PATH has come to exist.\n"
               "  --keys presses keys through nevo_keydown before the given frames: KEY is a\n"
               "  virtual-key code or a letter (its upper-case code), MODIFIERS 2 for Ctrl;\n"
               "  report.json records whether the library took each key.\n"
               "  --profile samples the process to add the library's share of the frames' CPU time.\n"
               "  --help prints this and exits.\n");
}

// "all" counts only as the whole value: "3,7" adds frames 3 and 7, while "all,3" is refused. Items
// before a bad one are already stored, which does no harm because main quits on false.
bool parse_shots(const std::string& v, options& o) {
  if (v == "all") {
    o.all_shots = true;
    return true;
  }
  std::istringstream in(v);
  for (std::string item; std::getline(in, item, ',');) {
    char* end = nullptr;
    long n = std::strtol(item.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so *end must be the terminator: "12x"
    // stops at x and is refused.
    if (item.empty() || *end || n < 1) return false;
    o.shots.insert(static_cast<int>(n));
  }
  return true;
}

// "FRAME:KEY[:MODIFIERS]" items separated by commas; KEY a decimal code or one letter.
bool parse_keys(const std::string& v, options& o) {
  std::istringstream in(v);
  for (std::string item; std::getline(in, item, ',');) {
    // "5:c:2" splits into 5, c and 2: frame 5, key 67 (the code of C), with Ctrl.
    std::vector<std::string> parts;
    std::istringstream fields(item);
    for (std::string f; std::getline(fields, f, ':');) parts.push_back(f);
    if (parts.size() < 2 || parts.size() > 3) return false;
    // Accepts whole decimal numbers from 0 to 65535 and leaves out untouched on failure. The empty
    // test is needed because strtol reads an empty text as 0.
    auto number = [](const std::string& text, int& out) {
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || n < 0 || n > 0xFFFF) return false;
      out = static_cast<int>(n);
      return true;
    };
    scripted_key k;
    if (!number(parts[0], k.frame) || k.frame < 1) return false;
    const std::string& key = parts[1];
    // Only letters stand for themselves. A single digit goes to number(), so "7" is key code 7,
    // not 55, the code of the character. The casts matter because isalpha and toupper are
    // undefined for negative char values.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
      k.key = std::toupper(static_cast<unsigned char>(key[0]));
    else if (!number(key, k.key))
      return false;
    if (parts.size() == 3 && !number(parts[2], k.modifiers)) return false;
    o.keys.push_back(k);
  }
  // An empty value holds no items and is refused here, whereas parse_shots accepts it.
  return !o.keys.empty();
}

// Options and the scenario may come in any order. The first word without a dash is the scenario
// and a second one is an error. A repeated option overwrites the earlier value, except that --keys
// and --shots add to their lists.
bool parse_args(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string v;
    // Moves i past the value as well, so the main loop does not read it as an option; false means
    // the command line ended first.
    auto next = [&] {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    if (a == "--root") {
      if (!next()) return false;
      o.root = v;
    } else if (a == "--out") {
      if (!next()) return false;
      o.out = v;
    } else if (a == "--lib") {
      if (!next()) return false;
      o.library = v;
    } else if (a == "--keydown") {
      // Both numbers are required: "65" alone fills one field and is refused.
      if (!next() || std::sscanf(v.c_str(), "%d:%d", &o.keydown_code, &o.keydown_count) != 2) return false;
    } else if (a == "--keys") {
      if (!next() || !parse_keys(v, o)) return false;
    } else if (a == "--no-window") {
      o.window = false;
    } else if (a == "--frames") {
      // 0 is valid: the scene is loaded but no frame is drawn. Negative numbers are refused
      // because -1 stands for an interactive run.
      if (!next() || std::sscanf(v.c_str(), "%d", &o.frames) != 1 || o.frames < 0) return false;
    } else if (a == "--size") {
      if (!next() || std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 16 || o.height < 16)
        return false;
    } else if (a == "--shots") {
      if (!next() || !parse_shots(v, o)) return false;
    } else if (a == "--capture-startup") {
      o.capture_startup = true;
    } else if (a == "--stop-file") {
      if (!next()) return false;
      o.stop_file = v;
    } else if (a == "--profile") {
      o.profile = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "nevo-host: unknown option '%s'\n", a.c_str());
      return false;
    } else if (o.scenario.empty()) {
      o.scenario = a;
    } else {
      return false;
    }
  }
  return !o.scenario.empty();
}

// A file that cannot be opened gives an empty string, so a run without a log or message boxes
// needs no special case.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Error lines the library wrote to nevo.log during this run (the file keeps
// growing from run to run, so only what lies past the starting size counts).
int count_log_errors(const fs::path& log, std::uintmax_t from) {
  std::string text = read_file(log);
  // A log shorter than at the start was begun anew during the run, so the whole of it counts.
  if (from > text.size()) from = 0;
  int n = 0;
  // find moves pos to the next hit, and the ++pos after it steps off that hit so it is not found
  // again.
  for (size_t pos = from; (pos = text.find("]:Error: ", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

// The entry points the host drives.
struct library_calls {
  nevo::fn_initgl initgl;
  nevo::fn_loadscene loadscene;
  nevo::fn_render render;
  nevo::fn_out2D out2D;
  nevo::fn_keydown keydown;
};

library_calls calls_of(const cell_t* table) {
  return {reinterpret_cast<nevo::fn_initgl>(table[nevo::slot_initgl]),
          reinterpret_cast<nevo::fn_loadscene>(table[nevo::slot_loadscene]),
          reinterpret_cast<nevo::fn_render>(table[nevo::slot_render]),
          reinterpret_cast<nevo::fn_out2D>(table[nevo::slot_out2D]),
          reinterpret_cast<nevo::fn_keydown>(table[nevo::slot_keydown])};
}

// Saves what the window shows now.
void save_picture(void* window, int w, int h, const fs::path& file) {
  // An empty capture means failure. A lost picture is reported but does not end the run.
  std::vector<unsigned char> pixels = host::window_capture(window, w, h);
  if (pixels.empty() || !host::png_write_rgba(file.string(), w, h, pixels))
    std::fprintf(stderr, "nevo-host: could not save %s\n", file.string().c_str());
}

// The digits are a minimum width: ("frame", 7, 4) gives frame-0007.png, and 12345 gives
// frame-12345.png.
std::string numbered(const char* prefix, int n, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%0*d.png", prefix, digits, n);
  return buf;
}

}  // namespace

// Returns 0 after a completed run, even if the log gained errors; 2 for bad arguments, an
// unreadable scenario or a root that cannot be entered; 1 when the window, the library or its
// interface fails.
int main(int argc, char** argv) {
  // Help is looked for before parsing, so it works without a scenario or beside a wrong option.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return 0;
    }
  options opt;
  if (!parse_args(argc, argv, opt)) {
    usage(stderr);
    return 2;
  }
  std::error_code ec;
  fs::create_directories(opt.out, ec);
  // These paths are made absolute now because the working folder changes to root further down, and
  // a relative path would then point somewhere else.
  const fs::path out = fs::absolute(opt.out);
  const fs::path root = fs::absolute(opt.root);
  const fs::path stop_file = opt.stop_file.empty() ? fs::path() : fs::absolute(opt.stop_file);
  const std::string library = opt.library.empty()
                                  ? (fs::path(host::executable_dir()) / host::library_file_name()).string()
                                  : fs::absolute(opt.library).string();

  host::scenario world;
  std::string reason;
  if (!host::load_scenario(opt.scenario, world, reason)) {
    std::fprintf(stderr, "nevo-host: %s\n", reason.c_str());
    return 2;
  }
  host::set_output_dir(out.string());
  host::set_world(world);
  // The scenario path stays as given, so this second reading of the file also has to come before
  // the change of folder.
  host::instruments_configure(opt.scenario);

  // The library's message boxes would stop a run that nobody watches: with
  // --frames or --no-window the library answers them at once and records
  // their texts; any box that still appears (and every box of an interactive
  // run under Wine) is closed by the host, its text kept as well.
  const fs::path boxes = out / "message-boxes.txt";
  // Removes the file of an earlier run, so the report lists only this run's boxes.
  fs::remove(boxes, ec);
  if (opt.frames >= 0 || !opt.window) host::boxes_unattended(boxes.string());
  host::box_closer_start(boxes.string());

  void* window = nullptr;
  if (opt.window) {
    window = host::window_create(opt.width, opt.height, "nevo-host", reason);
    if (!window) {
      std::fprintf(stderr, "nevo-host: no window: %s\n", reason.c_str());
      return 1;
    }
  }

  // The library finds its files relative to the working folder, as in the simulator.
  fs::create_directories(root, ec);
  // This call sets ec afresh, so the check below concerns entering the folder, not creating it.
  fs::current_path(root, ec);
  if (ec) {
    std::fprintf(stderr, "nevo-host: cannot enter %s\n", root.string().c_str());
    return 2;
  }
  const fs::path log = root / "nevo.log";
  // Measured before the library is loaded, so that lines it writes while loading count as this
  // run's.
  const std::uintmax_t log_start = fs::exists(log) ? fs::file_size(log) : 0;

  void* lib = host::load_library(library, reason);
  if (!lib) {
    std::fprintf(stderr, "nevo-host: cannot load %s: %s\n", library.c_str(), reason.c_str());
    return 1;
  }
  auto initint = reinterpret_cast<nevo::fn_initint>(host::library_symbol(lib, "initint"));
  auto interface_get = reinterpret_cast<nevo::fn_interface_get>(host::library_symbol(lib, "nevo_interface_get"));
  if (!initint || !interface_get) {
    std::fprintf(stderr, "nevo-host: %s lacks initint or nevo_interface_get\n", library.c_str());
    return 1;
  }

  host::vessels_bind_library(lib);
  initint(host::sim_function_table());
  // The table starts as zeros and gets the host's callbacks before the library sees it. An entry
  // point cell that is still zero afterwards was not supplied.
  cell_t table[nevo::interface_cells] = {};
  host::fill_host_callbacks(table);
  interface_get(table);

  bool interface_ok = true;
  // Goes through the whole table before giving up, so one run names each empty slot.
  for (int i = 0; i < nevo::entry_point_count; ++i)
    if (!table[i]) {
      std::fprintf(stderr, "nevo-host: interface slot %d left empty\n", i);
      interface_ok = false;
    }
  if (!interface_ok) return 1;
  const library_calls lib_calls = calls_of(table);

  // These presses come before initgl and also happen with --no-window; --keys presses need the
  // frame loop.
  for (int i = 0; opt.keydown_code >= 0 && i < opt.keydown_count; ++i) lib_calls.keydown(opt.keydown_code, 0);

  std::vector<host::frame_record> frames;
  host::frame_clock frame_clock;
  if (window) {
    std::int32_t w = 0, h = 0;
    // Only width and height are set; the other fields stay zero.
    nevo::video_params params{};
    params.width = opt.width;
    params.height = opt.height;
    lib_calls.initgl(window, &w, &h, reinterpret_cast<const std::uint8_t*>(&params));
    // If initgl reports no usable size, the requested one stands in, since the pictures below need
    // a real width and height.
    if (w <= 0 || h <= 0) {
      w = opt.width;
      h = opt.height;
    }
    int startup_shot = 0;
    // startup-00.png shows the window before the scene is loaded, startup-01.png after it.
    if (opt.capture_startup) save_picture(window, w, h, out / numbered("startup", startup_shot++, 2));
    lib_calls.loadscene();
    host::instruments_start(table, root.string());
    host::vessels_start(table);
    if (opt.capture_startup) save_picture(window, w, h, out / numbered("startup", startup_shot++, 2));

    // A null library asks for timing without the profile.
    host::frame_clock_start(frame_clock, opt.profile ? lib : nullptr);
    // With --frames 3 this runs n = 1, 2, 3; with -1 it goes on until the window closes or the
    // stop file appears.
    for (int n = 1; opt.frames < 0 || n <= opt.frames; ++n) {
      if (!host::window_pump(window)) break;
      // The whole list is searched each time, so keys may be listed in any frame order, and
      // several for one frame go out in the order given.
      for (scripted_key& k : opt.keys)
        if (k.frame == n) {
          k.consumed = lib_calls.keydown(k.key, k.modifiers) != 0;
          k.sent = true;
        }
      host::set_frame(n);
      host::vessels_frame(n);
      auto t0 = std::chrono::steady_clock::now();
      int prims = lib_calls.render(static_cast<std::uint32_t>(n));
      // Times the render call alone; the 2D drawing and out2D come after the clock is read.
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      host::instruments_frame();
      host::vessels_frame_2d();
      lib_calls.out2D();
      frames.push_back(host::frame_presented(frame_clock, n, prims, ms));
      if (opt.all_shots || opt.shots.count(n)) {
        save_picture(window, w, h, out / numbered("frame", n, 4));
        host::frame_clock_restart(frame_clock);  // saving pictures is the host's work, not the frame's
      }
      // Checked last, so the frame is presented, recorded and saved before the loop ends. The form
      // with ec treats a failed check as no file instead of throwing.
      if (!stop_file.empty() && fs::exists(stop_file, ec)) break;
    }
    // The clock may hold the library's handle, so it is stopped before the library is unloaded.
    host::frame_clock_stop(frame_clock);
  }

  // The pointers in lib_calls and table's entry points are invalid from here on. The box closer
  // stops only after this, so it still covers a box raised during unloading.
  host::unload_library(lib);
  host::box_closer_stop();
  if (window) host::window_destroy(window);

  std::ofstream report(out / "report.json", std::ios::binary);
  report << "{\"library\": " << host::json_string(library) << ", \"interface_ok\": " << (interface_ok ? "true" : "false")
         << ", \"host_status\": " << host::host_status_value()
         << ", \"frames\": " << host::frames_json(frames, frame_clock.profiled)
         << ", \"summary\": " << host::summary_json(frames, frame_clock.profiled) << ", \"keys\": [";
  // Puts a comma before each item but the first; keys that were not sent are skipped without
  // leaving a stray one.
  bool first = true;
  for (const scripted_key& k : opt.keys) {
    if (!k.sent) continue;
    // parse_keys limits each number to 65535, so the longest item is about 70 characters and fits.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s{\"frame\": %d, \"key\": %d, \"modifiers\": %d, \"consumed\": %s}",
                  first ? "" : ", ", k.frame, k.key, k.modifiers, k.consumed ? "true" : "false");
    report << buf;
    first = false;
  }
  // Counted after unloading, so that lines written while the library shut down are included.
  report << "], \"log_errors\": " << count_log_errors(log, log_start) << ", \"gl_errors\": " << host::vessels_gl_errors()
         << ", \"message_boxes\": [";
  // Each line of the file becomes one entry, so a text of several lines gives several; a missing
  // file gives an empty list.
  std::istringstream lines(read_file(boxes));
  first = true;
  for (std::string line; std::getline(lines, line);) {
    report << (first ? "" : ", ") << host::json_string(line);
    first = false;
  }
  report << "]}\n";
  return 0;
}
